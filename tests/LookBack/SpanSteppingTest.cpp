/*
 * Drives a DashboardModel through steps in time and checks the span it shows, first through the
 * model alone, then through the buttons and shortcuts of a SpanStepper. Each test pins a locale
 * and zone, hands the model a ManualClock set to a chosen now, picks a scale or a range and then
 * steps. Expected spans are written out as calendar dates, so they do not lean on the arithmetic
 * under test. The last two tests also record what a screen reader is told, and in which order.
 */
#include "Dashboard/DashboardModel.h"
#include "Dashboard/LookBack/LookBackTexts.h"
#include "Dashboard/LookBack/SpanStepper.h"
#include "TestSupport.h"

#include "AccessibilityRecorder.h"
#include "EventLoopWait.h"

#include "../Components/PinnedLocale.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <unicode/calendar.h>

#include <memory>

namespace tavrick {
namespace {

using test::local;

struct Ymdh {
    int year, month, day, hour;
};

struct StepCase {
    const char* name;
    const char* locale;
    const char* zone;
    TimeScale scale;
    Ymdh now;
    int steps;  // negative: Earlier so often; positive: then Later so often
    // Counted from where the steps back ended: 3 back and 1 forward from 31 March shows 29 March.
    int forward;
    Ymdh start;  // the shown span, or year 0 for the present
    // Elapsed hours, not calendar days, so a day that loses an hour to daylight saving has 23.
    double hours;
};

// Steps from the present and checks the span shown after them.
TEST(SpanStepping, StepsAcrossMonthEndsLeapDaysDaylightSavingAndFirstWeekdays) {
    // The clocks in Berlin go from 02:00 to 03:00 on 29 March 2026. With now on Wednesday 1 April,
    // the German week before runs from Monday 23 to Monday 30 March and holds the change, so it
    // has 7 * 24 - 1 = 167 hours. The American one runs from Sunday 22 to Sunday 29 March, ends
    // before the change and keeps its 168. Month rows start on a 31st because February has no such
    // day to land on.
    const StepCase cases[] = {
        {"Earlier from 31 March reaches a whole February", "en_US", "UTC", TimeScale::month, {2026, 3, 31, 12}, 1, 0,
         {2026, 2, 1, 0}, 28 * 24},
        {"…and Later returns to the present while March holds now", "en_US", "UTC", TimeScale::month,
         {2026, 3, 31, 12}, 1, 1, {0, 0, 0, 0}, 0},
        {"A leap February is 29 days", "en_US", "UTC", TimeScale::month, {2024, 3, 31, 23}, 1, 0, {2024, 2, 1, 0},
         29 * 24},
        {"Two months back from a 31st passes February whole", "en_US", "UTC", TimeScale::month, {2026, 3, 31, 0}, 2,
         0, {2026, 1, 1, 0}, 31 * 24},
        {"The leap year before is 366 days", "en_US", "UTC", TimeScale::year, {2025, 2, 28, 9}, 1, 0,
         {2024, 1, 1, 0}, 366 * 24},
        {"The day before a leap day's morrow is the leap day", "en_US", "UTC", TimeScale::day, {2024, 3, 1, 9}, 1, 0,
         {2024, 2, 29, 0}, 24},
        {"The day the clocks went forward is 23 hours", "de_DE", "Europe/Berlin", TimeScale::day, {2026, 3, 30, 10},
         1, 0, {2026, 3, 29, 0}, 23},
        {"The day the clocks went back is 25 hours", "de_DE", "Europe/Berlin", TimeScale::day, {2026, 10, 26, 10}, 1,
         0, {2026, 10, 25, 0}, 25},
        {"Stepping back over the change and forward again lands on midnight", "de_DE", "Europe/Berlin",
         TimeScale::day, {2026, 3, 31, 10}, 3, 1, {2026, 3, 29, 0}, 23},
        {"The hour after the clocks went forward", "de_DE", "Europe/Berlin", TimeScale::hour, {2026, 3, 29, 4}, 1, 0,
         {2026, 3, 29, 3}, 1},
        {"A German week starts on Monday", "de_DE", "Europe/Berlin", TimeScale::week, {2026, 4, 1, 12}, 1, 0,
         {2026, 3, 23, 0}, 7 * 24 - 1},
        {"An American week starts on Sunday", "en_US", "Europe/Berlin", TimeScale::week, {2026, 4, 1, 12}, 1, 0,
         {2026, 3, 22, 0}, 7 * 24},
        {"An American week back over the change is an hour short", "en_US", "Europe/Berlin", TimeScale::week,
         {2026, 4, 6, 12}, 1, 0, {2026, 3, 29, 0}, 7 * 24 - 1},
        {"The week before the year's first week crosses the year's end", "de_DE", "UTC", TimeScale::week,
         {2027, 1, 6, 12}, 1, 0, {2026, 12, 28, 0}, 7 * 24},
        {"Ten-minute slots", "en_US@hours=h23", "UTC", TimeScale::live, {2026, 3, 10, 14}, 2, 0, {2026, 3, 10, 13},
         10.0 / 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pinned before the clock and the model are made, and anew for each row, as the first
        // weekday and the length of a day depend on it.
        test::PinnedLocale pinned(c.locale, c.zone);
        // The 30 at the end puts now just past the full hour. In the live row now is thus in the
        // slot from 14:00, and two steps back lead over 13:50 to 13:40, whose minutes are added to
        // the expected start below.
        auto clock = std::make_shared<ManualClock>(1000.0, local(c.now.year, c.now.month, c.now.day, c.now.hour, 0, 30));
        DashboardModel::Environment environment;
        environment.clock = clock;
        DashboardModel model(DashboardPage::overview, environment);
        model.jump(c.scale);
        for (int i = 0; i < c.steps; ++i) model.stepBack();
        for (int i = 0; i < c.forward; ++i) model.stepForward();
        // A span that would hold now is not shown as a past one: the model is back at the present,
        // with no fixed start or length to compare.
        if (c.start.year == 0) {
            EXPECT_TRUE(model.isAtPresent());
            continue;
        }
        ASSERT_FALSE(model.isAtPresent());
        const DateInterval shown = model.shownRange();
        const Date start = local(c.start.year, c.start.month, c.start.day, c.start.hour,
                                 c.scale == TimeScale::live ? 40 : 0);
        EXPECT_EQ(shown.start, start);
        EXPECT_DOUBLE_EQ(shown.duration(), c.hours * 3600);
    }
}

// A range set by hand moves by its own length, here three days: 5 to 8 March goes back to 2 to 5
// March, and forward to where it was. One more step would give 8 to 11 March, past the clock's 10
// March 12:00.
TEST(SpanStepping, CustomRangesStepByTheirLengthAndLaterNeverPassesNow) {
    test::PinnedLocale pinned(test::english24, "UTC");
    auto clock = std::make_shared<ManualClock>(1000.0, local(2026, 3, 10, 12));
    DashboardModel::Environment environment;
    environment.clock = clock;
    DashboardModel model(DashboardPage::cpu, environment);
    model.showRange(local(2026, 3, 5), local(2026, 3, 8));
    model.stepBack();
    EXPECT_EQ(model.shownRange(), (DateInterval{local(2026, 3, 2), local(2026, 3, 5)}));
    model.stepForward();
    EXPECT_EQ(model.shownRange(), (DateInterval{local(2026, 3, 5), local(2026, 3, 8)}));
    // The next three days would end in the future: back to the present.
    model.stepForward();
    EXPECT_TRUE(model.isAtPresent());
}

// At the present only Earlier can act, so Now and Later are off; one step back turns them on. The
// clicks keep to that order because click() on a disabled button does nothing in Qt.
TEST(SpanStepper, ButtonsFollowTheModelAndTheirTooltipsSayCtrl) {
    test::PinnedLocale pinned(test::english24, "UTC");
    auto clock = std::make_shared<ManualClock>(1000.0, local(2026, 3, 10, 12));
    DashboardModel::Environment environment;
    environment.clock = clock;
    DashboardModel model(DashboardPage::cpu, environment);
    model.jump(TimeScale::week);
    SpanStepper stepper(&model);
    EXPECT_FALSE(stepper.now()->isEnabled());
    EXPECT_FALSE(stepper.later()->isEnabled());
    EXPECT_TRUE(stepper.earlier()->isEnabled());
    EXPECT_EQ(stepper.earlier()->toolTip(), QStringLiteral("The week before (Ctrl+←)"));
    EXPECT_EQ(stepper.now()->toolTip(), QStringLiteral("Back to the present (Ctrl+T)"));
    EXPECT_EQ(stepper.earlier()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Left));
    EXPECT_EQ(stepper.later()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Right));
    EXPECT_EQ(stepper.now()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    for (auto* button : {stepper.earlier(), stepper.now(), stepper.later()})
        EXPECT_FALSE(button->accessibleName().isEmpty());

    stepper.earlier()->click();
    EXPECT_FALSE(model.isAtPresent());
    EXPECT_TRUE(stepper.now()->isEnabled());
    EXPECT_TRUE(stepper.later()->isEnabled());
    stepper.now()->click();
    EXPECT_TRUE(model.isAtPresent());
    EXPECT_EQ(model.scale(), TimeScale::week);

    // A range set by hand is neither a day nor a week, so the tooltips speak of a span. Later is
    // on, since the range ended a week before now.
    model.showRange(local(2026, 3, 1), local(2026, 3, 3));
    EXPECT_EQ(stepper.earlier()->toolTip(), QStringLiteral("The span before (Ctrl+←)"));
    EXPECT_EQ(stepper.later()->toolTip(), QStringLiteral("The span after (Ctrl+→)"));
    EXPECT_TRUE(stepper.later()->isEnabled());

    const std::pair<TimeScale, const char*> scales[] = {
        {TimeScale::live, "The 10 minutes after (Ctrl+→)"}, {TimeScale::hour, "The hour after (Ctrl+→)"},
        {TimeScale::day, "The day after (Ctrl+→)"},         {TimeScale::month, "The month after (Ctrl+→)"},
        {TimeScale::year, "The year after (Ctrl+→)"},
    };
    for (const auto& [scale, text] : scales) EXPECT_EQ(laterToolTip(scale, false), QString::fromUtf8(text));
}

// The span Ctrl+←, Ctrl+→ or Ctrl+T brings is told a screen reader at once
// (the keyboard stays where it was, so nothing else would say it).
TEST(SpanStepper, TheSpanAShortcutBringsIsToldAReader) {
    test::AccessibilityRecorder recorder;
    test::PinnedLocale pinned(test::english24, "UTC");
    auto clock = std::make_shared<ManualClock>(1000.0, local(2026, 3, 10, 12));
    DashboardModel::Environment environment;
    environment.clock = clock;
    DashboardModel model(DashboardPage::cpu, environment);
    model.jump(TimeScale::day);
    SpanStepper stepper(&model);
    stepper.show();
    stepper.activateWindow();
    // Qt delivers a window's shortcuts only while that window is active, so without this wait the
    // keys below could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stepper));
    // Built anew from the whole recording at each call, so its size grows as announcements come
    // in; other events, such as changes of focus, are left out.
    const auto told = [&] {
        QStringList texts;
        for (const auto& seen : recorder.announcements())
            if (seen.type == QAccessible::ObjectShow && seen.role == QAccessible::Notification) texts << seen.name;
        return texts;
    };
    QStringList titles;
    // From 10 March the keys lead to 9 March, 8 March, 9 March and the present.
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Right, Qt::Key_T}) {
        // A shortcut presses its button as a click would, a moment later.
        const qsizetype before = told().size();
        // The count is taken before the key, as the announcement may come only after keyClick has
        // returned; waiting for a larger one pairs each title with its own press.
        QTest::keyClick(&stepper, key, Qt::ControlModifier);
        ASSERT_TRUE(test::waitUntil([&] { return told().size() > before; }));
        titles << model.spanTitle();
    }
    EXPECT_TRUE(model.isAtPresent());
    EXPECT_EQ(titles.size(), 4);
    EXPECT_NE(titles[0], titles[1]);
    // Equal lists mean one announcement for each press, in order, and none besides.
    EXPECT_EQ(told(), titles);
}

// Later or Now pressed from the keyboard at the step that reaches the
// present turns itself off: the keyboard goes to Earlier, the stepper's one
// button that still acts, and a reader hears it land there and then the
// span the press brought.
TEST(SpanStepper, ReachingThePresentLeavesTheKeyboardOnEarlier) {
    test::AccessibilityRecorder recorder;
    test::PinnedLocale pinned(test::english24, "UTC");
    auto clock = std::make_shared<ManualClock>(1000.0, local(2026, 3, 10, 12));
    DashboardModel::Environment environment;
    environment.clock = clock;
    DashboardModel model(DashboardPage::cpu, environment);
    model.jump(TimeScale::day);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* stepper = new SpanStepper(&model, &window);
    // Gives the keyboard somewhere else to go: when a focused widget is disabled, Qt by itself
    // moves the focus to the next one in the chain.
    auto* next = new QPushButton(QStringLiteral("Next"), &window);
    layout->addWidget(stepper);
    layout->addWidget(next);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (QToolButton* pressed : {stepper->later(), stepper->now()}) {
        SCOPED_TRACE(pressed->accessibleName().toStdString());
        stepper->earlier()->click();
        ASSERT_FALSE(model.isAtPresent());
        pressed->setFocus(Qt::TabFocusReason);
        // Cleared after the focus is set, so that the focus put on the pressed button is not heard
        // below.
        recorder.clear();
        QTest::keyClick(pressed, Qt::Key_Space);
        ASSERT_TRUE(model.isAtPresent());
        EXPECT_FALSE(pressed->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), stepper->earlier());
        // Told in this order: where the keyboard is, then the span.
        QStringList heard;
        for (const auto& seen : recorder.announcements()) {
            if (seen.type == QAccessible::Focus && seen.object) {
                heard << QStringLiteral("focus ") + test::elementOf(seen.object)->text(QAccessible::Name);
            }
            if (seen.type == QAccessible::ObjectShow && seen.role == QAccessible::Notification) heard << seen.name;
        }
        // The whole list is compared, so a stop of the focus on Next along the way, or a second
        // notice, fails too.
        EXPECT_EQ(heard, (QStringList{QStringLiteral("focus Earlier"), model.spanTitle()}));
    }
}

} // namespace
} // namespace tavrick
