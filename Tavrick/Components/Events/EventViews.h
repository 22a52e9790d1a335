#pragma once

#include "Components/Events/EventText.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Support/AccessibleView.h"
#include "History/HistoryEvent.h"
#include "Support/Date.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace tavrick {

// A 12-pt strip of marks under a chart at the events' times; events within
// one 6-pt column share a mark whose tooltip lists the first six.
struct EventsLane {
    std::vector<HistoryEvent> events;
    Date start;
    Date end;
    // Width at the right end that holds no marks (beside the chart's plot).
    double trailing = 0;

    static constexpr double height = 12;
    static constexpr double columnWidth = 6;
    static constexpr double symbolSize = 9;
    static constexpr std::size_t tooltipLines = 6;

    struct Mark {
        long long column = 0;
        // Centre of the mark: the first event's x.
        double x = 0;
        QString symbol;
        ThemeColor color;
        // Indexes into `events`, in their given order.
        std::vector<std::size_t> events;
    };
    // The marks on a lane `width` wide, by column ascending.
    std::vector<Mark> marks(double width) const;
    QString toolTip(const Mark& mark) const;
    // "%n events": every event given, those outside the span too.
    QString accessibilityLabel() const;

    QSizeF sizeHint() const { return {200, height}; }
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    QString toolTipAt(QPointF point, QSizeF size) const;
};

// A titled list of the newest events: time, symbol and sentence per row.
struct EventList {
    QString title;
    // Ascending by date.
    std::vector<HistoryEvent> events;
    long long count = 10;
    bool showsDate = false;

    static constexpr double spacing = 5;
    static constexpr double rowHeight = 18;
    static constexpr double symbolColumn = 16;

    // "%1 of %2" when some are left out.
    std::optional<QString> trailing() const;
    // The rows, newest first.
    std::vector<const HistoryEvent*> rows() const;
    QString timeText(const HistoryEvent& event) const;
    double timeColumn() const { return showsDate ? 104 : 60; }
    // "Nothing was recorded", in place of the rows.
    static QString emptyText();
    // A list named by the title, a row per event shown ("time, sentence"),
    // and the empty text when none was recorded.
    AccessibleView accessibleView() const;

    QSizeF sizeHint() const;
    // A row is as tall as its sentence wraps to at the width.
    double heightForWidth(double width) const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;

private:
    // The rows shown, their times, the time column's width and each row's
    // height at a width.
    struct Layout {
        std::vector<const HistoryEvent*> shown;
        std::vector<QString> times;
        double column = 0;
        std::vector<double> heights;
    };
    Layout layout(double width) const;
};

} // namespace tavrick
