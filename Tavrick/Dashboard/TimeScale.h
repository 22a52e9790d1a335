#pragma once

#include "History/HistorySlice.h"
#include "Support/Date.h"

#include <QString>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

namespace tavrick {

// How much of the history the dashboard's charts cover. At the present a
// scale is a fixed number of seconds ending now; looking back it is a whole
// calendar unit (a 600-second slot, an hour, a day, a week, a month, a year).
enum class TimeScale { live, hour, day, week, month, year };

const std::vector<TimeScale>& allTimeScales();
const char* rawValue(TimeScale scale);
std::optional<TimeScale> timeScaleFromRawValue(std::string_view name);
// Seconds: 600, 3600, 86400, 604800, 2592000 (30 days), 31536000 (365 days).
double span(TimeScale scale);
// "The last 10 minutes" … "The last 12 months".
QString pageTitle(TimeScale scale);
// "Live", "Last Hour" … "Last 12 Months".
QString menuTitle(TimeScale scale);
// Live, hour and day: the spans the live pages serve at the present.
bool isShortScale(TimeScale scale);

// The user's calendar as it stands at the call: ICU's default time zone and
// the formatting locale's first weekday, unless told otherwise (the weekly
// summary counts weeks from Monday whatever the locale says; a view that
// must not mix the days of two zones keeps the zone it began in).
struct CalendarRules {
    // 1 Sunday … 7 Saturday; nothing: the locale's.
    std::optional<int> firstWeekday;
    // Nothing: ICU's default zone at the call.
    std::shared_ptr<const icu::TimeZone> zone = nullptr;
};

// A calendar of those rules (ICU's default zone, the formatting locale), or
// nothing when ICU cannot make one. Every span and day computation of the
// windows goes through one of these.
std::unique_ptr<icu::Calendar> userCalendar(CalendarRules rules = {});

// The interval of the scale that holds `date`: for live the 600-second slot
// counted from 2001-01-01 00:00 UTC; otherwise the calendar unit (a day of 23
// or 25 hours where the clocks change; a week from the first weekday).
DateInterval interval(TimeScale scale, Date date, CalendarRules rules = {});
// The start of the local day that holds `date`.
Date startOfDay(Date date);
// Whether two dates fall in one calendar year of the user's calendar.
bool sameYear(Date a, Date b);
bool sameDay(Date a, Date b);

// Titles of spans. `now` tells whether a start lies in this year.
QString anchoredPageTitle(const DateInterval& span, TimeScale scale, Date now);
QString anchoredSpanTitle(const DateInterval& span, TimeScale scale, Date now);
QString customRangeTitle(const DateInterval& range, bool isShort, Date now);

} // namespace tavrick
