#include "History/Culprits/CulpritWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace tavrick {
namespace {

using Busy = CulpritWatch::Busy;
using Growth = CulpritWatch::Growth;

// The newest minute of every history below; whole minutes since 2001.
const double t0 = 7.5e8;
constexpr double GiB = 1073741824.0;

// A history of hand-written minutes: seconds before the newest minute, and
// the minute's CPU or memory list.
using Minutes = std::vector<std::pair<double, std::vector<Culprit>>>;

CulpritHistory history(const Minutes& minutes, CulpritKind kind) {
    CulpritHistory h;
    for (const auto& [before, list] : minutes) {
        MinuteCulprits minute(Date{t0 - before});
        minute[kind] = list;
        h.append(minute, {});
    }
    return h;
}

CulpritHistory cpu(const Minutes& minutes) { return history(minutes, CulpritKind::cpu); }
CulpritHistory memory(const Minutes& minutes) { return history(minutes, CulpritKind::memory); }

// Minutes one minute apart, oldest first, each with the same list.
Minutes steady(int count, std::vector<Culprit> list) {
    Minutes out;
    for (int i = count - 1; i >= 0; --i) out.push_back({i * 60.0, list});
    return out;
}

TEST(AppWatchBusy, FindsStretchesBackFromTheNewestMinute) {
    struct Case {
        const char* what;
        Minutes minutes;
        double cores;
        std::int64_t length;
        std::vector<Busy> expected;
    };
    const std::vector<Case> cases = {
        {"ten minutes at 1.5 cores", steady(10, {{"app", 1.5}}), 1.0, 10, {{"app", 1.5, 10}}},
        {"one minute short", steady(10, {{"app", 1.5}}), 1.0, 11, {}},
        {"a value at the threshold counts", steady(3, {{"app", 1.0}}), 1.0, 3, {{"app", 1.0, 3}}},
        // A 120 s gap is crossed: five minutes from first to last, four held.
        {"a 120 s gap is crossed",
         {{240, {{"app", 2}}}, {180, {{"app", 2}}}, {60, {{"app", 4}}}, {0, {{"app", 4}}}},
         1.0,
         1,
         {{"app", 3, 5}}},
        {"a 121 s gap ends the stretch at the newer minute",
         {{241, {{"app", 2}}}, {120, {{"app", 2}}}, {60, {{"app", 2}}}, {0, {{"app", 2}}}},
         1.0,
         1,
         {{"app", 2, 3}}},
        {"a minute below the threshold ends it",
         {{180, {{"app", 3}}}, {120, {{"app", 0.5}}}, {60, {{"app", 2}}}, {0, {{"app", 2}}}},
         1.0,
         1,
         {{"app", 2, 2}}},
        {"a minute without the app ends it",
         {{120, {{"app", 3}}}, {60, {{"other", 3}}}, {0, {{"app", 2}}}},
         1.0,
         1,
         {{"app", 2, 1}}},
        {"busy before but not in the newest minute", {{120, {{"app", 3}}}, {60, {{"app", 3}}}, {0, {}}}, 1.0, 1, {}},
        {"below the threshold now", {{60, {{"app", 3}}}, {0, {{"app", 0.9}}}}, 1.0, 1, {}},
        {"highest average first",
         {{60, {{"high", 2.5}, {"low", 1.25}}}, {0, {{"low", 1.75}, {"high", 1.5}}}},
         1.0,
         2,
         {{"high", 2.0, 2}, {"low", 1.5, 2}}},
        {"no minutes", {}, 1.0, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CulpritWatch::busy(cpu(c.minutes), c.cores, c.length), c.expected);
    }
}

TEST(AppWatchBusy, MinutesOutOfOrderOrNotNumbersDoNotBreakIt) {
    // Restored lists could come from a damaged or foreign record.
    auto h = cpu({{60, {{"app", NAN}, {"app", 2}}}, {0, {{"app", 2}, {"app", 1.5}}}});
    // The older minute's first "app" is not a number: the stretch ends there.
    EXPECT_EQ(CulpritWatch::busy(h, 1.0, 1), (std::vector<Busy>{{"app", 2, 1}, {"app", 2, 1}}));
    // A newest minute dated far before the others (a clock set back): the
    // stretch runs backwards in time and is never long enough.
    auto back = cpu({{0, {{"app", 2}}}, {1e300, {{"app", 2}}}});
    EXPECT_TRUE(CulpritWatch::busy(back, 1.0, 1).empty());
    EXPECT_TRUE(CulpritWatch::busy(back, NAN, 1).empty());
}

// Five apps fill a list; the smallest stands in for an app not listed.
std::vector<Culprit> fullList(double smallest) {
    return {{"a", 5 * GiB}, {"b", 4 * GiB}, {"c", 3 * GiB}, {"d", 2 * GiB}, {"e", smallest}};
}

TEST(AppWatchGrowing, MeasuresAgainstTheStartAndHalfWay) {
    struct Case {
        const char* what;
        Minutes minutes;
        std::vector<Growth> expected;
    };
    const std::vector<Case> cases = {
        {"grown from the start, slowly enough half-way",
         {{3600, {{"app", 1 * GiB}}}, {1800, {{"app", 2.75 * GiB}}}, {0, {{"app", 3 * GiB}}}},
         {{"app", 1 * GiB, 3 * GiB, 2 * GiB}}},
        {"flat since half-way",
         {{3600, {{"app", 1 * GiB}}}, {1800, {{"app", 2.9 * GiB}}}, {0, {{"app", 3 * GiB}}}},
         {}},
        {"not grown enough", {{3600, {{"app", 1 * GiB}}}, {1800, {}}, {0, {{"app", 1.9 * GiB}}}}, {}},
        {"absent from a full start list: its smallest is the baseline",
         {{3600, fullList(0.8 * GiB)}, {1800, {}}, {0, {{"app", 2 * GiB}}}},
         {{"app", std::nullopt, 2 * GiB, 1.2 * GiB}}},
        {"absent from a start list of four: the baseline is zero",
         {{3600, {{"a", 5 * GiB}, {"b", 4 * GiB}, {"c", 3 * GiB}, {"e", 0.8 * GiB}}}, {1800, {}}, {0, {{"app", 2 * GiB}}}},
         {{"app", std::nullopt, 2 * GiB, 2 * GiB}}},
        {"absent from a full half-way list: its smallest counts there",
         {{3600, {}}, {1800, fullList(1.8 * GiB)}, {0, {{"app", 2 * GiB}}}},
         {}},
        {"largest growth first",
         {{3600, {{"x", 1 * GiB}, {"y", 1 * GiB}}}, {1800, {}}, {0, {{"x", 2.5 * GiB}, {"y", 4 * GiB}}}},
         {{"y", 1 * GiB, 4 * GiB, 3 * GiB}, {"x", 1 * GiB, 2.5 * GiB, 1.5 * GiB}}},
        // Minutes between the three do not matter; only the two looked up do.
        {"no start minute", {{3540, {{"app", 0}}}, {1800, {}}, {0, {{"app", 3 * GiB}}}}, {}},
        {"no half-way minute", {{3600, {}}, {1740, {}}, {0, {{"app", 3 * GiB}}}}, {}},
        {"no minutes", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CulpritWatch::growing(memory(c.minutes), 1 * GiB, 3600), c.expected);
    }
}

TEST(AppWatchGrowing, WindowEndsAreFlooredToWholeMinutes) {
    // 3630 s back falls inside the minute that starts 3660 s back.
    auto h = memory({{3660, {{"app", 0}}}, {1860, {}}, {0, {{"app", 2 * GiB}}}});
    EXPECT_EQ(CulpritWatch::growing(h, 1 * GiB, 3630), (std::vector<Growth>{{"app", 0.0, 2 * GiB, 2 * GiB}}));
}

TEST(AppWatchGrowing, ValuesThatAreNotNumbersAreNeverReported) {
    auto h = memory({{3600, {{"app", NAN}}}, {1800, {}}, {0, {{"app", 3 * GiB}, {"nan", NAN}}}});
    EXPECT_TRUE(CulpritWatch::growing(h, 1 * GiB, 3600).empty());
}

} // namespace
} // namespace tavrick
