/*
 * Serves painting, tooltips and size hints from one cached layout of the subclass's pieces. The
 * cache is filled in pieces(), which calls layoutPieces only when the width differs from
 * laidOutWidth_. Resizing and relayout() invalidate it by setting that to -1, and the next reader
 * lays the pieces out afresh.
 */
#include "ModuleViews/TiledView.h"

#include "Components/Style/TextPainting.h"

#include <QHelpEvent>
#include <QResizeEvent>
#include <QToolTip>
#include <QtMath>

#include <algorithm>

namespace tavrick {

TiledView::TiledView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The height follows the width: layouts ask heightForWidth, and the
    // minimum height is left to it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

double TiledView::bottom(const std::vector<Piece>& pieces) {
    double result = 0;
    for (const Piece& piece : pieces) result = std::max(result, piece.rect.bottom());
    return result;
}

// Until the widget has a width, the preferred one stands in. The reference, and pointers into it,
// hold only until the next layout replaces the pieces.
const std::vector<TiledView::Piece>& TiledView::pieces() const {
    const double width = QWidget::width() > 0 ? QWidget::width() : preferredWidth();
    if (width != laidOutWidth_) {
        pieces_ = layoutPieces(width);
        laidOutWidth_ = width;
    }
    return pieces_;
}

// A piece without a tooltip is passed over, so one lying beneath it can still answer.
const TiledView::Piece* TiledView::pieceAt(QPointF point) const {
    const auto& all = pieces();
    // The last piece drawn is on top.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (!it->toolTip.isEmpty() && it->rect.contains(point)) return &*it;
    return nullptr;
}

QSize TiledView::sizeHint() const {
    return QSize(qRound(preferredWidth()), qCeil(bottom(pieces())));
}

QSize TiledView::minimumSizeHint() const {
    return QSize(qRound(smallestWidth()), 0);
}

int TiledView::heightForWidth(int width) const {
    if (width == laidOutWidth_) return qCeil(bottom(pieces_));
    // Another width is only tried out: the cache stays as it is, matching the widget's real width.
    return qCeil(bottom(layoutPieces(width)));
}

void TiledView::relayout() {
    // Measured before the cache is renewed: going from 120 to 150 tells the layout, while 120 both
    // times only repaints.
    const double before = bottom(pieces_);
    laidOutWidth_ = -1;
    if (bottom(pieces()) != before) updateGeometry();
    update();
}

void TiledView::resizeEvent(QResizeEvent* event) {
    laidOutWidth_ = -1;
    // The preferred height follows the width: tell the layout once it changes.
    if (event->oldSize().width() != width()) updateGeometry();
    QWidget::resizeEvent(event);
}

void TiledView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Appearance appearance = appearanceOf(this);
    for (const Piece& piece : pieces())
        if (piece.paint) piece.paint(painter, piece.rect, appearance);
}

bool TiledView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const Piece* piece = pieceAt(help->pos())) {
            QToolTip::showText(help->globalPos(), plainToolTip(piece->toolTip), this);
        } else {
            QToolTip::hideText();
            // An ignored tooltip event goes on to the parent widget, which may have a tooltip of
            // its own.
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace tavrick
