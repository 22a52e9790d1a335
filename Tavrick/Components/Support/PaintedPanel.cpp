/*
 * Answers Qt's layout, paint and tooltip calls from one replaceable bundle of callbacks.
 * setContent stores the bundle, then heightOf turns its height callback into whole pixels, as it
 * does for sizeHint and heightForWidth. A missing callback is allowed: the panel then has no
 * height, paints nothing or shows no tooltip.
 */
#include "Components/Support/PaintedPanel.h"

#include "Components/Style/TextPainting.h"
#include "Components/Support/AccessibleView.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QtMath>

#include <cmath>

namespace tavrick {

namespace {

// Heights from the content are held to what a layout can take.
int heightOf(const PaintedPanel::Content& content, double width) {
    if (!content.height) return 0;
    const double height = content.height(width);
    // NaN, infinity, zero and negative heights all become 0; 20.2 becomes 21, so a fraction of a
    // pixel isn't cut off.
    if (!std::isfinite(height) || height <= 0) return 0;
    return qCeil(std::min(height, 1'000'000.0));
}

} // namespace

PaintedPanel::PaintedPanel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PaintedPanel::setContent(Content content) {
    content_ = std::move(content);
    setAccessibleView(*this, AccessibleView::element(QAccessible::StaticText, content_.accessibleName));
    const int height = heightForWidth(width() > 0 ? width() : sizeHint().width());
    // Only a changed height makes the layout run again; otherwise a repaint is enough. lastHeight_
    // starts at -1, which no height equals, so the first content always gets through.
    if (height != lastHeight_) {
        lastHeight_ = height;
        updateGeometry();
    }
    update();
}

QSize PaintedPanel::sizeHint() const {
    const double width = std::max(320.0, content_.minimumWidth);
    return QSize(qCeil(width), heightOf(content_, width));
}

QSize PaintedPanel::minimumSizeHint() const {
    return QSize(qCeil(content_.minimumWidth), 0);
}

int PaintedPanel::heightForWidth(int width) const {
    return heightOf(content_, width);
}

void PaintedPanel::paintEvent(QPaintEvent*) {
    if (!content_.paint) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    content_.paint(painter, QRectF(rect()), appearanceOf(this));
}

bool PaintedPanel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = content_.toolTip ? content_.toolTip(help->pos(), QSizeF(size())) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
            // Ignored, the event goes on to the parent widget, which may have a tooltip of its
            // own.
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), plainToolTip(text), this);
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace tavrick
