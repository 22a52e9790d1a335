/*
 * Turns clicks, key moves and typed times into a range of dates for a look-back, counting days and
 * months with an ICU calendar rather than in fixed seconds. The RangeDays functions convert
 * between a Date and wall-clock fields; RangeCalendarModel holds the shown month, the picked days
 * and the focused day; CustomRangeModel adds a time of day to each end. Either prime fills the
 * days and times from an interval, or pick changes them, and range then joins both into an
 * interval on each call. Days are compared for exact equality, so both models work with the starts
 * of days under one shared set of rules.
 */
#include "Dashboard/LookBack/RangeCalendarModel.h"

#include "Components/Formatting/DateText.h"
#include "Components/Formatting/LocaleText.h"
#include "Dashboard/TimeScale.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

namespace tavrick {

namespace {

// ICU counts milliseconds from 1970, Date seconds.
UDate toUDate(Date date) { return date.unixSeconds() * 1000.0; }
Date fromUDate(UDate date) { return Date::fromUnix(date / 1000.0); }
bool isFinite(Date date) { return std::isfinite(date.sinceReferenceDate); }

// The user's calendar set to a date, with the wall-clock rules of the range:
// a time the clocks skip becomes the next one that exists, a time they pass
// twice the first of the two.
std::unique_ptr<icu::Calendar> calendarAt(Date date, const CalendarRules& rules) {
    // No calendar comes back for a date that is not finite or when ICU fails, so callers need a
    // fallback of their own.
    if (!isFinite(date)) return nullptr;
    auto calendar = userCalendar(rules);
    if (!calendar) return nullptr;
    // When the clocks go from 02:00 to 03:00, a time of 02:30 becomes 03:00; when 01:30 comes
    // twice, the earlier one is taken.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

} // namespace

namespace RangeDays {

// The zone is read once here and kept by the rules, so a later change of the system's zone does
// not move days already worked out with them.
CalendarRules currentZoneRules() {
    CalendarRules rules;
    rules.zone = std::shared_ptr<const icu::TimeZone>(icu::TimeZone::createDefault());
    return rules;
}

HourMinute hourMinute(Date date, const CalendarRules& rules) {
    auto calendar = calendarAt(date, rules);
    if (!calendar) return {};
    UErrorCode status = U_ZERO_ERROR;
    const int hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    const int minute = calendar->get(UCAL_MINUTE, status);
    if (U_FAILURE(status)) return {};
    return {hour, minute};
}

// Keeps the day of `day` and replaces its time. ICU resolves the set fields together in getTime,
// which is where a skipped or repeated time is settled; on failure the day comes back unchanged.
Date joinDayAndTime(Date day, HourMinute time, const CalendarRules& rules) {
    auto calendar = calendarAt(day, rules);
    if (!calendar) return day;
    calendar->set(UCAL_HOUR_OF_DAY, std::clamp(time.hour, 0, 23));
    calendar->set(UCAL_MINUTE, std::clamp(time.minute, 0, 59));
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate joined = calendar->getTime(status);
    return U_FAILURE(status) ? day : fromUDate(joined);
}

// Calendar days keep the wall-clock time across a change of the clocks, where a day lasts 23 or 25
// hours. The fixed 86400 seconds serve only when ICU gives no result.
Date addDays(Date day, int days, const CalendarRules& rules) {
    auto calendar = calendarAt(day, rules);
    UErrorCode status = U_ZERO_ERROR;
    if (calendar) {
        calendar->add(UCAL_DATE, days, status);
        const UDate added = calendar->getTime(status);
        if (U_SUCCESS(status)) return fromUDate(added);
    }
    return day.adding(86400.0 * days);
}

// ICU pins the day to the length of the target month: 31 January plus one month is the last day of
// February, and a month back from there does not return to the 31st.
std::optional<Date> addMonths(Date date, int months, const CalendarRules& rules) {
    auto calendar = calendarAt(date, rules);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(UCAL_MONTH, months, status);
    const UDate added = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(added);
}

Date dayStart(Date date, const CalendarRules& rules) { return interval(TimeScale::day, date, rules).start; }

// In ICU's numbering 1 is Sunday and 7 Saturday; without a calendar the week starts on Sunday.
int firstWeekday() {
    auto calendar = userCalendar();
    return calendar ? static_cast<int>(calendar->getFirstDayOfWeek()) : 1;
}

QStringList weekdaySymbols() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(currentFormattingLocale(), status);
    std::int32_t count = 0;
    const icu::UnicodeString* names =
        U_SUCCESS(status) ? symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE,
                                                icu::DateFormatSymbols::NARROW)
                          : nullptr;
    // ICU's list is indexed from 1 (Sunday); index 0 is empty.
    QStringList byDay;
    // Missing names become empty strings, so the list has seven entries even when ICU fails and
    // the rotation below can index it freely.
    for (int day = 1; day <= 7; ++day) byDay << (names && day < count ? toQString(names[day]) : QString());
    // With Monday first, ICU's 2 becomes index 1; the last column is then (1 + 6) % 7 = 0, Sunday.
    const int first = std::clamp(firstWeekday(), 1, 7) - 1;
    QStringList rotated;
    for (int i = 0; i < 7; ++i) rotated << byDay[(first + i) % 7];
    return rotated;
}

// 0 means that no number could be found, since days of a month count from 1.
int dayOfMonth(Date day, const CalendarRules& rules) {
    auto calendar = calendarAt(day, rules);
    if (!calendar) return 0;
    UErrorCode status = U_ZERO_ERROR;
    const int number = calendar->get(UCAL_DATE, status);
    return U_FAILURE(status) ? 0 : number;
}

// Asks ICU for the locale's pattern of hours and minutes and rewrites it letter by letter for Qt:
// "h:mm a" becomes "h:mm AP", and "HH:mm" stays as it is.
QString timeFieldFormat() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(currentFormattingLocale(), status));
    // The generator may be null after a failure, so the status is checked before it is used.
    if (U_FAILURE(status)) return QStringLiteral("HH:mm");
    const QString pattern = toQString(generator->getBestPattern(icu::UnicodeString("jmm"), status));
    if (U_FAILURE(status)) return QStringLiteral("HH:mm");
    // ICU's letters to Qt's: hours and minutes alike, any day period as AM/PM,
    // quoted text kept quoted, other letters dropped.
    QString format;
    // ICU and Qt both quote literal text with apostrophes, so they are copied; the flag keeps
    // letters inside them from being read as fields.
    bool quoted = false;
    bool period = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            format += c;
        } else if (quoted || !c.isLetter()) {
            // Locales may put a no-break or narrow space before the day period; a plain one is
            // written instead.
            format += c.isSpace() ? QChar(QLatin1Char(' ')) : c;
        } else if (c == QLatin1Char('H') || c == QLatin1Char('h') || c == QLatin1Char('m')) {
            format += c;
        } else if (c == QLatin1Char('k')) {
            // Qt has no letters for hours counted 1 to 24 or 0 to 11, so k and K take the nearest
            // clock of 24 or 12 hours.
            format += QLatin1Char('H');
        } else if (c == QLatin1Char('K')) {
            format += QLatin1Char('h');
        } else if ((c == QLatin1Char('a') || c == QLatin1Char('b') || c == QLatin1Char('B')) && !period) {
            // Only the first day-period letter writes "AP"; a run such as "aaa" would otherwise
            // repeat it.
            format += QStringLiteral("AP");
            period = true;
        }
    }
    // A dropped letter can leave a space at either end.
    format = format.trimmed();
    return format.contains(QLatin1Char('m')) ? format : QStringLiteral("HH:mm");
}

QString monthTitle(Date date, const CalendarRules& rules) { return formatDate(date, "yMMMM", rules.zone.get()); }

// The year is left out when both dates fall in the same calendar year.
QString dayText(Date day, Date now, const CalendarRules& rules) {
    const bool thisYear = interval(TimeScale::year, day, rules).start == interval(TimeScale::year, now, rules).start;
    return formatDate(day, thisYear ? "EEEMMMd" : "yEEEMMMd", rules.zone.get());
}

QString lengthText(const std::optional<DateInterval>& range) {
    if (!range || !(range->duration() >= 0))
        //: The custom range popover's length when the end time lies before the start time
        return QCoreApplication::translate("CustomRange", "Ends before it starts");
    // The cap keeps the cast within range. 93780 seconds split into 1 day, 2 hours and 3 minutes.
    const auto seconds = static_cast<long long>(std::floor(std::min(range->duration(), 1e12)));
    const long long values[3] = {seconds / 86400, seconds % 86400 / 3600, seconds % 3600 / 60};
    UErrorCode status = U_ZERO_ERROR;
    // Functions rather than units, because each Measure takes ownership of the unit it is given.
    icu::MeasureUnit* (*const units[3])(UErrorCode&) = {&icu::MeasureUnit::createDay, &icu::MeasureUnit::createHour,
                                                         &icu::MeasureUnit::createMinute};
    int largest = 0;
    while (largest < 2 && values[largest] == 0) ++largest;
    std::vector<icu::Measure> measures;
    // At most the largest unit and the one right below it are written: 1 day, 2 hours and 3
    // minutes reads as a day and two hours. A zero second unit is skipped, but the largest stays
    // even at zero, so a range under a minute still gives "0 minutes" and not an empty list.
    for (int i = largest; i < std::min(largest + 2, 3); ++i) {
        if (values[i] == 0 && i != largest) continue;
        measures.emplace_back(icu::Formattable(static_cast<std::int64_t>(values[i])), units[i](status), status);
    }
    const icu::MeasureFormat format(currentFormattingLocale(), UMEASFMT_WIDTH_WIDE, status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), static_cast<std::int32_t>(measures.size()), text, position, status);
    if (U_FAILURE(status)) return QStringLiteral("–");
    return toQString(text);
}

} // namespace RangeDays

// ---- RangeCalendarModel ------------------------------------------------------

RangeCalendarModel::RangeCalendarModel(Date now, Date earliest, CalendarRules rules)
    : rules_(std::move(rules)), now_(now), earliest_(earliest) {
    // The parameter has been moved from by now, so the member must be used.
    const Date today = RangeDays::dayStart(now, rules_);
    first_ = last_ = focused_ = today;
    setShown(today);
    today_ = today;
}

Date RangeCalendarModel::monthStart(Date date) const { return interval(TimeScale::month, date, rules_).start; }

// The month's start is cached for comparing cells, so both fields must change together; step
// counts months from the date itself.
void RangeCalendarModel::setShown(Date date) {
    shown_ = date;
    shownMonth_ = monthStart(date);
}

// Only the bounds and today's mark move; the picked days, the focus and the shown month stay as
// they are.
void RangeCalendarModel::setNow(Date now, Date earliest) {
    now_ = now;
    earliest_ = earliest;
    today_ = RangeDays::dayStart(now, rules_);
}

// Takes the days in either order, without checking that they can be picked, and abandons a
// half-made pick.
void RangeCalendarModel::setDays(Date first, Date last) {
    first_ = std::min(first, last);
    last_ = std::max(first, last);
    setShown(last_);
    focused_ = last_;
    start_.reset();
    hovered_.reset();
}

std::vector<std::array<std::optional<Date>, 7>> RangeCalendarModel::weeks() const {
    const Date month = shownMonth_;
    const Date gridStart = interval(TimeScale::week, month, rules_).start;
    // Six weeks hold any layout: a month of 31 days that starts in the last column needs 6 + 31 =
    // 37 of the 42 cells.
    std::vector<std::array<std::optional<Date>, 7>> rows(6);
    auto calendar = calendarAt(gridStart, rules_);
    for (int w = 0; w < 6; ++w)
        for (int i = 0; i < 7; ++i) {
            if (!calendar) {
                rows[w][i] = gridStart.adding(86400.0 * (7 * w + i));
                continue;
            }
            // Each day is counted anew from the grid's start, so a failure or a shifted start in
            // one cell does not carry into the next.
            UErrorCode status = U_ZERO_ERROR;
            calendar->setTime(toUDate(gridStart), status);
            calendar->add(UCAL_DATE, 7 * w + i, status);
            const UDate day = calendar->getTime(status);
            if (U_SUCCESS(status)) rows[w][i] = fromUDate(day);
        }
    return rows;
}

// A month can be shown when some of it lies between the earliest date and now. With now at 15
// June, July starts too late and is refused.
bool RangeCalendarModel::canStep(int months) const {
    const auto target = RangeDays::addMonths(shown_, months, rules_);
    if (!target) return false;
    const DateInterval month = interval(TimeScale::month, *target, rules_);
    return month.start <= now_ && month.end > earliest_;
}

// Does not check the bounds for the shown month; canStep answers that separately.
void RangeCalendarModel::step(int months) {
    const auto target = RangeDays::addMonths(shown_, months, rules_);
    if (!target) return;
    setShown(*target);
    // The keyboard's day moves along, onto a day that can be picked.
    Date day = RangeDays::dayStart(*target, rules_);
    if (day > now_) day = RangeDays::dayStart(now_, rules_);
    // With the earliest date at 20 March, a step back from 10 April lands on 10 March, and the
    // focus moves up to the 20th.
    if (!isSelectable(day)) day = RangeDays::dayStart(earliest_, rules_);
    focused_ = day;
}

// While a pick is half made, the range runs from the clicked day to the hovered one, or covers the
// clicked day alone. Sorting the two lets it grow backwards: a click on the 12th and a hover on
// the 9th give 9 to 12.
std::pair<Date, Date> RangeCalendarModel::highlight() const {
    if (!start_) return {first_, last_};
    const Date other = hovered_.value_or(*start_);
    return {std::min(*start_, other), std::max(*start_, other)};
}

bool RangeCalendarModel::isSelectable(Date day) const {
    if (!isFinite(day) || day > now_) return false;
    // The earliest day usually begins before the earliest date, so its end is what counts.
    return interval(TimeScale::day, day, rules_).end > earliest_;
}

RangeCalendarModel::Cell RangeCalendarModel::cell(Date day, int column) const {
    const auto [low, high] = highlight();
    Cell cell;
    cell.day = day;
    cell.number = RangeDays::dayOfMonth(day, rules_);
    cell.inRange = low <= day && day <= high;
    cell.endpoint = day == low || day == high;
    cell.today = today_ == day;
    cell.selectable = isSelectable(day);
    cell.inShownMonth = monthStart(day) == shownMonth_;
    cell.hovered = hovered_ == day;
    cell.focused = focused_ == day;
    // Corners are rounded at the ends of the range and at the edges of each row, so a range over
    // several weeks shows as one bar per week.
    cell.leftRadius = column == 0 || day == low ? 8 : 0;
    cell.rightRadius = column == 6 || day == high ? 8 : 0;
    // The order matters: an end of the range keeps its ink even on a day that cannot be picked,
    // and today keeps its own outside the shown month.
    if (cell.endpoint)
        cell.ink = Ink::onAccent;
    else if (!cell.selectable)
        cell.ink = Ink::quaternary;
    else if (cell.today)
        cell.ink = Ink::accent;
    else
        cell.ink = cell.inShownMonth ? Ink::primary : Ink::tertiary;
    cell.semibold = cell.endpoint || cell.today;
    return cell;
}

// The first pick sets a range of one day and remembers it in start_; the second spans both days in
// either order and clears start_, so a third begins a new range.
bool RangeCalendarModel::pick(Date day) {
    if (!isSelectable(day)) return false;
    if (!start_) {
        start_ = day;
        first_ = last_ = day;
    } else {
        first_ = std::min(day, *start_);
        last_ = std::max(day, *start_);
        start_.reset();
    }
    if (monthStart(day) != shownMonth_) setShown(day);
    focused_ = day;
    return true;
}

// A move onto a day that cannot be picked is refused whole, not shortened to the nearest one that
// can.
bool RangeCalendarModel::moveFocus(int days) {
    const Date target = RangeDays::addDays(focused_, days, rules_);
    if (!isSelectable(target)) return false;
    focused_ = target;
    // During a pick the focused day stands in for the pointer, so the highlight follows the
    // keyboard too.
    if (start_) hovered_ = target;
    if (monthStart(target) != shownMonth_) setShown(target);
    return true;
}

QString RangeCalendarModel::hint() const {
    if (start_)
        //: The range calendar's hint once the first day of the range was clicked
        return QCoreApplication::translate("CustomRange", "Click the last day.");
    //: The range calendar's hint before a range is picked
    return QCoreApplication::translate("CustomRange", "Click the first day, then the last.");
}

// ---- CustomRangeModel ----------------------------------------------------------

Date CustomRangeModel::earliestFor(Date now) { return now.adding(-RangeDays::longestLookBack); }

// Both times begin at the present minute on today's date, so range gives nothing until the days or
// times change.
CustomRangeModel::CustomRangeModel(Date now, CalendarRules rules)
    : calendar_(now, earliestFor(now), std::move(rules)), from_(RangeDays::hourMinute(now, calendar_.rules())),
      to_(from_) {}

void CustomRangeModel::setNow(Date now) { calendar_.setNow(now, earliestFor(now)); }

void CustomRangeModel::prime(const DateInterval& shown) {
    const Date s = shown.start;
    const Date e = shown.end;
    if (!isFinite(s) || !isFinite(e)) return;
    const CalendarRules& rules = calendar_.rules();
    const Date first = RangeDays::dayStart(s, rules);
    from_ = RangeDays::hourMinute(s, rules);
    Date last;
    if (RangeDays::dayStart(e, rules) == e) {
        // An end at midnight belongs to the day before: 1 May 00:00 to 3 May 00:00 gives 1 and 2
        // May, ending at 23:59. The max keeps the last day from falling before the first when the
        // interval is empty.
        last = RangeDays::dayStart(std::max(s, e.adding(-1)), rules);
        to_ = {23, 59};
    } else {
        last = RangeDays::dayStart(e, rules);
        to_ = RangeDays::hourMinute(e, rules);
    }
    calendar_.setDays(first, last);
}

bool CustomRangeModel::pick(Date day) {
    if (!calendar_.pick(day)) return false;
    // Each accepted click resets both times to cover whole days, replacing any set before; a
    // refused one leaves them alone.
    from_ = {0, 0};
    to_ = {23, 59};
    return true;
}

std::optional<DateInterval> CustomRangeModel::range() const {
    const CalendarRules& rules = calendar_.rules();
    const Date start = RangeDays::joinDayAndTime(calendar_.first(), from_, rules);
    // An end of day runs to the start of the next day, so the last minute is included.
    Date end = to_.isEndOfDay() ? RangeDays::addDays(calendar_.last(), 1, rules)
                                : RangeDays::joinDayAndTime(calendar_.last(), to_, rules);
    if (end > now()) end = now();
    // The end was cut to now, so a start in the future leaves a negative length and no range. The
    // shortest range is one minute: 10:00 to 10:01 passes, 10:00 to 10:00 does not.
    if (!isFinite(start) || !isFinite(end) || !(end.secondsSince(start) >= 60)) return std::nullopt;
    return DateInterval{start, end};
}

} // namespace tavrick
