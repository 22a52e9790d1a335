#pragma once

#include "Style/ThemeColor.h"
#include "Dashboard/TimeScale.h"
#include "History/HistorySlice.h"
#include "Support/Date.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace tavrick {

// An hour and a minute of the wall clock; 23:59 as an end time stands for the
// end of its day (the next midnight).
struct HourMinute {
    int hour = 0;
    int minute = 0;

    bool isEndOfDay() const { return hour == 23 && minute == 59; }
    bool operator==(const HourMinute&) const = default;
};

// The calendar arithmetic of the range popover, in the user's calendar (the
// formatting locale's first weekday, and the zone of `rules`: ICU's default
// one unless given). Each falls back to plain seconds when the calendar
// cannot answer.
namespace RangeDays {

// 732 days: how far back the calendar offers days at most.
inline constexpr double longestLookBack = 63244800;

// The rules of the zone the user is in now, kept: a popover counts its days
// in the zone it opened in to the end, so a change of zone while it is open
// never mixes the day starts of two zones.
CalendarRules currentZoneRules();

// The hour and minute of a date on the wall clock.
HourMinute hourMinute(Date date, const CalendarRules& rules = {});
// The time set on the day, second 0: the next existing time when the clocks
// skip it that day, the first of the two when they pass it twice; the day
// itself when the calendar gives nothing.
Date joinDayAndTime(Date day, HourMinute time, const CalendarRules& rules = {});
// Whole calendar days added to a day start (day + n × 86,400 s without one).
Date addDays(Date day, int days, const CalendarRules& rules = {});
std::optional<Date> addMonths(Date date, int months, const CalendarRules& rules = {});
// The start of the day that holds a date.
Date dayStart(Date date, const CalendarRules& rules = {});
// 1 Sunday … 7 Saturday.
int firstWeekday();
// The narrow stand-alone weekday symbols, the first weekday's first.
QStringList weekdaySymbols();
// The day of the month, 1 to 31.
int dayOfMonth(Date day, const CalendarRules& rules = {});
// The hour-and-minute pattern of the formatting locale as a Qt time format
// ("HH:mm", "h:mm AP"), for the time fields.
QString timeFieldFormat();
// "March 2026": the full month name and the year.
QString monthTitle(Date date, const CalendarRules& rules = {});
// "Tue, Mar 10", with the year when the day is not in `now`'s year.
QString dayText(Date day, Date now, const CalendarRules& rules = {});
// "1 day, 2 hours": at most two units of days, hours and minutes, zeros left
// out; "Ends before it starts" for no range.
QString lengthText(const std::optional<DateInterval>& range);

} // namespace RangeDays

// The month calendar on which the first and the last day of a range are
// clicked. It holds the two days, the month shown, a pick half done, the day
// under the pointer and the day the keyboard is on, all counted in the zone
// of its rules.
class RangeCalendarModel {
public:
    // What a cell's day number is drawn in.
    enum class Ink { onAccent, accent, primary, tertiary, quaternary };

    struct Cell {
        Date day;
        int number = 0;
        bool inRange = false;
        bool endpoint = false;
        bool today = false;
        bool selectable = false;
        bool inShownMonth = false;
        bool hovered = false;
        bool focused = false;
        double leftRadius = 0;
        double rightRadius = 0;
        Ink ink = Ink::primary;
        bool semibold = false;
    };

    // `rules`: the zone its days are counted in; the user's current one,
    // kept, when not given.
    RangeCalendarModel(Date now, Date earliest, CalendarRules rules = RangeDays::currentZoneRules());

    const CalendarRules& rules() const { return rules_; }
    Date now() const { return now_; }
    Date earliest() const { return earliest_; }
    void setNow(Date now, Date earliest);

    Date first() const { return first_; }
    Date last() const { return last_; }
    // Both day starts; the calendar then shows the month of `last`.
    void setDays(Date first, Date last);
    Date shown() const { return shown_; }
    std::optional<Date> start() const { return start_; }
    std::optional<Date> hovered() const { return hovered_; }
    Date focused() const { return focused_; }

    // Six rows of seven day starts from the first weekday of the week that
    // holds the shown month's first day.
    std::vector<std::array<std::optional<Date>, 7>> weeks() const;
    // Whether the month `months` away starts at or before now and ends after
    // the earliest moment.
    bool canStep(int months) const;
    void step(int months);
    // The low and high day of the band drawn.
    std::pair<Date, Date> highlight() const;
    bool isSelectable(Date day) const;
    Cell cell(Date day, int column) const;
    // A click on a day: the first makes it the whole range, the second
    // completes the range in either order. False for a day that cannot be
    // picked (nothing changes then).
    bool pick(Date day);
    void setHovered(std::optional<Date> day) { hovered_ = day; }
    // Moves the keyboard's day by whole days, staying on selectable days and
    // turning the month when it leaves it; a half-done pick follows it.
    bool moveFocus(int days);
    QString hint() const;

private:
    void setShown(Date date);
    Date monthStart(Date date) const;

    CalendarRules rules_;
    Date now_;
    Date earliest_;
    // Derived, kept so a paint of 42 cells asks the calendar less.
    Date today_;
    Date shownMonth_;
    Date first_;
    Date last_;
    Date shown_;
    Date focused_;
    std::optional<Date> start_;
    std::optional<Date> hovered_;
};

// The custom range popover: the calendar's days, a start time on the first
// day and an end time on the last, the range they make and its length, in
// the zone the user was in as it opened.
class CustomRangeModel {
public:
    // The earliest moment a day must end after: 732 days back. Days with
    // nothing recorded are offered like any other: the span then says so.
    static Date earliestFor(Date now);

    explicit CustomRangeModel(Date now, CalendarRules rules = RangeDays::currentZoneRules());

    void setNow(Date now);
    Date now() const { return calendar_.now(); }

    // Takes the span shown: its start day and time, and its end day and time
    // (a span ending at a midnight ends on the day before at 23:59).
    void prime(const DateInterval& shown);

    RangeCalendarModel& calendar() { return calendar_; }
    const RangeCalendarModel& calendar() const { return calendar_; }
    HourMinute from() const { return from_; }
    HourMinute to() const { return to_; }
    void setFrom(HourMinute time) { from_ = time; }
    void setTo(HourMinute time) { to_ = time; }

    // A click on a day; the times become the whole days again.
    bool pick(Date day);

    // From the start time on the first day to the end time on the last, cut
    // to now; nothing when it is shorter than a minute.
    std::optional<DateInterval> range() const;
    QString lengthText() const { return RangeDays::lengthText(range()); }
    QString firstText() const { return RangeDays::dayText(calendar_.first(), now(), calendar_.rules()); }
    QString lastText() const { return RangeDays::dayText(calendar_.last(), now(), calendar_.rules()); }

private:
    RangeCalendarModel calendar_;
    HourMinute from_;
    HourMinute to_;
};

} // namespace tavrick
