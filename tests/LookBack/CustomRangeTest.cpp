/*
 * Exercises choosing a custom time span from a calendar and two time fields, first on the model
 * alone, then through the widgets. Days enter by pick() or setDays(), a whole span by prime(),
 * times by setFrom() and setTo(); range() joins them into an interval whose end is exclusive, or
 * gives nothing when start and end do not leave a span. The widget tests send mouse and key events
 * to a view built on a dashboard, and applying the range stores it there, to be read back with
 * custom(). Locale and zone are pinned before dates and models are made, because day starts depend
 * on them.
 */
#include "Dashboard/DashboardModel.h"
#include "Dashboard/SpanMenu.h"
#include "Dashboard/LookBack/CustomRangeView.h"
#include "Dashboard/LookBack/RangeCalendarModel.h"
#include "TestSupport.h"

#include "AccessibilityRecorder.h"
#include "EventLoopWait.h"

#include "../Components/PinnedLocale.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include <unicode/calendar.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrick {
namespace {

using test::local;

// A calendar day with no zone attached. The case tables hold days in this form because a midnight
// exists only in some zone: local() turns them into dates inside the loops, after the case's own
// zone has been pinned.
struct Ymd {
    int year, month, day;
};

// Turns the thin space (U+2009) and the narrow no-break space (U+202F) into plain ones. Locale
// formatters such as ICU's put them into dates and times, where they would fail a comparison with
// text typed here while looking the same in the output.
std::string plain(const QString& text) {
    QString out = text;
    out.replace(QChar(0x2009), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
    return out.toStdString();
}

// ---- which days can be picked ------------------------------------------------

struct SelectableCase {
    const char* name;
    Ymd day;
    bool selectable;
};

// The calendar reaches 732 days back, whatever the history holds: a day
// before the first recorded one is picked like any other, and its span says
// that nothing was recorded then.
TEST(RangeCalendar, OffersNoDayInTheFutureNorBefore732DaysBack) {
    test::PinnedLocale pinned(test::english24, "UTC");
    const Date now = local(2026, 3, 10, 14, 25, 37);
    // The limit is a moment, not a day: 732 days before 10 March 2026, 14:25:37 is 8 March 2024,
    // 14:25:37. The 8th still has hours after it and can be picked; the 7th ended before it and
    // cannot.
    const SelectableCase cases[] = {
        {"today", {2026, 3, 10}, true},
        {"tomorrow", {2026, 3, 11}, false},
        {"next year", {2027, 1, 1}, false},
        {"a day of last year", {2025, 1, 14}, true},
        {"the day holding the moment 732 days back", {2024, 3, 8}, true},
        {"the day that ended before that moment", {2024, 3, 7}, false},
        {"three years back", {2023, 3, 10}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, since a successful pick changes the days and would leak into
        // the next one.
        CustomRangeModel model(now);
        const Date day = local(c.day.year, c.day.month, c.day.day);
        EXPECT_EQ(model.calendar().isSelectable(day), c.selectable);
        // The column bears on the rounding of the cell, not on whether it can be picked, so a
        // fixed 3 serves each day here.
        EXPECT_EQ(model.calendar().cell(day, 3).selectable, c.selectable);
        // A day that cannot be picked changes nothing.
        const Date first = model.calendar().first();
        // pick() reports whether it took the day. The first day is read before the call, so that a
        // refused pick can be shown to have left it alone.
        EXPECT_EQ(model.pick(day), c.selectable);
        if (!c.selectable) {
            EXPECT_EQ(model.calendar().first(), first);
        }
    }
    // 63244800 seconds are 732 days of 86400 seconds. The limit keeps the time of day of now and
    // is not rounded to a midnight.
    EXPECT_EQ(CustomRangeModel::earliestFor(now), now.adding(-63244800));
}

TEST(RangeCalendar, MonthButtonsStopAtTheCurrentMonthAndTheMonthOf732DaysBack) {
    test::PinnedLocale pinned(test::english24, "UTC");
    const Date now = local(2026, 3, 10, 14, 25, 37);
    CustomRangeModel model(now);
    RangeCalendarModel& calendar = model.calendar();
    EXPECT_FALSE(calendar.canStep(1));
    EXPECT_TRUE(calendar.canStep(-1));
    // canStep() counts months from the one shown: 24 back from March 2026 is March 2024, which
    // holds the limit on the 8th; 25 back is February 2024, where no day can be picked.
    EXPECT_TRUE(calendar.canStep(-24));
    EXPECT_FALSE(calendar.canStep(-25));
    calendar.step(-2);
    EXPECT_EQ(plain(RangeDays::monthTitle(calendar.shown())), "January 2026");
    // The keyboard's day lands on one that can be picked.
    EXPECT_TRUE(calendar.isSelectable(calendar.focused()));
    // From January 2026 two single steps return to March 2026, the month of now, and the way
    // forward is shut again.
    calendar.step(1);
    calendar.step(1);
    EXPECT_FALSE(calendar.canStep(1));
    // The month holding the moment 732 days back is the last.
    for (int i = 0; i < 24; ++i) calendar.step(-1);
    EXPECT_EQ(plain(RangeDays::monthTitle(calendar.shown())), "March 2024");
    EXPECT_FALSE(calendar.canStep(-1));
    EXPECT_TRUE(calendar.isSelectable(calendar.focused()));
}

// ---- the locale's weeks --------------------------------------------------------

struct WeekCase {
    const char* locale;
    // Counted from 1 for Sunday, so 2 is Monday and 7 is Saturday.
    int firstWeekday;
    // A nullptr leaves the letter unchecked; that the seven symbols are not empty is still tested.
    const char* firstSymbol;
    Ymd gridStart;  // of March 2026, which begins on a Sunday
};

TEST(RangeCalendar, WeeksBeginOnTheLocalesFirstWeekday) {
    const WeekCase cases[] = {
        {"en_US", 1, "S", {2026, 3, 1}},
        {"de_DE", 2, "M", {2026, 2, 23}},
        {"fr_FR", 2, "L", {2026, 2, 23}},
        {"en_GB", 2, "M", {2026, 2, 23}},
        {"ar_EG", 7, nullptr, {2026, 2, 28}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // Berlin is pinned because its clocks change within the six weeks shown, which a UTC grid
        // could not test.
        test::PinnedLocale pinned(c.locale, "Europe/Berlin");
        EXPECT_EQ(RangeDays::firstWeekday(), c.firstWeekday);
        const QStringList symbols = RangeDays::weekdaySymbols();
        ASSERT_EQ(symbols.size(), 7);
        if (c.firstSymbol) {
            EXPECT_EQ(symbols.front().toStdString(), c.firstSymbol);
        }
        for (const QString& symbol : symbols) EXPECT_FALSE(symbol.isEmpty());

        // The date is made after the pin, so 20 March is a day of Berlin. The month shown is
        // March, and its grid reaches back to the locale's first weekday: Sunday the 1st itself
        // for en_US, Monday 23 February for de_DE, Saturday 28 February for ar_EG.
        CustomRangeModel model(local(2026, 3, 20, 9));
        const auto weeks = model.calendar().weeks();
        // Six rows whatever the month's length, and the loops of the widget tests below count on
        // it. The sizes and the first cell are asserted rather than expected because the next
        // lines index and dereference them.
        ASSERT_EQ(weeks.size(), 6u);
        ASSERT_TRUE(weeks[0][0]);
        EXPECT_EQ(*weeks[0][0], local(c.gridStart.year, c.gridStart.month, c.gridStart.day));
        // Every cell is a midnight, a day after the one before it, across the
        // night the clocks go forward (29 March).
        std::optional<Date> previous;
        for (const auto& row : weeks)
            for (const auto& day : row) {
                ASSERT_TRUE(day);
                EXPECT_EQ(startOfDay(*day), *day);
                if (previous) {
                    // 26 hours after a midnight falls on the next day whether the day had 23, 24
                    // or 25 hours: at 03:00, 02:00 or 01:00. Adding 24 hours would land at 23:00
                    // of the same day when the clocks go back.
                    EXPECT_EQ(startOfDay(previous->adding(26 * 3600)), *day);
                }
                previous = day;
            }
    }
}

TEST(RangeCalendar, TimeFieldsFollowTheLocalesClock) {
    // The second value is a Qt time format, where AP marks a 12-hour clock. The cases differ in
    // more than 12 or 24 hours: the hours keyword in the locale name overrides the American habit,
    // Japanese drops the leading zero, and Korean puts the day half before the hour.
    const std::pair<const char*, const char*> cases[] = {
        {"en_US", "h:mm AP"}, {"en_US@hours=h23", "HH:mm"}, {"de_DE", "HH:mm"}, {"ja_JP", "H:mm"}, {"ko_KR", "AP h:mm"}};
    for (const auto& [locale, format] : cases) {
        SCOPED_TRACE(locale);
        test::PinnedLocale pinned(locale, "UTC");
        EXPECT_EQ(RangeDays::timeFieldFormat().toStdString(), format);
    }
}

// ---- picking -------------------------------------------------------------------

TEST(RangeCalendar, PicksTheFirstAndLastDayInEitherOrder) {
    test::PinnedLocale pinned(test::english24, "UTC");
    CustomRangeModel model(local(2026, 3, 10, 14, 25, 37));
    // Priming leaves a finished range, so the hint asks for a first day and the next pick starts
    // afresh instead of completing the primed span.
    model.prime({local(2026, 3, 9, 14, 25, 37), local(2026, 3, 10, 14, 25, 37)});
    RangeCalendarModel& calendar = model.calendar();
    EXPECT_EQ(calendar.hint().toStdString(), "Click the first day, then the last.");

    // The first pick sets both ends to that day and widens the times from the primed 14:25 to the
    // whole day, 00:00 to 23:59. The range is usable at once, before a second click.
    ASSERT_TRUE(model.pick(local(2026, 3, 6)));
    EXPECT_EQ(calendar.first(), local(2026, 3, 6));
    EXPECT_EQ(calendar.last(), local(2026, 3, 6));
    EXPECT_EQ(model.from(), (HourMinute{0, 0}));
    EXPECT_EQ(model.to(), (HourMinute{23, 59}));
    EXPECT_EQ(calendar.hint().toStdString(), "Click the last day.");
    // Hovering an earlier day highlights back to it; leaving the grid shrinks it.
    calendar.setHovered(local(2026, 3, 2));
    EXPECT_EQ(calendar.highlight(), std::pair(local(2026, 3, 2), local(2026, 3, 6)));
    // The 4th lies between the hovered 2nd and the picked 6th, so it is in the band without being
    // one of its ends.
    EXPECT_TRUE(calendar.cell(local(2026, 3, 4), 3).inRange);
    EXPECT_FALSE(calendar.cell(local(2026, 3, 4), 3).endpoint);
    calendar.setHovered(std::nullopt);
    EXPECT_EQ(calendar.highlight(), std::pair(local(2026, 3, 6), local(2026, 3, 6)));

    // The second click, earlier, becomes the first day.
    ASSERT_TRUE(model.pick(local(2026, 3, 2)));
    EXPECT_EQ(calendar.first(), local(2026, 3, 2));
    EXPECT_EQ(calendar.last(), local(2026, 3, 6));
    // start() holds a day only while a pick is half done. It must be empty again here, or the next
    // click would be taken for another second one.
    EXPECT_FALSE(calendar.start());
    // The end is the midnight after the last day, since 23:59 stands for the whole day: from the
    // 2nd to the start of the 7th is 5 days.
    EXPECT_EQ(model.range(), (DateInterval{local(2026, 3, 2), local(2026, 3, 7)}));
    EXPECT_EQ(plain(model.lengthText()), "5 days");

    // Later first, then earlier: the same range.
    model.pick(local(2026, 3, 2));
    model.pick(local(2026, 3, 6));
    EXPECT_EQ(model.range(), (DateInterval{local(2026, 3, 2), local(2026, 3, 7)}));

    // A day of the previous month shown in the grid turns to that month.
    model.pick(local(2026, 2, 28));
    EXPECT_EQ(plain(RangeDays::monthTitle(calendar.shown())), "February 2026");
    // One picked day is both ends of the band, so both sides are rounded.
    const auto cell = calendar.cell(local(2026, 2, 28), 6);
    EXPECT_TRUE(cell.endpoint);
    EXPECT_EQ(cell.ink, RangeCalendarModel::Ink::onAccent);
    EXPECT_EQ(cell.leftRadius, 8);
    EXPECT_EQ(cell.rightRadius, 8);
}

// Radii depend on the range and on the column: a side is rounded at an end of the range and at the
// outer edge of a row, so a band running over several weeks looks closed in each row. Column 0
// rounds on the left and column 6 on the right.
TEST(RangeCalendar, CellsRoundTheBandAtRowAndRangeEndsAndInkByKind) {
    test::PinnedLocale pinned(test::english24, "UTC");
    CustomRangeModel model(local(2026, 3, 10, 14));
    // The end is exclusive: midnight at the start of the 12th makes the 11th the last day.
    model.prime({local(2026, 3, 3), local(2026, 3, 12)});  // Tue 3 to Wed 11
    const RangeCalendarModel& calendar = model.calendar();
    struct CellCase {
        Ymd day;
        int column;
        bool inRange;
        double left, right;
        RangeCalendarModel::Ink ink;
    };
    using Ink = RangeCalendarModel::Ink;
    const CellCase cases[] = {
        {{2026, 3, 3}, 2, true, 8, 0, Ink::onAccent},    // the first day
        {{2026, 3, 7}, 6, true, 0, 8, Ink::primary},     // Saturday ends its row
        {{2026, 3, 8}, 0, true, 8, 0, Ink::primary},     // Sunday starts the next
        {{2026, 3, 10}, 2, true, 0, 0, Ink::accent},     // today
        {{2026, 3, 11}, 3, true, 0, 8, Ink::quaternary}, // the last day lies in the future
        {{2026, 2, 28}, 6, false, 0, 8, Ink::tertiary},  // the previous month
        {{2026, 3, 20}, 5, false, 0, 0, Ink::quaternary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.day.month) + "/" + std::to_string(c.day.day));
        // The column is handed in with the day. 28 February is given column 6 and rounds on the
        // right although it lies outside the range.
        const auto cell = calendar.cell(local(c.day.year, c.day.month, c.day.day), c.column);
        EXPECT_EQ(cell.inRange, c.inRange);
        EXPECT_EQ(cell.leftRadius, c.left);
        EXPECT_EQ(cell.rightRadius, c.right);
        // Ink is compared for days that are not ends of the range. An end is drawn on the accent
        // colour, which the picking test above checks.
        if (cell.endpoint) continue;
        EXPECT_EQ(cell.ink, c.ink);
    }
    // Of today and yesterday, both inside the band, only today is set in semibold.
    EXPECT_EQ(calendar.cell(local(2026, 3, 10), 2).semibold, true);
    EXPECT_EQ(calendar.cell(local(2026, 3, 9), 1).semibold, false);
}

// moveFocus() takes a number of days and returns false, leaving the focus where it was, when the
// target cannot be picked. The steps build on each other: from the 2nd to the 9th, refused at the
// 16th, on to the 10th, refused at the 11th, then 14 back to 24 February.
TEST(RangeCalendar, TheKeyboardMovesOverPickableDaysAndTurnsTheMonth) {
    test::PinnedLocale pinned(test::english24, "UTC");
    CustomRangeModel model(local(2026, 3, 10, 14));
    RangeCalendarModel& calendar = model.calendar();
    // Midnight to midnight is one day, so the 2nd is both first and last, and the focus starts
    // there.
    model.prime({local(2026, 3, 2), local(2026, 3, 3)});
    EXPECT_EQ(calendar.focused(), local(2026, 3, 2));
    EXPECT_TRUE(calendar.moveFocus(7));
    EXPECT_EQ(calendar.focused(), local(2026, 3, 9));
    EXPECT_FALSE(calendar.moveFocus(7));  // the 16th lies in the future
    EXPECT_TRUE(calendar.moveFocus(1));
    EXPECT_FALSE(calendar.moveFocus(1));
    EXPECT_TRUE(calendar.moveFocus(-14));
    EXPECT_EQ(calendar.focused(), local(2026, 2, 24));
    EXPECT_EQ(plain(RangeDays::monthTitle(calendar.shown())), "February 2026");
    // While a pick is half done the keyboard's day acts as the pointer.
    model.pick(calendar.focused());
    // No pointer event is sent: moving the focus from the 24th to the 26th stretches the highlight
    // as hovering would.
    calendar.moveFocus(2);
    EXPECT_EQ(calendar.highlight(), std::pair(local(2026, 2, 24), local(2026, 2, 26)));
    // 732 days back it stops on the last day that can be picked.
    model.prime({local(2024, 3, 9), local(2024, 3, 10)});
    // With now at 14:00 on 10 March 2026 the limit falls on 8 March 2024 at 14:00, so one step
    // back from the 9th still works and the second is refused.
    EXPECT_TRUE(calendar.moveFocus(-1));
    EXPECT_EQ(calendar.focused(), local(2024, 3, 8));
    EXPECT_FALSE(calendar.moveFocus(-1));
}

// ---- the range -----------------------------------------------------------------

struct RangeCase {
    const char* name;
    // The zone is part of the case, as the same days and times last 23, 24 or 25 hours depending
    // on its clock changes.
    const char* zone;
    Ymd first, last;
    HourMinute from, to;
    // The expected ends in the zone's wall clock: year, month, day, hour, minute.
    int start[5];
    int end[5];
    // The text shows at most two units and drops the rest: 28 February 12:00 to 1 March 12:05 is 2
    // days and 5 minutes, but with no hours between them the minutes are left out.
    const char* length;  // nullptr: no range
};

TEST(CustomRange, JoinsDaysAndTimesAcrossDaylightSavingYearEndsAndLeapDays) {
    const RangeCase cases[] = {
        {"one whole day", "UTC", {2026, 3, 4}, {2026, 3, 4}, {0, 0}, {23, 59}, {2026, 3, 4, 0, 0}, {2026, 3, 5, 0, 0},
         "1 day"},
        {"23:58 is not the whole day", "UTC", {2026, 3, 4}, {2026, 3, 4}, {0, 0}, {23, 58}, {2026, 3, 4, 0, 0},
         {2026, 3, 4, 23, 58}, "23 hours, 58 minutes"},
        {"the day the clocks go forward is 23 hours", "Europe/Berlin", {2026, 3, 29}, {2026, 3, 29}, {0, 0},
         {23, 59}, {2026, 3, 29, 0, 0}, {2026, 3, 30, 0, 0}, "23 hours"},
        {"the day the clocks go back is 25 hours", "Europe/Berlin", {2026, 10, 25}, {2026, 10, 25}, {0, 0}, {23, 59},
         {2026, 10, 25, 0, 0}, {2026, 10, 26, 0, 0}, "1 day, 1 hour"},
        {"a time the clocks skip becomes the next that exists", "Europe/Berlin", {2026, 3, 29}, {2026, 3, 29},
         {2, 30}, {23, 59}, {2026, 3, 29, 3, 0}, {2026, 3, 30, 0, 0}, "21 hours"},
        {"across the year's end", "UTC", {2026, 12, 30}, {2027, 1, 2}, {18, 0}, {6, 30}, {2026, 12, 30, 18, 0},
         {2027, 1, 2, 6, 30}, "2 days, 12 hours"},
        {"a leap day", "UTC", {2028, 2, 29}, {2028, 2, 29}, {0, 0}, {23, 59}, {2028, 2, 29, 0, 0}, {2028, 3, 1, 0, 0},
         "1 day"},
        {"over a leap day", "UTC", {2028, 2, 28}, {2028, 3, 1}, {12, 0}, {12, 5}, {2028, 2, 28, 12, 0},
         {2028, 3, 1, 12, 5}, "2 days"},
        {"the same minute on one day", "UTC", {2026, 3, 4}, {2026, 3, 4}, {9, 30}, {9, 30}, {}, {}, nullptr},
        {"the end before the start", "UTC", {2026, 3, 4}, {2026, 3, 4}, {9, 30}, {8, 0}, {}, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PinnedLocale pinned(test::english24, c.zone);
        // Now lies after the cases' days, so none of the ends is cut to it.
        CustomRangeModel model(local(2029, 1, 1));
        // setDays() is used because pick() would refuse most of these days: 732 days before 1
        // January 2029 is 31 December 2026, and several cases lie earlier. The limit governs
        // picking, not the joining of days and times.
        model.calendar().setDays(local(c.first.year, c.first.month, c.first.day),
                                 local(c.last.year, c.last.month, c.last.day));
        model.setFrom(c.from);
        model.setTo(c.to);
        const auto range = model.range();
        // An empty span counts as no span: from 09:30 to 09:30 gives nothing, just as 09:30 to
        // 08:00 does, and both get the same text.
        if (!c.length) {
            EXPECT_FALSE(range);
            EXPECT_EQ(plain(model.lengthText()), "Ends before it starts");
            continue;
        }
        ASSERT_TRUE(range);
        EXPECT_EQ(range->start, local(c.start[0], c.start[1], c.start[2], c.start[3], c.start[4]));
        EXPECT_EQ(range->end, local(c.end[0], c.end[1], c.end[2], c.end[3], c.end[4]));
        EXPECT_EQ(plain(model.lengthText()), c.length);
    }
}

// At 03:00 summer time the clocks return to 02:00, so 02:30 comes at 00:30 UTC and again at 01:30
// UTC, an hour later. Taking the first of them gives one fixed answer for an ambiguous time.
TEST(CustomRange, ATimeTheClocksPassTwiceIsTheFirstOfTheTwo) {
    test::PinnedLocale pinned(test::english24, "Europe/Berlin");
    // 02:30 on 25 October 2026 comes first in summer time, at 00:30 UTC.
    EXPECT_EQ(RangeDays::joinDayAndTime(local(2026, 10, 25), {2, 30}).unixSeconds(),
              Date::fromUnix(1792888200).unixSeconds());
}

TEST(CustomRange, EndsAreCutToNowAndAFutureStartHasNoRange) {
    test::PinnedLocale pinned(test::english24, "UTC");
    const Date now = local(2026, 3, 10, 14, 25, 37);
    CustomRangeModel model(now);
    // Picking today asks for the whole day, but its end would be the coming midnight. The range
    // stops at now instead, seconds included, while the length text leaves out the 37 seconds.
    model.pick(local(2026, 3, 10));
    EXPECT_EQ(model.range(), (DateInterval{local(2026, 3, 10), now}));
    EXPECT_EQ(plain(model.lengthText()), "14 hours, 25 minutes");
    // 15:00 is later than now, 14:25:37. With the end cut to now the start would lie behind it, so
    // there is no range, even though the fields read 15:00 to 23:59.
    model.setFrom({15, 0});
    EXPECT_FALSE(model.range());
    EXPECT_EQ(plain(model.lengthText()), "Ends before it starts");
}

struct PrimeCase {
    const char* name;
    // Held as an int because -1 is no TimeScale; the cast back is made only for values that are
    // not negative.
    int scale;  // -1: a custom range; else a TimeScale stepped back `steps` times
    int steps;
    Ymd first, last;
    HourMinute from, to;
    // The year is written only when it is not the year of now: "Mon, Mar 9" in 2026, but "Wed, Jan
    // 1, 2025".
    const char* firstText;
    const char* lastText;
};

// Opening the popover takes the span shown; "Show" without changes shows it again.
TEST(CustomRange, PrimesFromTheSpanShownAndShowReproducesIt) {
    test::PinnedLocale pinned(test::english24, "UTC");
    const Date now = local(2026, 3, 10, 14, 25, 37);
    const PrimeCase cases[] = {
        {"the last 24 hours", static_cast<int>(TimeScale::day), 0, {2026, 3, 9}, {2026, 3, 10}, {14, 25}, {14, 25},
         "Mon, Mar 9", "Tue, Mar 10"},
        {"yesterday", static_cast<int>(TimeScale::day), 1, {2026, 3, 9}, {2026, 3, 9}, {0, 0}, {23, 59}, "Mon, Mar 9",
         "Mon, Mar 9"},
        {"last month", static_cast<int>(TimeScale::month), 1, {2026, 2, 1}, {2026, 2, 28}, {0, 0}, {23, 59},
         "Sun, Feb 1", "Sat, Feb 28"},
        {"last year", static_cast<int>(TimeScale::year), 1, {2025, 1, 1}, {2025, 12, 31}, {0, 0}, {23, 59},
         "Wed, Jan 1, 2025", "Wed, Dec 31, 2025"},
        {"a custom range", -1, 0, {2026, 3, 2}, {2026, 3, 4}, {8, 15}, {17, 40}, "Mon, Mar 2", "Wed, Mar 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<ManualClock>(1000.0, now);
        DashboardModel::Environment environment;
        environment.clock = clock;
        DashboardModel dashboard(DashboardPage::cpu, environment);
        if (c.scale < 0) {
            dashboard.showRange(local(2026, 3, 2, 8, 15, 20), local(2026, 3, 4, 17, 40));
        } else {
            dashboard.jump(static_cast<TimeScale>(c.scale));
            for (int i = 0; i < c.steps; ++i) dashboard.stepBack();
        }
        // Read before the view applies anything, since applying replaces the span the dashboard
        // shows.
        const DateInterval shown = dashboard.shownRange();
        // The view takes the shown span while it is being built; nothing here primes it. A span
        // that ends at a midnight comes in as 23:59 of the day before, so yesterday is the 9th
        // from 00:00 to 23:59.
        CustomRangeView view(dashboard);
        const CustomRangeModel& model = view.model();
        EXPECT_EQ(model.calendar().first(), local(c.first.year, c.first.month, c.first.day));
        EXPECT_EQ(model.calendar().last(), local(c.last.year, c.last.month, c.last.day));
        EXPECT_EQ(model.from(), c.from);
        EXPECT_EQ(model.to(), c.to);
        EXPECT_EQ(plain(view.firstDayLabel()->text()), c.firstText);
        EXPECT_EQ(plain(view.lastDayLabel()->text()), c.lastText);
        EXPECT_EQ(view.fromEdit()->time(), QTime(c.from.hour, c.from.minute));
        EXPECT_EQ(view.toEdit()->time(), QTime(c.to.hour, c.to.minute));
        ASSERT_TRUE(view.showButton()->isEnabled());
        ASSERT_TRUE(view.applyRange());
        ASSERT_TRUE(dashboard.custom());
        // Seconds are dropped; everything else comes back.
        const double dropped = std::fmod(shown.start.unixSeconds(), 60.0);
        EXPECT_EQ(dashboard.custom()->start, shown.start.adding(-dropped));
        // An end on a midnight returns exactly, because 23:59 is read as the next midnight. The
        // end of the last 24 hours loses its 37 seconds, hence the tolerance of a minute.
        EXPECT_NEAR(dashboard.custom()->end.unixSeconds(), shown.end.unixSeconds(), 60);
        // Stepping back and a custom range are two ways to leave the present, and the custom one
        // takes over from the other.
        EXPECT_FALSE(dashboard.anchor());
    }
}

// ---- the widgets ---------------------------------------------------------------

// Collects Qt's messages while a widget test runs.
std::vector<std::string>* collected = nullptr;

// Gives each widget test a dashboard showing the last 24 hours, 9 March 14:25:37 to 10 March
// 14:25:37, and fails the test if Qt printed a message that is not expected of the platform.
struct ViewFixture : ::testing::Test {
    // Declared ahead of the clock because members are initialised in order, and the clock's
    // starting date is made with local(), which needs the zone in place.
    test::PinnedLocale pinned{test::english24, "UTC"};
    std::vector<std::string> messages;
    QtMessageHandler previous = nullptr;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, local(2026, 3, 10, 14, 25, 37));
    std::unique_ptr<DashboardModel> dashboard;

    void SetUp() override {
        DashboardModel::Environment environment;
        environment.clock = clock;
        dashboard = std::make_unique<DashboardModel>(DashboardPage::cpu, environment);
        dashboard->jump(TimeScale::day);
        // Set before the handler goes in: a message arriving earlier would be written through a
        // null pointer.
        collected = &messages;
        // Qt takes a plain function pointer here, so the lambda cannot capture the fixture and
        // reaches its vector through the global. The earlier handler is kept for TearDown().
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            collected->push_back(text.toStdString());
        });
    }
    void TearDown() override {
        // The handler goes first and the pointer after it, so that no message can meet a null
        // pointer in between.
        qInstallMessageHandler(previous);
        collected = nullptr;
        // The offscreen platform says it cannot raise, grab or pass size
        // hints on for a popup; nothing else may warn.
        for (const std::string& message : messages)
            EXPECT_NE(message.find("This plugin does not support"), std::string::npos) << message;
    }
};

TEST_F(ViewFixture, ClicksAndKeysPickDaysAndShowSetsTheCustomSpan) {
    CustomRangeView view(*dashboard);
    view.show();
    RangeCalendar* calendar = view.calendar();
    // A click on the 2nd of March, found where the grid draws it.
    const auto weeks = view.model().calendar().weeks();
    QPoint second;
    for (int w = 0; w < 6; ++w)
        for (int i = 0; i < 7; ++i)
            if (weeks[w][i] == local(2026, 3, 2)) second = calendar->cellRect(w, i).center();
    ASSERT_EQ(calendar->dayAt(second), local(2026, 3, 2));
    // The calendar picks on the release, so this one event is a whole click and no press is needed
    // before it.
    QMouseEvent press(QEvent::MouseButtonRelease, second, calendar->mapToGlobal(second), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(calendar, &press);
    EXPECT_EQ(view.fromEdit()->time(), QTime(0, 0));
    EXPECT_EQ(view.toEdit()->time(), QTime(23, 59));
    // Two days on with the keyboard, then Space completes the range.
    for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Space}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(calendar, &event);
    }
    // The click took the 2nd, the two arrows moved on to the 4th, and Space picked it: 2, 3 and 4
    // March.
    EXPECT_EQ(plain(view.lengthLabel()->text()), "3 days");
    // An end time before the start leaves nothing to show.
    view.model().pick(local(2026, 3, 4));
    // The same day twice: the first pick begins a range and the second completes it as a single
    // day.
    view.model().pick(local(2026, 3, 4));
    view.model().setFrom({10, 0});
    view.model().setTo({9, 0});
    // The model was changed directly, not through the widgets, so the view has to be told to read
    // it again. Editing a time field further down needs no such call.
    view.refresh();
    EXPECT_FALSE(view.showButton()->isEnabled());
    // With no range, applying reports false and leaves the dashboard as it was.
    EXPECT_FALSE(view.applyRange());
    EXPECT_FALSE(dashboard->custom());
    view.toEdit()->setTime(QTime(12, 30));
    EXPECT_TRUE(view.showButton()->isEnabled());
    view.showButton()->click();
    EXPECT_EQ(dashboard->custom(), (DateInterval{local(2026, 3, 4, 10), local(2026, 3, 4, 12, 30)}));
    EXPECT_EQ(dashboard->spanTitle().isEmpty(), false);
}

// The popover counts its days in the zone it opened in: a change of zone
// while it is open (the machine carried across, the zone set anew) neither
// moves its days nor mixes them with the new zone's day starts.
TEST_F(ViewFixture, AChangeOfZoneWhileOpenKeepsTheDaysOfTheZoneItOpenedIn) {
    CustomRangeView view(*dashboard);
    view.show();
    // Wanted in the zone it opened in, before the zone changes.
    const DateInterval shown{local(2026, 3, 9, 14, 25), local(2026, 3, 10, 14, 25)};
    const DateInterval fourth{local(2026, 3, 4), local(2026, 3, 5)};

    // Tokyo is nine hours ahead of UTC, so its 4 March starts at 15:00 UTC on the 3rd. Day starts
    // taken in the new zone would match none of the days the view holds.
    test::PinnedLocale tokyo{test::english24, "Asia/Tokyo"};
    view.refresh();
    const RangeCalendarModel& calendar = view.model().calendar();
    // The band's ends stand on the grid, on the 9th and the 10th.
    const auto endpoints = [&] {
        // Collects day numbers rather than dates, because local() would now build dates in Tokyo.
        std::vector<int> numbers;
        const auto weeks = calendar.weeks();
        for (int w = 0; w < 6; ++w)
            for (int i = 0; i < 7; ++i)
                if (weeks[w][i] && calendar.cell(*weeks[w][i], i).endpoint)
                    numbers.push_back(calendar.cell(*weeks[w][i], i).number);
        return numbers;
    };
    EXPECT_EQ(endpoints(), (std::vector<int>{9, 10}));
    EXPECT_EQ(plain(view.firstDayLabel()->text()), "Mon, Mar 9");
    EXPECT_EQ(plain(view.lastDayLabel()->text()), "Tue, Mar 10");
    EXPECT_EQ(plain(view.lengthLabel()->text()), "1 day");
    EXPECT_EQ(view.model().range(), shown);

    // A day clicked on the grid is that zone's whole day.
    RangeCalendar* grid = view.calendar();
    // The cell is found by its number for the same reason. The month must be checked too: six rows
    // from 1 March run to 11 April, so a 4 appears twice, and the loop would end on the one in
    // April.
    const auto weeks = calendar.weeks();
    QPoint at;
    for (int w = 0; w < 6; ++w)
        for (int i = 0; i < 7; ++i)
            if (weeks[w][i] && calendar.cell(*weeks[w][i], i).inShownMonth &&
                calendar.cell(*weeks[w][i], i).number == 4)
                at = grid->cellRect(w, i).center();
    // A null point means that no cell matched, and a click there would test nothing.
    ASSERT_FALSE(at.isNull());
    // The first click begins a range on the 4th and the second closes it on the same day.
    for (int click = 0; click < 2; ++click) {
        QMouseEvent release(QEvent::MouseButtonRelease, at, grid->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(grid, &release);
    }
    EXPECT_EQ(endpoints(), (std::vector<int>{4}));
    EXPECT_EQ(plain(view.firstDayLabel()->text()), "Wed, Mar 4");
    ASSERT_TRUE(view.applyRange());
    EXPECT_EQ(dashboard->custom(), fourth);
}

// The arrows move from day to day and a screen reader speaks each day moved
// to: its date and its place in the range (the day span shown: the 9th to
// the 10th of March).
TEST_F(ViewFixture, EachDayTheArrowsMoveToIsSpokenWithItsPlaceInTheRange) {
    // Made before the view, so that it is listening when the first focus change is announced.
    test::AccessibilityRecorder recorder;
    CustomRangeView view(*dashboard);
    view.show();
    view.activateWindow();
    // A widget gets the keyboard focus only in the active window, and activation arrives through
    // the event loop, so it is waited for.
    ASSERT_TRUE(test::waitUntil([&view] { return QApplication::activeWindow() == &view; }));
    RangeCalendar* calendar = view.calendar();
    calendar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(calendar->hasFocus());
    QApplication::processEvents();
    // What the reader speaks: the element it was last told has the focus.
    const auto spoken = [&]() -> QString {
        const auto& all = recorder.announcements();
        // Searched from the newest back. An item of 0 or more names a child of the widget, here a
        // day of the grid; otherwise the widget itself has the focus.
        for (auto seen = all.rbegin(); seen != all.rend(); ++seen) {
            if (seen->type != QAccessible::Focus) continue;
            QAccessibleInterface* element = test::elementOf(seen->object);
            if (seen->item >= 0 && element) element = element->child(seen->item);
            return element ? element->text(QAccessible::Name) : QString();
        }
        return {};
    };
    EXPECT_EQ(spoken(), "Tue, Mar 10, range end, today");
    const struct {
        int key;
        const char* said;
    } steps[] = {
        {Qt::Key_Left, "Mon, Mar 9, range start"},
        {Qt::Key_Left, "Sun, Mar 8"},
        {Qt::Key_Up, "Sun, Mar 1"},
        {Qt::Key_Right, "Mon, Mar 2"},
        {Qt::Key_Down, "Mon, Mar 9, range start"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.said);
        QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier);
        QApplication::sendEvent(calendar, &press);
        EXPECT_EQ(spoken(), step.said);
    }
    // Space on the 9th begins a range, said at once; Left carries its other
    // end to the 8th.
    recorder.clear();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(calendar, &space);
    EXPECT_EQ(spoken(), "Mon, Mar 9, the whole range");
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // The pick is half done with the 9th as its fixed end, so the focused 8th becomes the start of
    // the range that would result.
    QApplication::sendEvent(calendar, &left);
    EXPECT_EQ(spoken(), "Sun, Mar 8, range start");
}

TEST_F(ViewFixture, EveryControlHasAnAccessibleName) {
    CustomRangeView view(*dashboard);
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        // Labels are text themselves and need no further name.
        if (qobject_cast<QLabel*>(widget) || !widget->isWidgetType()) continue;
        // The parts Qt builds inside a time field, such as its line edit, are left out; the field
        // around them must carry the name.
        if (widget->parentWidget() && qobject_cast<QTimeEdit*>(widget->parentWidget())) continue;
        SCOPED_TRACE(widget->metaObject()->className());
        EXPECT_FALSE(widget->accessibleName().isEmpty());
    }
    EXPECT_EQ(view.calendar()->focusPolicy(), Qt::StrongFocus);
    // The month button stays out of the Tab order, while the grid takes the focus both by Tab and
    // by click.
    EXPECT_EQ(view.calendar()->earlierButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(view.calendar()->laterButton()->isEnabled());
    EXPECT_TRUE(view.calendar()->earlierButton()->isEnabled());
}

TEST_F(ViewFixture, TheMenuOpensANewPopoverEachTimeAndEscapeClosesIt) {
    SpanMenu menu(*dashboard);
    menu.show();
    QAction* custom = menu.items()->findChild<QAction*>(QStringLiteral("customRange"));
    ASSERT_NE(custom, nullptr);
    EXPECT_TRUE(custom->isEnabled());

    menu.openCustomRange();
    auto* popover = menu.findChild<CustomRangePopover*>();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    // An edit that is never shown is dropped with the popover.
    popover->view()->model().pick(local(2026, 3, 1));
    // A QPointer turns null when its object is destroyed, which is how the deletion is observed
    // without touching freed memory.
    QPointer<CustomRangePopover> first = popover;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(popover, &escape);
    // Closing deletes the popover by a deferred delete, which waits for the event loop. None runs
    // in this test, so the posted deletions are carried out by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(dashboard->isAtPresent());

    // The next one starts again from the span shown.
    menu.openCustomRange();
    popover = menu.findChild<CustomRangePopover*>();
    ASSERT_NE(popover, nullptr);
    // The 9th comes from the dashboard's span; the 1st picked in the dropped popover has left no
    // trace.
    EXPECT_EQ(popover->view()->model().calendar().first(), local(2026, 3, 9));
    // Return presses "Show", which closes it.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(popover, &enter);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(menu.findChild<CustomRangePopover*>(), nullptr);
    // The last 24 hours as the fields hold them, with the 37 seconds gone from both ends.
    EXPECT_EQ(dashboard->custom(), (DateInterval{local(2026, 3, 9, 14, 25), local(2026, 3, 10, 14, 25)}));

    // Ctrl+W closes it as it closes every window, and shows nothing.
    menu.openCustomRange();
    QPointer<CustomRangePopover> third = menu.findChild<CustomRangePopover*>();
    ASSERT_FALSE(third.isNull());
    third->view()->model().pick(local(2026, 3, 2));
    QKeyEvent close(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(third, &close);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(third.isNull());
    // Still the range set by Return: the 2nd picked in the third popover was dropped with it.
    EXPECT_EQ(dashboard->custom(), (DateInterval{local(2026, 3, 9, 14, 25), local(2026, 3, 10, 14, 25)}));
}

TEST_F(ViewFixture, NoCustomRangeItemForAMachineThatCannotLookBack) {
    // Any id is answered with a default WatchedMacInfo, so the random id below counts as a watched
    // machine, one that offers no look back.
    dashboard->environment().watched = [](const QUuid&) { return std::optional<WatchedMacInfo>(WatchedMacInfo{}); };
    dashboard->setRemote(QUuid::createUuid());
    SpanMenu menu(*dashboard);
    menu.rebuild();
    EXPECT_EQ(menu.items()->findChild<QAction*>(QStringLiteral("customRange")), nullptr);
    // The absent menu item is not the only guard: asking for the popover directly opens nothing
    // either.
    menu.openCustomRange();
    EXPECT_EQ(menu.findChild<CustomRangePopover*>(), nullptr);
}

} // namespace
} // namespace tavrick
