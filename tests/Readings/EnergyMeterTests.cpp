// Watts from energy channels: the meter's states and the power part.

#include "Readings/Power/EnergyMeter.h"
#include "Readings/Power/PowerReading.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using Watts = std::map<std::string, double>;

std::vector<IOReportChannel> joules(std::initializer_list<std::pair<const char*, double>> list) {
    std::vector<IOReportChannel> out;
    for (const auto& [name, j] : list) out.emplace_back(name, j);
    return out;
}

TEST(EnergyMeter, FirstAdvancingSampleGivesOnlyGpuWattsThenCpuWatts) {
    EnergyMeter meter;
    auto [first, c1] = meter.watts(joules({{"CPU Energy", 0.5}, {"GPU Energy", 0.2}}), 10, 10.5);
    EXPECT_EQ(first, (Watts{{"GPU Energy", 0.4}}));
    EXPECT_EQ(c1, EnergyCounters::moving());
    EXPECT_EQ(meter.lastMoving(), 10.5);
    auto [second, c2] = meter.watts(joules({{"CPU Energy", 0.5}, {"GPU Energy", 0.2}}), 10.5, 11);
    EXPECT_EQ(second, (Watts{{"CPU Energy", 1.0}, {"GPU Energy", 0.4}}));
    EXPECT_EQ(c2, EnergyCounters::moving());
}

TEST(EnergyMeter, StallIsHeldThenFrozenThenSpreadOverTheStall) {
    EnergyMeter meter;
    meter.watts(joules({{"CPU Energy", 1}}), 0, 1);
    meter.watts(joules({{"CPU Energy", 3}}), 1, 2); // 3 W held
    // Stopped 3 s after the last advancing sample: the held watts, moving.
    auto [held, c1] = meter.watts(joules({{"CPU Energy", 0}, {"GPU Energy", 1}}), 2, 5);
    EXPECT_EQ(held, (Watts{{"GPU Energy", 1.0 / 3}, {"CPU Energy", 3}}));
    EXPECT_EQ(c1, EnergyCounters::moving());
    // 7 s after: frozen, counted from the sample before the first stalled one.
    auto [frozen, c2] = meter.watts(joules({{"CPU Energy", 0}}), 5, 9);
    EXPECT_TRUE(frozen.empty());
    EXPECT_EQ(c2, EnergyCounters::frozen(7));
    // 20 J arriving after the stall are spread over the 10 s since it began.
    auto [spread, c3] = meter.watts(joules({{"CPU Energy", 20}}), 9, 12);
    EXPECT_EQ(spread, (Watts{{"CPU Energy", 2}}));
    EXPECT_EQ(c3, EnergyCounters::moving());
    EXPECT_FALSE(meter.frozenSince());
}

TEST(EnergyMeter, NothingToJudgeByIsUnavailableAndChangesNothing) {
    EnergyMeter meter;
    EXPECT_EQ(meter.watts(joules({{"CPU Energy", 1}}), 5, 5).second, EnergyCounters::unavailable());
    EXPECT_EQ(meter.watts({}, 5, 6).second, EnergyCounters::unavailable());
    auto [w, c] = meter.watts(joules({{"DRAM", 2}, {"GPU Energy", 1}}), 6, 8);
    EXPECT_EQ(w, (Watts{{"DRAM", 1}, {"GPU Energy", 0.5}}));
    EXPECT_EQ(c, EnergyCounters::unavailable());
    EXPECT_FALSE(meter.lastMoving());
    // A stalled first sample with no history is frozen at once.
    EXPECT_EQ(meter.watts(joules({{"CPU Energy", 0}}), 8, 9).second, EnergyCounters::frozen(1));
}

TEST(EnergyMeter, EnergyOfAnUnseenIntervalIsNotSpreadOverIt) {
    // A tick whose sample carried no CPU energy channel (the counters could
    // not be read): the next sample's joules cover only its own interval.
    EnergyMeter meter;
    meter.watts(joules({{"CPU Energy", 1}}), 0, 1);
    meter.watts(joules({{"CPU Energy", 2}}), 1, 2);
    meter.watts(joules({{"GPU Energy", 1}}), 2, 4);
    meter.watts({}, 4, 6);
    auto [w, c] = meter.watts(joules({{"CPU Energy", 4}}), 6, 8);
    EXPECT_EQ(w, (Watts{{"CPU Energy", 2}}));
    EXPECT_EQ(c, EnergyCounters::moving());
}

// Channels the machine lists whose energy a sample could not tell (only
// root may read them): a CPU counter among them stands still, held and then
// frozen, never "unavailable"; another channel unread beside moving CPU
// counters changes nothing.
TEST(EnergyMeter, ListedButUnreadCpuCountersStandStill) {
    EnergyMeter meter;
    const std::vector<std::string> cpu{"CPU Energy"};
    // Never read: frozen at once, counted from the first unread interval.
    EXPECT_EQ(meter.watts({}, 0, 2, {"CPU Energy", "GPU Energy"}).second, EnergyCounters::frozen(2));
    auto [gpu, stood] = meter.watts(joules({{"GPU Energy", 2}}), 2, 4, cpu);
    EXPECT_EQ(gpu, (Watts{{"GPU Energy", 1}}));
    EXPECT_EQ(stood, EnergyCounters::frozen(4));
    // First read: spread over its own interval, not over the time unread.
    auto [first, moving] = meter.watts(joules({{"CPU Energy", 6}}), 4, 6);
    EXPECT_EQ(first, (Watts{{"CPU Energy", 3}}));
    EXPECT_EQ(moving, EnergyCounters::moving());
    // Unread again within the hold: the held figure.
    EXPECT_EQ(meter.watts({}, 6, 8, cpu), (std::pair{Watts{{"CPU Energy", 3}}, EnergyCounters::moving()}));
    // A memory counter unread beside moving CPU counters.
    EXPECT_EQ(meter.watts(joules({{"CPU Energy", 4}}), 8, 10, {"DRAM"}),
              (std::pair{Watts{{"CPU Energy", 2}}, EnergyCounters::moving()}));
    // Nothing listed and nothing read: the machine has no counters.
    EXPECT_EQ(meter.watts({}, 10, 12, {}).second, EnergyCounters::unavailable());
}

TEST(PowerRail, ChannelNamesMapToRails) {
    struct Case {
        const char* name;
        std::optional<PowerRail> rail;
    } cases[] = {
        {"DCS0_1", PowerRail::memoryController}, {"AMCC", PowerRail::memoryController},
        {"DISPEXT0", PowerRail::display},        {"ISP", PowerRail::media},
        {"FAB_X", std::nullopt},                 {"DIE_1_FAB2", PowerRail::fabric},
        {"FAB_1", PowerRail::fabric},            {"DIE_1", std::nullopt},
        {"CPU Energy", std::nullopt},            {"GPU Energy", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(powerRailOfChannel(c.name), c.rail) << c.name;
}

TEST(PowerReading, SumsChannelsPerPartAndPerDie) {
    auto r = PowerReading::make({{"DIE_0_CPU Energy", 3}, {"DIE_1_CPU Energy", 4}, {"ANE0_1", 1}, {"PCPU", 9}},
                                EnergyCounters::moving(), std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cpu, 7);
    EXPECT_EQ(r->ane, 1);
    EXPECT_EQ(r->soc, 8); // the cluster channel is not counted again
    ASSERT_EQ(r->dies.size(), 2u);
    EXPECT_EQ(r->dies[0], (DiePower{0, 3.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(r->dies[1], (DiePower{1, 4.0, 1.0, std::nullopt}));

    auto single = PowerReading::make({{"CPU Energy", 2}, {"DRAM", 1}, {"FAB", 0.5}, {"GPU Energy", 1}},
                                     EnergyCounters::moving(), 20.0);
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->dies.empty());
    EXPECT_EQ(single->soc, 4.5);
    EXPECT_EQ(single->system, 20);

    auto gpuOnly = PowerReading::make({{"GPU Energy", 1}}, EnergyCounters::unavailable(), std::nullopt);
    ASSERT_TRUE(gpuOnly);
    EXPECT_FALSE(gpuOnly->cpu);
    EXPECT_FALSE(gpuOnly->soc);
    EXPECT_FALSE(PowerReading::make({}, EnergyCounters::unavailable(), std::nullopt));
    EXPECT_TRUE(PowerReading::make({}, EnergyCounters::unavailable(), 12.0));
    // Counters the machine has but that stand still (or only root may read)
    // are a reading of their own: it tells the views why the figures are missing.
    auto frozen = PowerReading::make({}, EnergyCounters::frozen(3), std::nullopt);
    ASSERT_TRUE(frozen);
    EXPECT_EQ(frozen->counters, EnergyCounters::frozen(3));
    EXPECT_FALSE(frozen->gpu);
}

} // namespace
} // namespace tavrick
