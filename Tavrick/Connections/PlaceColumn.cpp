/*
 * Draws and handles input for a column that shows either the list of places or, when the selection
 * matches one of them, that place's detail with its connections. setPlaces stores the data, and
 * shownPlace then decides between the two views for measuring, painting, hit testing and keys. The
 * vertical layout is worked out separately in contentHeight, rowRects and paintEvent, so a changed
 * gap or font must be changed in all three. Clicks and keys emit placeChosen and leave selection_
 * alone; the view switches when setPlaces brings the new selection.
 */
#include "Connections/PlaceColumn.h"

#include "Components/Processes/AppIcons.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"
#include "Connections/ConnectionMapModel.h"
#include "Connections/ConnectionSymbols.h"
#include "Support/Text.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// Names from outside (places, processes, hosts) without control or
// direction-changing characters.
QString clean(const QString& text) { return QString::fromStdString(removingControlCharacters(text.toStdString())); }
QString clean(const std::string& text) { return QString::fromStdString(removingControlCharacters(text)); }

QFont headline() { return Fonts::body(QFont::DemiBold); }

// A row is a callout line, a gap of 1 and a caption line: with line heights of 16 and 13 it is 30
// high. paintEvent puts the second line at calloutHeight + 1 to match.
double rowHeight() { return lineHeight(Fonts::callout()) + 1 + lineHeight(Fonts::caption()); }

// The bundled fonts' digits are tabular already.
QFont digits(QFont font) { return font; }

// A free function has no tr(), so the context is spelled out. backRect measures this same text, so
// the clickable area grows with a longer translation.
QString allPlacesText() {
    //: Button above a place's detail beside the map: back to the list of places.
    return QCoreApplication::translate("ConnectionMap", "All Places");
}

} // namespace

PlaceColumn::PlaceColumn(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and the hover highlight
    // and cursor would not follow the pointer.
    setMouseTracking(true);
    //: Accessible name of the column beside the connections map.
    setAccessibleName(tr("Places"));
    // The height is fixed to the size hint, which depends on the content; setPlaces therefore
    // calls updateGeometry.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Replaces the content in one go. The selection is an id, so it survives reordering, while
// focused_ and hovered_ are indices into places_.
void PlaceColumn::setPlaces(std::vector<MapPlace> places, std::optional<std::string> selection, QString emptyText) {
    places_ = std::move(places);
    selection_ = std::move(selection);
    emptyText_ = std::move(emptyText);
    // Keeps focused_ inside places_, which keyPressEvent relies on when it indexes without a
    // check. With focus on index 4 and only 3 new places, the focus is dropped; an index still in
    // range stays, even if another place now sits there.
    if (focused_ && *focused_ >= places_.size()) focused_.reset();
    // The row under the pointer may be a different place now, so the highlight waits for the next
    // mouse move.
    hovered_.reset();
    const MapPlace* shown = shownPlace();
    setAccessibleDescription(shown ? clean(shown->name()) : QString());
    updateGeometry();
    update();
}

// Returns null both without a selection and when the selected id is not among the places, so a
// place that disappears brings the list back. The pointer goes into places_ and is valid until the
// next setPlaces.
const MapPlace* PlaceColumn::shownPlace() const {
    if (!selection_) return nullptr;
    for (const MapPlace& place : places_)
        if (place.id == *selection_) return &place;
    return nullptr;
}

// Adds up the same steps that rowRects and paintEvent walk through. The width matters only for the
// wrapped text of an empty list. For example, three places with rows 30 high add 3 * (10 + 30) =
// 120 to the title and the two insets.
double PlaceColumn::contentHeight(double width) const {
    double y = inset;
    if (const MapPlace* place = shownPlace()) {
        y += lineHeight(Fonts::callout()) + 10;
        y += lineHeight(headline());
        if (!place->subtitle().isEmpty()) y += 2 + lineHeight(Fonts::caption());
        y += 8 + lineHeight(Fonts::callout());
        y += static_cast<double>(place->connections.size()) * (8 + rowHeight());
    } else {
        y += SectionTitle{}.sizeHint().height();
        if (places_.empty()) {
            const QFontMetricsF metrics(Fonts::callout());
            // The floor of 1 keeps the wrapping rectangle from getting a zero or negative width
            // when the column is narrower than its two insets.
            y += 10 + metrics.boundingRect(QRectF(0, 0, std::max(1.0, width - 2 * inset), 1e6),
                                           Qt::TextWordWrap, emptyText_).height();
        } else {
            y += static_cast<double>(places_.size()) * (10 + rowHeight());
        }
    }
    return y + inset;
}

// Rounds up so that a fractional height, such as 206.4, becomes 207 and the bottom is not cut off.
int PlaceColumn::heightForWidth(int width) const { return static_cast<int>(std::ceil(contentHeight(width))); }

QSize PlaceColumn::sizeHint() const {
    return QSize(static_cast<int>(columnWidth), heightForWidth(static_cast<int>(columnWidth)));
}

// One rectangle per row, in drawing order: connections in the detail, places in the list. For the
// detail, index i belongs to entry i of connectionsInOrder(), not to entry i of
// place->connections, which is used here only for its count.
std::vector<QRectF> PlaceColumn::rowRects(double w) const {
    std::vector<QRectF> rects;
    const double inner = w - 2 * inset;
    if (const MapPlace* place = shownPlace()) {
        double y = inset + lineHeight(Fonts::callout()) + 10 + lineHeight(headline());
        if (!place->subtitle().isEmpty()) y += 2 + lineHeight(Fonts::caption());
        y += 8 + lineHeight(Fonts::callout());
        for (std::size_t i = 0; i < place->connections.size(); ++i) {
            // The gap comes before the row, so the first row is also set off from what is above
            // it.
            y += 8;
            rects.emplace_back(inset, y, inner, rowHeight());
            y += rowHeight();
        }
        return rects;
    }
    double y = inset + SectionTitle{}.sizeHint().height();
    for (std::size_t i = 0; i < places_.size(); ++i) {
        y += 10;
        rects.emplace_back(inset, y, inner, rowHeight());
        y += rowHeight();
    }
    return rects;
}

// Covers the chevron and the words. The text is drawn 16 from the left edge, which leaves 4 spare
// at its right.
QRectF PlaceColumn::backRect() const {
    const QFont font = Fonts::callout();
    return QRectF(inset, inset, 16 + 4 + textWidth(allPlacesText(), font), lineHeight(font));
}

// Maps a point in widget coordinates to the back button or a row. List rows are 10 apart and reach
// 5 up and down, so there is no dead strip between them: rows at 40–70 and 80–110 answer for 35–75
// and 75–115. Detail rows are only 8 apart, so their areas overlap by 2 and the upper row wins,
// being tested first.
PlaceColumn::Hit PlaceColumn::hitAt(QPointF point) const {
    const bool detail = shownPlace() != nullptr;
    if (detail && backRect().adjusted(-4, -4, 4, 4).contains(point)) return {Hit::Kind::back, 0};
    const std::vector<QRectF> rects = rowRects(QWidget::width());
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].adjusted(-4, -5, 4, 5).contains(point)) return {detail ? Hit::Kind::connection : Hit::Kind::place, i};
    return {};
}

void PlaceColumn::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    const QColor primary = resolve(ThemeColor{ColorName::primary}, appearance);
    const QColor secondary = resolve(ThemeColor{ColorName::secondary}, appearance);
    const double w = QWidget::width();
    const double inner = w - 2 * inset;
    const QFont callout = Fonts::callout();
    const QFont caption = Fonts::caption();
    const double calloutHeight = lineHeight(callout);
    const double captionHeight = lineHeight(caption);
    const std::vector<QRectF> rects = rowRects(w);

    if (const MapPlace* place = shownPlace()) {
        const QRectF back = backRect();
        const QColor accent = resolve(ThemeColor{ColorName::blue}, appearance);
        ConnectionSymbols::paint(painter, QRectF(back.left(), back.center().y() - 6, 12, 12), QStringLiteral("chevron.left"),
                                 accent);
        drawTextLine(painter, back.adjusted(16, 0, 0, 0), allPlacesText(), callout, accent);
        // The back button is the detail's only keyboard target, so the focus ring goes around it
        // whenever the column has focus.
        if (hasFocus()) {
            painter.setPen(QPen(resolve(ThemeColor{ColorName::blue, 0.5}, appearance), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(back.adjusted(-3, -2, 3, 2), 4, 4);
        }
        double y = back.bottom() + 10;
        drawTextLine(painter, QRectF(inset, y, inner, lineHeight(headline())), clean(place->name()), headline(), primary);
        y += lineHeight(headline());
        if (const QString subtitle = clean(place->subtitle()); !subtitle.isEmpty()) {
            y += 2;
            drawTextLine(painter, QRectF(inset, y, inner, captionHeight), subtitle, caption, secondary);
            y += captionHeight;
        }
        y += 8;
        const QFont rates = digits(callout);
        const QString down = QStringLiteral("↓ ") + ConnectionMapModel::detailRateText(place->inRate());
        const QString up = QStringLiteral("↑ ") + ConnectionMapModel::detailRateText(place->outRate());
        const double downWidth = textWidth(down, rates);
        drawTextLine(painter, QRectF(inset, y, downWidth + 1, calloutHeight), down, rates,
                     resolve(ThemeColor{ColorName::blue}, appearance));
        drawTextLine(painter, QRectF(inset + downWidth + 12, y, inner - downWidth - 12, calloutHeight), up, rates,
                     resolve(ThemeColor{ColorName::pink}, appearance));
        // The order must be the one the tooltip code in event() uses, or a row would show another
        // connection's tooltip.
        const std::vector<MapPlace::Connection> connections = place->connectionsInOrder();
        for (std::size_t i = 0; i < connections.size() && i < rects.size(); ++i) {
            const MapPlace::Connection& c = connections[i];
            const QRectF row = rects[i];
            // Rows outside the repainted area are skipped, which saves fetching their icons and
            // measuring their text.
            if (!row.intersects(QRectF(event->rect()))) continue;
            appIcon(c.iconPath).paint(&painter, QRect(int(row.left()), int(row.top()), 16, 16));
            const QString rate = ConnectionMapModel::connectionRateText(c.rate());
            const QFont rateFont = digits(callout);
            // The rate takes its own width, up to a third of the row, so the process name keeps
            // room: with an inner width of 240 the cap is 80.
            const double rateWidth = std::min(textWidth(rate, rateFont) + 1, inner / 3);
            drawTextLine(painter, QRectF(row.right() - rateWidth, row.top(), rateWidth, calloutHeight), rate, rateFont,
                         secondary, Qt::AlignRight);
            // The text starts after the 16-wide icon and a gap of 6, and ends 4 before the rate.
            const QRectF text(row.left() + 22, row.top(), row.width() - 22 - rateWidth - 4, row.height());
            drawTextLine(painter, QRectF(text.left(), text.top(), text.width(), calloutHeight), clean(c.process), callout,
                         primary);
            drawTextLine(painter, QRectF(text.left(), text.top() + calloutHeight + 1, text.width(), captionHeight),
                         clean(ConnectionMapModel::connectionSubtitle(c)), caption, secondary, Qt::AlignLeft,
                         Qt::ElideMiddle);
        }
        return;
    }

    const SectionTitle title{
        //: Title of the list of places beside the connections map.
        tr("Places"), QString::number(places_.size())};
    const double titleHeight = title.sizeHint().height();
    title.paint(painter, QRectF(inset, inset, inner, titleHeight), appearance);
    if (places_.empty()) {
        painter.setFont(callout);
        painter.setPen(secondary);
        painter.drawText(QRectF(inset, inset + titleHeight + 10, inner, 1e4), Qt::TextWordWrap, emptyText_);
        return;
    }
    for (std::size_t i = 0; i < places_.size() && i < rects.size(); ++i) {
        const MapPlace& place = places_[i];
        const QRectF row = rects[i];
        // Only the rows in view: a list can hold thousands.
        if (!row.adjusted(-4, -4, 4, 4).intersects(QRectF(event->rect()))) continue;
        // The pointer and the keyboard share one highlight. It reaches 4 beyond the row, hence the
        // same margin in the visibility test above; without it, a repaint touching only that edge
        // would leave the highlight incomplete.
        if ((hovered_ && *hovered_ == i) || (hasFocus() && focused_ && *focused_ == i)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(resolve(ThemeColor{ColorName::quaternary, 0.5}, appearance));
            painter.drawRoundedRect(row.adjusted(-4, -4, 4, 4), 5, 5);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(resolve(ConnectionMapModel::placeColor(place), appearance));
        painter.drawEllipse(QRectF(row.left(), row.top() + 5, 8, 8));
        const double total = place.totalRate();
        const QString rate = ConnectionMapModel::placeRateText(total);
        const QString count = ConnectionMapModel::connectionCountText(place.connections.size());
        const QFont rateFont = digits(callout);
        // The rate and the count share one right-hand column as wide as the wider of them, capped
        // at inner / 2.5: with an inner width of 240, at most 96.
        const double rightWidth =
            std::min(std::max(textWidth(rate, rateFont), textWidth(count, caption)) + 1, inner / 2.5);
        drawTextLine(painter, QRectF(row.right() - rightWidth, row.top(), rightWidth, calloutHeight), rate, rateFont,
                     total > 0 ? primary : secondary, Qt::AlignRight);
        drawTextLine(painter, QRectF(row.right() - rightWidth, row.top() + calloutHeight + 1, rightWidth, captionHeight),
                     count, caption, secondary, Qt::AlignRight);
        const QRectF text(row.left() + 16, row.top(), row.width() - 16 - rightWidth - 4, row.height());
        drawTextLine(painter, QRectF(text.left(), text.top(), text.width(), calloutHeight), clean(place.name()), callout,
                     primary);
        drawTextLine(painter, QRectF(text.left(), text.top() + calloutHeight + 1, text.width(), captionHeight),
                     clean(ConnectionMapModel::processSummary(place)), caption, secondary);
    }
}

void PlaceColumn::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const Hit hit = hitAt(event->position());
    if (hit.kind == Hit::Kind::back) emit placeChosen(std::nullopt);
    else if (hit.kind == Hit::Kind::place) {
        // Moves the keyboard focus to the clicked row, so the arrow keys continue from there once
        // the list is shown again.
        focused_ = hit.index;
        emit placeChosen(places_[hit.index].id);
    }
}

void PlaceColumn::mouseMoveEvent(QMouseEvent* event) {
    const Hit hit = hitAt(event->position());
    // Only places get a hover highlight; over a connection or the back button this is empty, which
    // clears an earlier one.
    const std::optional<std::size_t> hovered = hit.kind == Hit::Kind::place ? std::optional(hit.index) : std::nullopt;
    setCursor(hit.kind == Hit::Kind::back || hit.kind == Hit::Kind::place ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (hovered != hovered_) {
        hovered_ = hovered;
        update();
    }
}

void PlaceColumn::keyPressEvent(QKeyEvent* event) {
    // In the detail, the activation keys go back just as Escape and Backspace do, since there is
    // nothing else to activate.
    if (shownPlace()) {
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Return ||
            event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            emit placeChosen(std::nullopt);
            return;
        }
        return QWidget::keyPressEvent(event);
    }
    // An empty list must leave here: places_.size() - 1 below would wrap around to a huge unsigned
    // number.
    if (places_.empty()) return QWidget::keyPressEvent(event);
    switch (event->key()) {
    // The first press of either arrow lands on row 0. After that the focus stops at the ends: with
    // 3 places, Down on index 2 gives min(3, 2) = 2, and Up on 0 stays at 0.
    case Qt::Key_Down: focused_ = focused_ ? std::min(*focused_ + 1, places_.size() - 1) : 0; break;
    case Qt::Key_Up: focused_ = focused_ && *focused_ > 0 ? *focused_ - 1 : 0; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (focused_) emit placeChosen(places_[*focused_].id);
        return;
    default: return QWidget::keyPressEvent(event);
    }
    update();
}

void PlaceColumn::focusInEvent(QFocusEvent* event) {
    // Gives the arrow and activation keys a row to start from. An earlier focus is kept, because
    // focusOutEvent does not clear it and only repaints without the highlight.
    if (!focused_ && !places_.empty()) focused_ = 0;
    QWidget::focusInEvent(event);
    update();
}

void PlaceColumn::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

bool PlaceColumn::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Hit hit = hitAt(help->pos());
        const MapPlace* place = shownPlace();
        // Only connection rows have a tooltip. Over anything else, the one still showing is hidden
        // and the event counts as handled.
        if (hit.kind == Hit::Kind::connection && place) {
            const auto connections = place->connectionsInOrder();
            if (hit.index < connections.size()) {
                QToolTip::showText(help->globalPos(), plainToolTip(clean(connections[hit.index].tooltip())), this);
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }
    // No more move events come once the pointer has left, so the highlight is cleared here. The
    // event still goes on to QWidget.
    if (event->type() == QEvent::Leave && hovered_) {
        hovered_.reset();
        update();
    }
    return QWidget::event(event);
}

} // namespace tavrick
