/*
 * Places recorded events on two kinds of view: a lane of marks laid out by time, and a list with a
 * time, a symbol and a sentence per row. The lane keeps no layout, so painting and tooltips each
 * work out the marks again from the events and the width, and agree as long as they get the same
 * width. The list picks its newest events first, then measures them in one layout step that both
 * the height calculation and painting use. A change to gaps or fonts must therefore reach both, or
 * rows outgrow the height asked for.
 */
#include "Components/Events/EventViews.h"

#include "Components/Formatting/DateText.h"
#include "Components/Rows/IconRow.h"
#include "Components/Rows/TextBlock.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/SymbolIcons.h"
#include "Components/Style/TextPainting.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <map>

namespace tavrick {

namespace {

// Gives tr() to code that is no QObject. The class name is the context translations are looked up
// under, so renaming it loses them.
class EventTexts {
    Q_DECLARE_TR_FUNCTIONS(EventTexts)
};

// Columns are counted on a lane far narrower than this.
constexpr double mostColumns = 1e6;

} // namespace

// Maps each date linearly onto the usable width and gathers the events by column. The first event
// given in a column decides the mark's place, symbol and colour; later ones only add their index.
std::vector<EventsLane::Mark> EventsLane::marks(double width) const {
    std::vector<Mark> result;
    // The span is at least one second, so the division below has no zero divisor: with start equal
    // to end, an event at that moment lands at x 0. The usable width is held to at least 1 in the
    // same way.
    const double rawSpan = end.secondsSince(start);
    const double span = std::isfinite(rawSpan) ? std::max(rawSpan, 1.0) : 1.0;
    const double usable = std::isfinite(width - trailing) ? std::max(width - trailing, 1.0) : 1.0;
    std::map<long long, Mark> columns;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const HistoryEvent& event = events[i];
        // Both ends belong to the lane: an event exactly at the end lands at the full usable
        // width.
        if (!(event.date >= start && event.date <= end)) continue;
        const double x = usable * event.date.secondsSince(start) / span;
        if (!std::isfinite(x)) continue;
        // Clamped before the cast, since converting a double beyond the integer's range is
        // undefined. With 6-pt columns, x 13 and x 17 both fall in column 2, while x 18 starts
        // column 3.
        const auto column = static_cast<long long>(std::clamp(x / columnWidth, 0.0, mostColumns));
        auto [it, added] = columns.try_emplace(column);
        if (added) {
            it->second.column = column;
            it->second.x = x;
            it->second.symbol = eventSymbolName(event.kind);
            it->second.color = eventColor(event);
        }
        it->second.events.push_back(i);
    }
    // The map iterates by key, which gives the ascending order that painting and hit testing go
    // by.
    for (auto& [column, mark] : columns) result.push_back(std::move(mark));
    return result;
}

// The mark holds indexes, not events, so it must come from this lane's marks() with the events
// unchanged since. A mark of nine events gives six lines.
QString EventsLane::toolTip(const Mark& mark) const {
    QStringList lines;
    for (std::size_t i = 0; i < mark.events.size() && i < tooltipLines; ++i) {
        const HistoryEvent& event = events[mark.events[i]];
        lines << formatShortTime(event.date) + QStringLiteral("  ") + eventText(event);
    }
    return lines.join(QLatin1Char('\n'));
}

// The count is capped at a billion before it narrows to the int that picks the plural form.
QString EventsLane::accessibilityLabel() const {
    //: Read aloud for the strip of event marks under a chart: how many events it holds
    return EventTexts::tr("%n events", nullptr, static_cast<int>(std::min<std::size_t>(events.size(), 1'000'000'000)));
}

void EventsLane::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    for (const Mark& mark : marks(rect.width())) {
        // The symbol is centred on the mark's x, so a mark at x 0 reaches 4.5 pt left of the
        // lane's rectangle.
        const QRectF frame(rect.left() + mark.x - symbolSize / 2, rect.top() + height / 2 - symbolSize / 2, symbolSize,
                           symbolSize);
        SymbolIcons::paint(painter, frame, mark.symbol, resolve(mark.color, appearance));
    }
}

// Expects the point relative to the lane's left edge and looks only at its x. Reach is 6 pt to
// either side, so for marks at 10 and 20 a point at 15 touches both, and the left one answers
// because it comes first.
QString EventsLane::toolTipAt(QPointF point, QSizeF size) const {
    // The whole 12-pt frame of a mark reacts.
    for (const Mark& mark : marks(size.width()))
        if (std::fabs(point.x() - mark.x) <= height / 2) return toolTip(mark);
    return {};
}

// A negative count reads as 0, matching the empty rows() it leads to.
std::optional<QString> EventList::trailing() const {
    const long long total = static_cast<long long>(events.size());
    if (count >= total) return std::nullopt;
    //: After a list of events' title: how many are shown of how many ("10 of 12")
    return EventTexts::tr("%1 of %2").arg(QString::number(std::max(count, 0LL)), QString::number(total));
}

// Walks back from the end of the ascending events: 12 events and a count of 10 give indexes 11
// down to 2. The pointers lead into `events` and hold only until that vector changes.
std::vector<const HistoryEvent*> EventList::rows() const {
    std::vector<const HistoryEvent*> result;
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    const std::size_t shown = std::min(events.size(), static_cast<std::size_t>(std::max(count, 0LL)));
    for (std::size_t i = 0; i < shown; ++i) result.push_back(&events[events.size() - 1 - i]);
    return result;
}

QString EventList::timeText(const HistoryEvent& event) const {
    return formatDate(event.date, showsDate ? "MMMdjmm" : "jmm");
}

QString EventList::emptyText() {
    //: In place of a list of events when none was recorded
    return EventTexts::tr("Nothing was recorded");
}

// Built from the same rows and trailing text as the painted list, so what is read aloud matches
// what is drawn.
AccessibleView EventList::accessibleView() const {
    QStringList items;
    for (const HistoryEvent* event : rows()) items << joinedForReading({timeText(*event), eventText(*event)});
    return AccessibleView::listOr(joinedForReading({title, trailing().value_or(QString())}), items,
                                  events.empty() ? emptyText() : QString());
}

// The height fits the hinted width of 320 only; at another width the sentences wrap differently
// and heightForWidth() answers.
QSizeF EventList::sizeHint() const { return {320, std::ceil(heightForWidth(320))}; }

// Shown events, times and heights run in parallel, one entry per row at the same index.
EventList::Layout EventList::layout(double width) const {
    const QFont font = Fonts::callout();
    Layout result;
    result.shown = rows();
    // Dates and times are as long as the locale writes them ("Sep 29,
    // 10:00 PM"): the column takes the longest, up to a share of the row.
    double column = timeColumn();
    result.times.reserve(result.shown.size());
    for (const HistoryEvent* event : result.shown) {
        result.times.push_back(timeText(*event));
        column = std::max(column, std::ceil(textWidth(result.times.back(), font)));
    }
    // The cap never falls below the standard column. At width 320 with dates it is 144, so a
    // longest time of 120 gives a column of 120 and leaves 172 for the sentence.
    result.column = std::min(column, std::max(timeColumn(), width * 0.45));
    // The gaps of 6 around the symbol column are repeated in paint(); if the two differ, sentences
    // wrap at another width than they were measured for.
    const double room = std::max(1.0, width - result.column - 6 - symbolColumn - 6);
    for (const HistoryEvent* event : result.shown)
        result.heights.push_back(
            std::max(rowHeight, TextBlock{eventText(*event), font, {ColorName::primary}, true}.heightForWidth(room)));
    return result;
}

double EventList::heightForWidth(double width) const {
    const double titleHeight = SectionTitle{title, trailing()}.sizeHint().height();
    if (events.empty()) return std::ceil(titleHeight + spacing + rowHeight);
    const Layout rows = layout(width);
    double body = 0;
    for (double height : rows.heights) body += height;
    // Spacing goes between rows only: three one-line rows take 3 * 18 + 2 * 5 = 64. A count of 0
    // leaves no rows although there are events, and the unsigned size minus one would then wrap
    // around.
    if (!rows.heights.empty()) body += (rows.heights.size() - 1) * spacing;
    return std::ceil(titleHeight + spacing + body);
}

// Steps down by the same title height, spacing and row heights that heightForWidth() adds up.
void EventList::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const SectionTitle heading{title, trailing()};
    const double titleHeight = heading.sizeHint().height();
    heading.paint(painter, QRectF(rect.left(), rect.top(), rect.width(), titleHeight), appearance);
    double y = rect.top() + titleHeight + spacing;
    if (events.empty()) {
        paintEmptyText(painter, QRectF(rect.left(), y, rect.width(), rowHeight), emptyText(), appearance);
        return;
    }
    const QFont font = Fonts::callout();
    const Layout rows = layout(rect.width());
    for (std::size_t i = 0; i < rows.shown.size(); ++i) {
        const HistoryEvent* event = rows.shown[i];
        // One line high even when the sentence wraps, which keeps the time and the symbol beside
        // its first line.
        const QRectF row(rect.left(), y, rect.width(), rowHeight);
        drawTextLine(painter, QRectF(row.left(), row.top(), rows.column, row.height()), rows.times[i], font,
                     resolve({ColorName::secondary}, appearance));
        const double symbolLeft = row.left() + rows.column + 6;
        const double symbol = 12;
        SymbolIcons::paint(painter,
                           QRectF(symbolLeft + (symbolColumn - symbol) / 2, row.center().y() - symbol / 2, symbol, symbol),
                           eventSymbolName(event->kind), resolve(eventColor(*event), appearance));
        const double textLeft = symbolLeft + symbolColumn + 6;
        const QRectF text(textLeft, row.top(), std::max(0.0, row.right() - textLeft), rows.heights[i]);
        // A sentence too long for the row wraps under its first line.
        if (rows.heights[i] > rowHeight)
            TextBlock{eventText(*event), font, {ColorName::primary}, true}.paint(
                painter, text.adjusted(0, (rowHeight - lineHeight(font)) / 2, 0, 0), appearance);
        else
            drawTextLine(painter, QRectF(text.left(), text.top(), text.width(), rowHeight), eventText(*event), font,
                         resolve({ColorName::primary}, appearance), Qt::AlignLeft, Qt::ElideMiddle);
        y += rows.heights[i] + spacing;
    }
}

} // namespace tavrick
