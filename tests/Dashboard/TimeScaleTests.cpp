#include "Dashboard/DashboardModel.h"
#include "Dashboard/TimeScale.h"
#include "TestSupport.h"

#include "DashboardTestSupport.h"

#include <gtest/gtest.h>

#include <unicode/calendar.h>

#include <cmath>
#include <limits>
#include <memory>

namespace tavrick {
namespace {

using test::local;

// ICU writes thin and narrow spaces around dashes and before day periods.
std::string plain(const QString& text) {
    QString out = text;
    out.replace(QChar(0x2009), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
    return out.toStdString();
}

struct IntervalCase {
    const char* locale;
    const char* zone;
    TimeScale scale;
    int at[5];     // year, month, day, hour, minute
    int start[4];  // year, month, day, hour
    int minute;    // of the start
    double hours;  // length
};

TEST(TimeScale, CalendarIntervalsAcrossDaylightSavingYearEndsAndFirstWeekdays) {
    const IntervalCase cases[] = {
        // Days of 23 and 25 hours where the clocks change.
        {"de_DE", "Europe/Berlin", TimeScale::day, {2026, 3, 29, 12, 0}, {2026, 3, 29, 0}, 0, 23},
        {"de_DE", "Europe/Berlin", TimeScale::day, {2026, 10, 25, 12, 0}, {2026, 10, 25, 0}, 0, 25},
        {"en_US", "America/New_York", TimeScale::day, {2026, 3, 8, 1, 30}, {2026, 3, 8, 0}, 0, 23},
        {"de_DE", "Europe/Berlin", TimeScale::day, {2026, 6, 1, 0, 0}, {2026, 6, 1, 0}, 0, 24},
        // The hour after the clocks went forward.
        {"de_DE", "Europe/Berlin", TimeScale::hour, {2026, 3, 29, 3, 30}, {2026, 3, 29, 3}, 0, 1},
        // Weeks from the locale's first weekday: Monday in Germany, Sunday in the US.
        {"de_DE", "Europe/Berlin", TimeScale::week, {2026, 3, 29, 12, 0}, {2026, 3, 23, 0}, 0, 7 * 24 - 1},
        {"en_US", "Europe/Berlin", TimeScale::week, {2026, 3, 29, 12, 0}, {2026, 3, 29, 0}, 0, 7 * 24 - 1},
        {"en_US", "UTC", TimeScale::week, {2026, 3, 4, 9, 0}, {2026, 3, 1, 0}, 0, 7 * 24},
        {"de_DE", "UTC", TimeScale::week, {2026, 3, 1, 9, 0}, {2026, 2, 23, 0}, 0, 7 * 24},
        // A week and a year across the year's end.
        {"de_DE", "Europe/Berlin", TimeScale::week, {2026, 12, 31, 23, 59}, {2026, 12, 28, 0}, 0, 7 * 24},
        {"en_US", "UTC", TimeScale::week, {2027, 1, 1, 0, 0}, {2026, 12, 27, 0}, 0, 7 * 24},
        {"de_DE", "Europe/Berlin", TimeScale::year, {2026, 12, 31, 23, 59}, {2026, 1, 1, 0}, 0, 365 * 24},
        {"en_US", "UTC", TimeScale::year, {2028, 7, 1, 0, 0}, {2028, 1, 1, 0}, 0, 366 * 24},
        // Months: February, and October with its extra hour.
        {"en_US", "UTC", TimeScale::month, {2026, 2, 15, 8, 0}, {2026, 2, 1, 0}, 0, 28 * 24},
        {"de_DE", "Europe/Berlin", TimeScale::month, {2026, 10, 31, 23, 0}, {2026, 10, 1, 0}, 0, 31 * 24 + 1},
        {"en_US", "UTC", TimeScale::month, {2026, 12, 31, 23, 59}, {2026, 12, 1, 0}, 0, 31 * 24},
        // Ten-minute slots count from UTC: a quarter to the hour off it, they start at :05 local.
        {"en_US", "Asia/Kathmandu", TimeScale::live, {2026, 3, 4, 10, 7}, {2026, 3, 4, 10}, 5, 10.0 / 60},
        {"en_US", "Asia/Kathmandu", TimeScale::hour, {2026, 3, 4, 10, 7}, {2026, 3, 4, 10}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.zone + " " + rawValue(c.scale) + " " + std::to_string(c.at[1]) +
                     "/" + std::to_string(c.at[2]));
        test::CalendarScope scope(c.locale, c.zone);
        const DateInterval found = interval(c.scale, local(c.at[0], c.at[1], c.at[2], c.at[3], c.at[4]));
        EXPECT_EQ(found.start, local(c.start[0], c.start[1], c.start[2], c.start[3], c.minute));
        EXPECT_DOUBLE_EQ(found.duration(), c.hours * 3600);
    }
}

TEST(TimeScale, RawNamesSpansAndTitles) {
    EXPECT_EQ(timeScaleFromRawValue("week"), TimeScale::week);
    EXPECT_EQ(timeScaleFromRawValue("Live"), std::nullopt);
    EXPECT_EQ(timeScaleFromRawValue("minute"), std::nullopt);
    EXPECT_EQ(span(TimeScale::month), 2592000);
    EXPECT_EQ(span(TimeScale::year), 31536000);
    EXPECT_EQ(menuTitle(TimeScale::year), QStringLiteral("Last 12 Months"));
    EXPECT_EQ(pageTitle(TimeScale::live), QStringLiteral("The last 10 minutes"));
    // A date that is no number falls back to the span that ends at it.
    const DateInterval fallback = interval(TimeScale::day, Date{std::numeric_limits<double>::infinity()});
    EXPECT_FALSE(std::isfinite(fallback.start.sinceReferenceDate) && fallback.duration() > 0);
}

struct SpanFixture : ::testing::Test {
    test::CalendarScope scope{"en_US@hours=h23", "UTC"};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, local(2026, 3, 10, 14, 37, 20));
    std::unique_ptr<DashboardModel> model;
    int changes = 0;

    void SetUp() override {
        DashboardModel::Environment environment;
        environment.clock = clock;
        model = std::make_unique<DashboardModel>(DashboardPage::overview, environment);
        for (auto signal : {&DashboardModel::scaleChanged, &DashboardModel::anchorChanged,
                            &DashboardModel::customChanged})
            QObject::connect(model.get(), signal, [this] { ++changes; });
    }
};

TEST_F(SpanFixture, LiveSlotsStepBackFromTheSlotThatHoldsNow) {
    EXPECT_EQ(model->shownRange().start, local(2026, 3, 10, 14, 27, 20));
    EXPECT_EQ(model->shownRange().end, local(2026, 3, 10, 14, 37, 20));
    model->stepBack();
    EXPECT_EQ(model->anchor(), local(2026, 3, 10, 14, 29, 59));
    EXPECT_EQ(model->shownRange().start, local(2026, 3, 10, 14, 20));
    EXPECT_EQ(model->shownRange().end, local(2026, 3, 10, 14, 30));
    model->stepBack();
    EXPECT_EQ(model->shownRange().start, local(2026, 3, 10, 14, 10));
    EXPECT_EQ(model->window(), 600);
}

TEST_F(SpanFixture, DaysStepBackToYesterdayAndForwardToThePresent) {
    model->jump(TimeScale::day);
    model->stepBack();
    EXPECT_EQ(model->shownRange().start, local(2026, 3, 9));
    EXPECT_EQ(model->shownRange().end, local(2026, 3, 10));
    EXPECT_EQ(model->window(), 86400);
    model->stepForward();
    EXPECT_TRUE(model->isAtPresent());
    // At the present neither a step forward nor a jump to the same scale tells anyone.
    changes = 0;
    model->stepForward();
    model->jump(TimeScale::day);
    EXPECT_EQ(changes, 0);
}

TEST_F(SpanFixture, ChangingTheScaleKeepsThePeriodWherePossible) {
    model->jump(TimeScale::day);
    model->stepBack();  // yesterday, Monday 9 March: this US week began on Sunday 8 March
    model->setScale(TimeScale::week);
    EXPECT_TRUE(model->isAtPresent());
    model->jump(TimeScale::day);
    model->stepBack();
    model->setScale(TimeScale::live);
    EXPECT_EQ(model->shownRange().start, local(2026, 3, 9, 23, 50));
    // A week in the past stays anchored at the week scale.
    model->show(TimeScale::day, local(2026, 2, 20, 12));
    model->setScale(TimeScale::week);
    EXPECT_EQ(model->shownRange().start, local(2026, 2, 15));
    // A date in the future, or one of the interval that holds now, ends at the present.
    model->show(TimeScale::day, local(2026, 3, 10, 1));
    EXPECT_TRUE(model->isAtPresent());
    model->show(TimeScale::day, local(2026, 4, 1));
    EXPECT_TRUE(model->isAtPresent());
}

TEST_F(SpanFixture, CustomRangesAreAMinuteAtLeastAndNeverEndAfterNow) {
    model->showRange(local(2026, 3, 10, 10), local(2026, 3, 10, 10, 0, 59));
    EXPECT_TRUE(model->isAtPresent());
    model->showRange(local(2026, 3, 10, 10), local(2026, 3, 10, 10, 1));
    ASSERT_TRUE(model->custom());
    EXPECT_EQ(model->window(), 60);
    // Cut to now first: 10 s before now to an hour after is no range.
    model->showRange(clock->now().adding(-10), clock->now().adding(3600));
    EXPECT_EQ(model->custom()->duration(), 60);
    model->showRange(clock->now().adding(-300), clock->now().adding(3600));
    EXPECT_EQ(model->custom()->end, clock->now());
    // A start after now forms nothing.
    model->showRange(clock->now().adding(60), clock->now().adding(600));
    EXPECT_EQ(model->custom()->duration(), 300);

    clock->setNow(local(2026, 3, 10, 11, 30));
    model->showRange(local(2026, 3, 10, 10), local(2026, 3, 10, 11));
    model->stepBack();
    EXPECT_EQ(model->custom()->start, local(2026, 3, 10, 9));
    EXPECT_EQ(model->custom()->end, local(2026, 3, 10, 10));
    model->stepForward();
    model->stepForward();
    EXPECT_TRUE(model->isAtPresent());
    EXPECT_EQ(model->scale(), TimeScale::live);
    // Choosing a scale leaves a custom range for that scale's present.
    model->showRange(local(2026, 3, 10, 10), local(2026, 3, 10, 11));
    model->setScale(TimeScale::hour);
    EXPECT_TRUE(model->isAtPresent());
}

TEST_F(SpanFixture, TitlesOfAnchoredAndCustomSpans) {
    model->show(TimeScale::week, local(2026, 3, 4, 12));
    EXPECT_EQ(plain(model->spanTitle()), "Mar 1 – 7");
    model->show(TimeScale::week, local(2025, 3, 4, 12));
    EXPECT_EQ(plain(model->spanTitle()), "Mar 2 – 8, 2025");
    model->show(TimeScale::day, local(2026, 3, 3, 12));
    EXPECT_EQ(plain(model->pageTitle()), "Tuesday, March 3");
    EXPECT_EQ(plain(model->spanTitle()), "Tue, Mar 3");
    model->show(TimeScale::month, local(2026, 2, 3, 12));
    EXPECT_EQ(plain(model->pageTitle()), "February 2026");
    model->show(TimeScale::hour, local(2026, 3, 3, 14, 20));
    EXPECT_EQ(plain(model->pageTitle()), "Tue, Mar 3, 14:00 – 15:00");
    EXPECT_EQ(plain(model->spanTitle()), "Mar 3, 14:00 – 15:00");

    model->showRange(local(2026, 3, 3), local(2026, 3, 4));
    EXPECT_EQ(plain(model->pageTitle()), "Tuesday, March 3");
    model->showRange(local(2026, 3, 3, 22), local(2026, 3, 4));
    EXPECT_EQ(plain(model->pageTitle()), "Tue, Mar 3, 22:00 – 00:00");
    EXPECT_EQ(plain(model->spanTitle()), "Mar 3, 22:00 – 00:00");
    model->showRange(local(2026, 3, 3, 23), local(2026, 3, 4, 1));
    EXPECT_EQ(plain(model->spanTitle()), "Mar 3 – 4");
    EXPECT_EQ(plain(model->pageTitle()), "Mar 3, 23:00 – Mar 4, 01:00");
    model->showRange(local(2026, 3, 2), local(2026, 3, 6));
    EXPECT_EQ(plain(model->spanTitle()), "Mar 2 – 5");
    EXPECT_EQ(plain(model->pageTitle()), "March 2 – 5");
    model->jump(TimeScale::month);
    EXPECT_EQ(model->spanTitle(), QStringLiteral("Last 30 Days"));
    EXPECT_EQ(model->pageTitle(), QStringLiteral("The last 30 days"));
}

} // namespace
} // namespace tavrick
