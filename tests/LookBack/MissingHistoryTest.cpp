#include "Dashboard/LookBack/MissingHistory.h"
#include "TestSupport.h"

#include "../Components/PinnedLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <limits>

namespace tavrick {
namespace {

using test::utc;

// One point per bucket of [from, to), dated at the bucket's middle.
void fill(HistorySlice& slice, const Metric& metric, Date from, Date to) {
    auto& list = slice.values[metric];
    for (Date at = from; at < to; at = at.adding(slice.step)) list.push_back({at.adding(slice.step / 2), 0.5});
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
}

struct Case {
    const char* name;
    Date start;
    Date end;
    double step;
    // Filled stretches; each a metric's data of [from, to).
    std::vector<std::pair<Date, Date>> filled;
    std::vector<Date> unreadable;
    Date now;
    std::size_t gaps;
    const char* text;
};

TEST(MissingHistory, StretchesWithoutHistoryAndDaysNotRead) {
    test::PinnedLocale pinned(test::english24, "UTC");
    const Date far = utc(2030, 1, 1);
    const Case cases[] = {
        {"all there", utc(2026, 3, 9), utc(2026, 3, 10), 60, {{utc(2026, 3, 9), utc(2026, 3, 10)}}, {}, far, 0, ""},
        {"an afternoon missing",
         utc(2026, 3, 9), utc(2026, 3, 10), 60,
         {{utc(2026, 3, 9), utc(2026, 3, 9, 12)}, {utc(2026, 3, 9, 15), utc(2026, 3, 10)}}, {}, far, 1,
         "No history from 12:00 to 15:00."},
        {"a few minutes lost are no gap",
         utc(2026, 3, 9), utc(2026, 3, 10), 60,
         {{utc(2026, 3, 9), utc(2026, 3, 9, 12)}, {utc(2026, 3, 9, 12, 5), utc(2026, 3, 10)}}, {}, far, 0, ""},
        {"before the recording began is not missing",
         utc(2026, 3, 9), utc(2026, 3, 10), 60, {{utc(2026, 3, 9, 18), utc(2026, 3, 10)}}, {}, far, 0, ""},
        {"the end of a past span missing",
         utc(2026, 3, 9), utc(2026, 3, 10), 60, {{utc(2026, 3, 9), utc(2026, 3, 9, 20)}}, {}, far, 1,
         "No history from 20:00 to 00:00."},
        {"the bucket in progress at the present",
         utc(2026, 3, 9), utc(2026, 3, 10), 60, {{utc(2026, 3, 9), utc(2026, 3, 9, 20)}}, {}, utc(2026, 3, 9, 20, 1),
         0, ""},
        {"the present cuts the end",
         utc(2026, 3, 9), utc(2026, 3, 10), 60, {{utc(2026, 3, 9), utc(2026, 3, 9, 20)}}, {}, utc(2026, 3, 9, 22), 1,
         "No history from 20:00 to 22:00."},
        {"months of a year missing, at a day's step",
         utc(2025, 1, 1), utc(2026, 1, 1), 86400,
         {{utc(2025, 1, 1), utc(2025, 4, 1)}, {utc(2025, 7, 1), utc(2026, 1, 1)}}, {}, far, 1,
         "No history from Apr 1 to Jul 1."},
        {"several stretches over a week",
         utc(2026, 3, 2), utc(2026, 3, 9), 600,
         {{utc(2026, 3, 2), utc(2026, 3, 3)}, {utc(2026, 3, 4), utc(2026, 3, 5)}, {utc(2026, 3, 8), utc(2026, 3, 9)}},
         {}, far, 2, "No history for 4 days of this span, the longest stretch from Mar 5, 00:00 to Mar 8, 00:00."},
        {"one day not read",
         utc(2026, 3, 2), utc(2026, 3, 9), 600, {{utc(2026, 3, 2), utc(2026, 3, 9)}}, {utc(2026, 3, 4)}, far, 0,
         "1 day of history could not be read."},
        {"a gap and days not read",
         utc(2026, 3, 2), utc(2026, 3, 9), 600,
         {{utc(2026, 3, 2), utc(2026, 3, 4)}, {utc(2026, 3, 6), utc(2026, 3, 9)}}, {utc(2026, 3, 4), utc(2026, 3, 5)},
         far, 1, "No history from Mar 4, 00:00 to Mar 6, 00:00. 2 days of history could not be read."},
        {"nothing at all says nothing here", utc(2026, 3, 9), utc(2026, 3, 10), 60, {}, {}, far, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistorySlice slice(c.start, c.end, c.step);
        Metric metric = Metric::cpuUser();
        for (const auto& [from, to] : c.filled) {
            fill(slice, metric, from, to);
            // Series of other metrics fill the same buckets: one hole is one gap.
            fill(slice, Metric::gpu(), from, to);
        }
        slice.unreadableDays = c.unreadable;
        const auto missing = missingHistory(slice, c.now);
        EXPECT_EQ(missing.gaps.size(), c.gaps);
        EXPECT_EQ(missingHistoryText(missing, slice), QString::fromUtf8(c.text));
    }
}

// Local day buckets are an hour short or long across a change of the clocks:
// neighbours 23 or 25 hours apart are no gap.
TEST(MissingHistory, DaysAcrossAChangeOfTheClocksAreNoGap) {
    test::PinnedLocale pinned(test::english24, "Europe/Berlin");
    HistorySlice slice(utc(2026, 3, 20), utc(2026, 4, 5), 86400);
    // Berlin's midnights: an hour before UTC's in winter, two in summer.
    for (Date day = utc(2026, 3, 19, 23); day < utc(2026, 4, 4);) {
        // The day the clocks go forward has 23 hours.
        const double length = day == utc(2026, 3, 28, 23) ? 82800 : 86400;
        slice.values[Metric::gpu()].push_back({day.adding(length / 2), 0.5});
        day = day.adding(length);
    }
    EXPECT_TRUE(missingHistory(slice, utc(2030, 1, 1)).gaps.empty());
}

TEST(MissingHistory, DatesAndStepsNotFiniteSayNothingWrong) {
    test::PinnedLocale pinned(test::english24, "UTC");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    HistorySlice slice(utc(2026, 3, 9), utc(2026, 3, 10), nan);
    slice.values[Metric::gpu()] = {{utc(2026, 3, 9, 1), 0.5}, {Date{nan}, 0.5}, {utc(2026, 3, 9, 2), nan}};
    const auto missing = missingHistory(slice, utc(2030, 1, 1));
    // The step counts as a minute: an hour between the points, and the rest of the day.
    EXPECT_EQ(missing.gaps.size(), 2u);
    slice.start = Date{nan};
    EXPECT_TRUE(missingHistory(slice, utc(2030, 1, 1)).gaps.empty());
    // Without a time for now, the span's end stands for it.
    slice.start = utc(2026, 3, 9);
    EXPECT_EQ(missingHistory(slice, Date{nan}).gaps.size(), 2u);
}

} // namespace
} // namespace tavrick
