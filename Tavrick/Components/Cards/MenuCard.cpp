/*
 * A widget that draws a rounded card frame behind a column layout. paintEvent() passes the
 * widget's rect and highlight state to the static paintFrame(), which needs no MenuCard to draw
 * the same frame elsewhere.
 */
#include "Components/Cards/MenuCard.h"

#include "Components/Style/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace tavrick {

MenuCard::MenuCard(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    // Leaves the pixels outside the rounded corners see-through, so what lies behind the card
    // shows there.
    setAttribute(Qt::WA_TranslucentBackground);
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(spacing);
    layout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void MenuCard::setHighlighted(bool highlighted) {
    // An unchanged state asks for no repaint, so this may be called often.
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    update();
}

void MenuCard::paintFrame(QPainter& painter, const QRectF& rect, bool highlighted, Appearance appearance) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(shape, resolve({ColorName::cardFill}, appearance));
    // The stroke lies inside the border: inset by half its width.
    const double lineWidth = highlighted ? 1.5 : 1.0;
    const QColor stroke =
        highlighted ? resolve(Palette::accent.withOpacity(0.9), appearance) : resolve({ColorName::separator}, appearance);
    // A pen is centred on its path. At 1.5 wide the path moves in by 0.75 and its radius drops
    // from 10 to 9.25, which puts the stroke's outer edge on the edge of the fill.
    const QRectF inset = rect.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    QPainterPath border;
    border.addRoundedRect(inset, cornerRadius - lineWidth / 2, cornerRadius - lineWidth / 2);
    painter.setPen(QPen(stroke, lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
    painter.restore();
}

void MenuCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFrame(painter, QRectF(rect()), highlighted_, appearanceOf(this));
}

} // namespace tavrick
