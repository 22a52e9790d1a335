#pragma once

#include "Style/ThemeColor.h"
#include "Support/Date.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

#include <array>

namespace tavrick {

// The three time labels under a chart of a looked-back span: its start, its
// middle and its end.
struct TimeAxis {
    Date start;
    Date end;

    // Spans up to a day read as hour and minute, up to eight days as weekday
    // and day, longer ones as month and day.
    static constexpr double daySpan = 86'400;
    static constexpr double eightDaySpan = 691'200;
    static constexpr double fontSize = 9;

    // The label of one date on an axis of `span` seconds, in the user's
    // locale and time zone.
    static QString label(Date date, double span);
    std::array<QString, 3> labels() const;

    QSizeF sizeHint() const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

} // namespace tavrick
