// Residency summaries: active share and mean frequency.

#include "Readings/CPU/ResidencyState.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using States = std::vector<ResidencyState>;

// IDLE, DOWN and OFF count as idle, and the number after V is the index into the table. With 20
// idle, 10 in V0P0 and 30 in V1P0, the active share is 40/60 and the mean is (10 * 100 + 30 * 500)
// / 40 = 400. An index outside the table or a missing one leaves the share but no mean, and no
// time at all gives no summary.
TEST(ResidencyState, CpuSummaries) {
    struct Case {
        States states;
        std::vector<double> table;
        std::optional<ResidencySummary> expected;
    } cases[] = {
        {{{"IDLE", 50}, {"V2P3", 50}}, {600, 900, 1200}, ResidencySummary{1200, 0.5}},
        {{{"IDLE", 100}}, {600}, ResidencySummary{std::nullopt, 0}},
        {{{"V9P1", 10}}, {1, 2, 3}, ResidencySummary{std::nullopt, 1}},
        {{{"DOWN", 10}, {"OFF", 10}, {"V0P0", 10}, {"V1P0", 30}}, {100, 500}, ResidencySummary{400, 40.0 / 60}},
        {{{"V1P0", 10}, {"X", 10}}, {100, 500}, ResidencySummary{std::nullopt, 1}}, // one unpriced state
        {{{"VP0", 10}}, {100}, ResidencySummary{std::nullopt, 1}},
        {{{"V+1P0", 10}}, {100, 200}, ResidencySummary{200, 1}}, // a sign is a number's
        {{{"V0P0", 10}}, {0}, ResidencySummary{0, 1}},             // a zero entry is 0 MHz
        {{}, {100}, std::nullopt},
        {{{"IDLE", 0}, {"V0P0", 0}}, {100}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ResidencyState::cpuSummary(c.states, c.table), c.expected);
}

// Here the number after P is the index, and a table entry of 0 means no frequency, unlike in the
// CPU summary.
TEST(ResidencyState, GpuSummariesNeverPriceEntryZero) {
    EXPECT_EQ(ResidencyState::gpuSummary({{"OFF", 30}, {"P0", 70}}, {0, 389}),
              (ResidencySummary{std::nullopt, 0.7}));
    EXPECT_EQ(ResidencyState::gpuSummary({{"P2", 10}}, {0, 389, 0}), (ResidencySummary{std::nullopt, 1}));
    // Idle time stays out of the mean: (25 * 400 + 25 * 800) / 50 = 600.
    EXPECT_EQ(ResidencyState::gpuSummary({{"OFF", 50}, {"P1", 25}, {"P2", 25}}, {0, 400, 800}),
              (ResidencySummary{600, 0.5}));
    EXPECT_EQ(ResidencyState::gpuSummary({{"P1", 10}}, {}), (ResidencySummary{std::nullopt, 1}));
}

} // namespace
} // namespace tavrick
