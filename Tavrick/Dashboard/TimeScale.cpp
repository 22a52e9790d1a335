/*
 * Turns a time scale into its fixed length, its calendar interval and the titles that name it.
 * interval() is the centre: it finds 10 minute slots by plain arithmetic and sends the other
 * scales through an ICU calendar, and startOfDay(), sameDay() and sameYear() rest on it with the
 * default rules. An interval ends at the first moment of the next unit, so titles that name a last
 * day step back one second first. Calendars are made afresh for each computation, so a changed
 * default zone counts from the next call.
 */
#include "Dashboard/TimeScale.h"

#include "Components/Formatting/DateText.h"
#include "Components/Formatting/LocaleText.h"
#include "Components/Formatting/ValueFormat.h"

#include <QCoreApplication>

#include <cmath>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

namespace tavrick {

const std::vector<TimeScale>& allTimeScales() {
    // timeScaleFromRawValue() searches this list, so a scale left out here could not be read back
    // from its name.
    static const std::vector<TimeScale> scales = {TimeScale::live, TimeScale::hour,  TimeScale::day,
                                                  TimeScale::week, TimeScale::month, TimeScale::year};
    return scales;
}

const char* rawValue(TimeScale scale) {
    switch (scale) {
    case TimeScale::live: return "live";
    case TimeScale::hour: return "hour";
    case TimeScale::day: return "day";
    case TimeScale::week: return "week";
    case TimeScale::month: return "month";
    case TimeScale::year: return "year";
    }
    return "live";
}

// Reverses rawValue() by trying each scale in turn. The match is exact: "day" is found, "Day" is
// not.
std::optional<TimeScale> timeScaleFromRawValue(std::string_view name) {
    for (TimeScale scale : allTimeScales())
        if (name == rawValue(scale)) return scale;
    return std::nullopt;
}

// A fixed length even for a day on which the clocks change; interval() gives the true one and
// falls back on this when it has no calendar.
double span(TimeScale scale) {
    switch (scale) {
    case TimeScale::live: return 600;
    case TimeScale::hour: return 3600;
    case TimeScale::day: return 86400;
    case TimeScale::week: return 604800;
    case TimeScale::month: return 2592000;
    case TimeScale::year: return 31536000;
    }
    return 600;
}

bool isShortScale(TimeScale scale) {
    return scale == TimeScale::live || scale == TimeScale::hour || scale == TimeScale::day;
}

QString pageTitle(TimeScale scale) {
    switch (scale) {
    //: A dashboard page's large title while its charts show the present
    case TimeScale::live: return QCoreApplication::translate("TimeScale", "The last 10 minutes");
    //: A dashboard page's large title while its charts show the present
    case TimeScale::hour: return QCoreApplication::translate("TimeScale", "The last hour");
    //: A dashboard page's large title while its charts show the present
    case TimeScale::day: return QCoreApplication::translate("TimeScale", "The last 24 hours");
    //: A dashboard page's large title while its charts show the present
    case TimeScale::week: return QCoreApplication::translate("TimeScale", "The last 7 days");
    //: A dashboard page's large title while its charts show the present
    case TimeScale::month: return QCoreApplication::translate("TimeScale", "The last 30 days");
    //: A dashboard page's large title while its charts show the present
    case TimeScale::year: return QCoreApplication::translate("TimeScale", "The last 12 months");
    }
    return {};
}

QString menuTitle(TimeScale scale) {
    switch (scale) {
    //: An item of the span menu: the charts show the last ten minutes, updated every second
    case TimeScale::live: return QCoreApplication::translate("TimeScale", "Live");
    //: An item of the span menu
    case TimeScale::hour: return QCoreApplication::translate("TimeScale", "Last Hour");
    //: An item of the span menu
    case TimeScale::day: return QCoreApplication::translate("TimeScale", "Last 24 Hours");
    //: An item of the span menu
    case TimeScale::week: return QCoreApplication::translate("TimeScale", "Last 7 Days");
    //: An item of the span menu
    case TimeScale::month: return QCoreApplication::translate("TimeScale", "Last 30 Days");
    //: An item of the span menu
    case TimeScale::year: return QCoreApplication::translate("TimeScale", "Last 12 Months");
    }
    return {};
}

std::unique_ptr<icu::Calendar> userCalendar(CalendarRules rules) {
    UErrorCode status = U_ZERO_ERROR;
    // createInstance() takes ownership of the zone it is given, so the rules' shared zone is
    // cloned, not handed over.
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(rules.zone ? rules.zone->clone() : icu::TimeZone::createDefault(),
                                      currentFormattingLocale(), status));
    if (U_FAILURE(status)) return nullptr;
    if (rules.firstWeekday) calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(*rules.firstWeekday));
    return calendar;
}

namespace {

// ICU counts in milliseconds since 1970, Date's Unix time in seconds.
UDate toUDate(Date date) { return date.unixSeconds() * 1000.0; }
Date fromUDate(UDate date) { return Date::fromUnix(date / 1000.0); }

std::unique_ptr<icu::Calendar> makeCalendar(const CalendarRules& rules) { return userCalendar(rules); }

void toMidnight(icu::Calendar& calendar) {
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
}

std::optional<DateInterval> calendarInterval(TimeScale scale, Date date, const CalendarRules& rules) {
    auto calendar = makeCalendar(rules);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    if (U_FAILURE(status)) return std::nullopt;
    if (scale == TimeScale::hour) {
        // Local hours: the offset decides where they begin (a quarter past
        // in zones 45 minutes off a whole hour).
        const std::int32_t offset = calendar->get(UCAL_ZONE_OFFSET, status) + calendar->get(UCAL_DST_OFFSET, status);
        if (U_FAILURE(status)) return std::nullopt;
        // With an offset of 5:45 hours (20700 s), Unix time 10000 is local 30700. That is 1900
        // past the full hour at 28800, so the hour runs from 8100 to 11700. floor() rounds down
        // before 1970 too, where a cast to an integer would pick the wrong hour.
        const double local = date.unixSeconds() + offset / 1000.0;
        const double start = date.unixSeconds() - (local - std::floor(local / 3600) * 3600);
        return DateInterval{Date::fromUnix(start), Date::fromUnix(start + 3600)};
    }
    toMidnight(*calendar);
    UCalendarDateFields unit = UCAL_DATE;
    switch (scale) {
    case TimeScale::day: break;
    case TimeScale::week: {
        const int weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
        // Days since the week began. With Monday (2) first, a Wednesday (4) goes back 2 and a
        // Sunday (1) goes back (1 - 2 + 7) % 7 = 6; without the + 7 the Sunday would give -1 and
        // move forward.
        const int back = (weekday - static_cast<int>(calendar->getFirstDayOfWeek()) + 7) % 7;
        calendar->add(UCAL_DATE, -back, status);
        toMidnight(*calendar);
        unit = UCAL_WEEK_OF_YEAR;
        break;
    }
    case TimeScale::month:
        // Moved to the 1st before the step below, so that adding a month leads from a 1st to a
        // 1st. From 31 January it would land at the end of February.
        calendar->set(UCAL_DATE, 1);
        unit = UCAL_MONTH;
        break;
    case TimeScale::year:
        // ICU lets the field set last decide, so this overrides the month and day that came with
        // `date`.
        calendar->set(UCAL_DAY_OF_YEAR, 1);
        unit = UCAL_YEAR;
        break;
    default: break;
    }
    const UDate start = calendar->getTime(status);
    calendar->add(unit, 1, status);
    // add() keeps the wall clock time. Where a clock change skips midnight the start may be 1:00,
    // and without this the end would be 1:00 as well, not its own day's midnight.
    toMidnight(*calendar);
    const UDate end = calendar->getTime(status);
    // ICU calls do nothing once `status` holds a failure, so one check covers the steps above. The
    // comparison is written so that a NaN is turned away too.
    if (U_FAILURE(status) || !(end > start)) return std::nullopt;
    return DateInterval{fromUDate(start), fromUDate(end)};
}

} // namespace

DateInterval interval(TimeScale scale, Date date, CalendarRules rules) {
    if (scale == TimeScale::live) {
        // floor() keeps slots aligned on both sides of the reference date: 1234 falls in 1200 to
        // 1800, and -1 in -600 to 0.
        const double start = std::floor(date.sinceReferenceDate / 600) * 600;
        return {Date{start}, Date{start + 600}};
    }
    if (std::isfinite(date.sinceReferenceDate))
        if (auto found = calendarInterval(scale, date, rules)) return *found;
    // Reached when the date is not finite or ICU fails. The span then ends at `date` instead of
    // being the unit around it.
    return {date.adding(-span(scale)), date};
}

Date startOfDay(Date date) { return interval(TimeScale::day, date).start; }

// Compares day starts, not the distance in time: 23:59 and 0:01 are two minutes apart but on two
// days.
bool sameDay(Date a, Date b) { return startOfDay(a) == startOfDay(b); }

bool sameYear(Date a, Date b) {
    return interval(TimeScale::year, a).start == interval(TimeScale::year, b).start;
}

namespace {

QString dayTimesTitle(const DateInterval& span, const char* dayFormat) {
    // The day is named from the start alone, so the span should lie within one day. An hour from
    // 23:00 still fits, as its end is only shown as a time.
    return daySpanText(formatDate(span.start, dayFormat), formatShortTime(span.start), formatShortTime(span.end));
}

// A week from the 4th to midnight of the 11th is named 4 to 10, since the last second still
// belongs to the 10th.
QString lastSecondInterval(const DateInterval& span, const char* skeleton) {
    return formatDateInterval(span.start, span.end.adding(-1), skeleton);
}

} // namespace

QString anchoredPageTitle(const DateInterval& span, TimeScale scale, Date now) {
    // The start decides: a week that began on 29 December carries its year when seen in January.
    const bool thisYear = sameYear(span.start, now);
    switch (scale) {
    case TimeScale::live:
    case TimeScale::hour: return dayTimesTitle(span, "EEEMMMd");
    case TimeScale::day: return formatDate(span.start, thisYear ? "EEEEMMMMd" : "yEEEEMMMMd");
    case TimeScale::week: return lastSecondInterval(span, thisYear ? "MMMd" : "yMMMd");
    case TimeScale::month: return formatDate(span.start, "yMMMM");
    case TimeScale::year: return formatDate(span.start, "y");
    }
    return {};
}

QString anchoredSpanTitle(const DateInterval& span, TimeScale scale, Date now) {
    switch (scale) {
    case TimeScale::live: return formatDate(span.start, "MMMdjmm");
    case TimeScale::hour: return dayTimesTitle(span, "MMMd");
    case TimeScale::day: return formatDate(span.start, sameYear(span.start, now) ? "EEEMMMd" : "yEEEMMMd");
    // Week, month and year read the same in both places.
    default: return anchoredPageTitle(span, scale, now);
    }
}

QString customRangeTitle(const DateInterval& range, bool isShort, Date now) {
    const Date last = range.end.adding(-1);
    // With the second taken off, 3 May 22:00 to 4 May 0:00 counts as one day.
    const bool oneDay = sameDay(range.start, last);
    // Whole days need no times: 3 May 0:00 to 5 May 0:00 is named 3 to 4 May. If either end is off
    // midnight, the forms below apply.
    if (startOfDay(range.start) == range.start && startOfDay(range.end) == range.end) {
        if (oneDay)
            return isShort ? anchoredSpanTitle(interval(TimeScale::day, range.start), TimeScale::day, now)
                           : anchoredPageTitle(interval(TimeScale::day, range.start), TimeScale::day, now);
        const bool thisYear = sameYear(range.start, now);
        const char* skeleton = isShort ? (thisYear ? "MMMd" : "yMMMd") : (thisYear ? "MMMMd" : "yMMMMd");
        return lastSecondInterval(range, skeleton);
    }
    if (oneDay) return dayTimesTitle(range, isShort ? "MMMd" : "EEEMMMd");
    // Across days the short form drops the times; the long form below keeps them at both ends.
    if (isShort) return lastSecondInterval(range, "MMMd");
    return spanText(formatDate(range.start, "MMMdjmm"), formatDate(range.end, "MMMdjmm"));
}

} // namespace tavrick
