#pragma once

#include "Components/Rows/SectionTitle.h"
#include "Readings/Power/SleepSession.h"
#include "Support/Date.h"

#include <QString>

#include <optional>

namespace tavrick {

// One finished sleep in four short lines: when, how long and why it slept,
// its wakes in the dark, and what it cost in battery and what woke it; its
// tooltip lists each wake in the dark.
struct SleepSummaryModel {
    static constexpr double spacing = 3;

    SectionTitle heading;
    QString sleepLine;
    QString darkWakeLine;
    // Empty when there is nothing to say (the line still takes its room).
    QString batteryLine;
    QString toolTip;

    // `now` decides whether the start is today (a time alone) or earlier
    // (weekday and time), in the default time zone.
    static SleepSummaryModel make(const SleepSession& session, const std::optional<QString>& title,
                                  Date now = Date::now());
};

// "21:40 – 07:05", "Mon 23:40 – 07:05", or the start alone while the sleep
// has no end.
QString sleepSpanText(const SleepSession& session, Date now);
// Whether two dates fall on one calendar day in the default time zone.
bool sameLocalDay(Date a, Date b);

} // namespace tavrick
