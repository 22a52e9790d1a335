/*
 * Pins down how a boost level becomes one action for one fan, along with the curve that yields
 * levels and the JSON forms of requests and statuses. The decision cases hand decide a fan, a
 * level, a heat flag, a Memory, an instant and a sampling interval. Memory carries state from one
 * call to the next, so the order of calls within a test matters and later expectations build on
 * what earlier calls left behind. Time comes in as an argument, so nothing here waits.
 */
#include "Fans/FanBoostPolicy.h"
#include "Support/Json.h"
#include "Fans/FanBoostRequest.h"
#include "Fans/FanBoostStatus.h"
#include "Fans/FanCurve.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavrick;
using Action = FanBoostPolicy::Action;
using Memory = FanBoostPolicy::Memory;

namespace {

// One argument fills both the actual and the target speed, so these cases cannot tell which of the
// two a rule reads.
FanState fan(double target, bool manual, double minimum = 1200, double maximum = 5800) {
    return {0, minimum, maximum, target, target, manual};
}

const Date t0{700000000};

} // namespace

TEST(FanBoostPolicyFloor, RangeFractionRoundedAndCapped) {
    struct Case {
        double level, minimum, maximum, expected;
    };
    // The level is clamped to 0 to 1, taken as a fraction of the range and rounded to the nearest
    // 10: 0.33 gives 1200 + 0.33 * 4600 = 2718, hence 2720. The cap comes after the rounding, so
    // level 1 with a maximum of 5795 gives 5795 and not 5800. NaN counts as level 0.
    const Case cases[] = {
        {0.5, 1200, 5800, 3500},  {0.33, 1200, 5800, 2720}, {0.05, 1200, 5800, 1430}, {0, 1200, 5800, 1200},
        {-2, 1200, 5800, 1200},   {1, 1200, 5800, 5800},    {1.7, 1200, 5800, 5800},  {1, 1200, 5795, 5795},
        {0.999, 1200, 5795, 5790}, {std::numeric_limits<double>::quiet_NaN(), 1200, 5800, 1200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FanBoostPolicy::floor(c.level, fan(2000, false, c.minimum, c.maximum)), c.expected) << c.level;
}

TEST(FanBoostPolicyDecide, NoBoostHandsBack) {
    // The fields are takenAt, coolUntil and sampling, in that order. With no boost asked for, all
    // three are reset, and a release is issued just for a fan still in manual mode.
    Memory memory{t0, t0.adding(30), true};
    EXPECT_EQ(FanBoostPolicy::decide(fan(3000, true), 0, false, memory, t0, 60), Action::release());
    EXPECT_EQ(memory, Memory{});
    memory = {t0, {}, true};
    EXPECT_EQ(FanBoostPolicy::decide(fan(3000, false), 0, true, memory, t0, 60), Action::none());
    EXPECT_EQ(memory, Memory{});
    // A NaN level is treated as no boost, so a held fan is let go.
    EXPECT_EQ(FanBoostPolicy::decide(fan(3000, true), std::numeric_limits<double>::quiet_NaN(), false, memory, t0, 60),
              Action::release());
}

TEST(FanBoostPolicyDecide, FullBoostIgnoresHeat) {
    Memory memory{{}, {}, true};
    // 5796 is 4 short of the floor of 5800 and counts as being there, while 5790 below is 10 short
    // and is taken again. Being left alone does not set takenAt here, unlike a half boost, where a
    // fan first found at its floor starts its hold.
    EXPECT_EQ(FanBoostPolicy::decide(fan(5796, true), 1, true, memory, t0, 60), Action::none());
    EXPECT_FALSE(memory.sampling);
    EXPECT_FALSE(memory.takenAt);
    memory.sampling = true;
    EXPECT_EQ(FanBoostPolicy::decide(fan(5790, true), 1, true, memory, t0, 60), Action::take(5800));
    EXPECT_FALSE(memory.sampling);
    EXPECT_EQ(memory.takenAt, t0);
    EXPECT_EQ(FanBoostPolicy::decide(fan(2000, false), 3, false, memory, t0.adding(5), 60), Action::take(5800));
    EXPECT_EQ(memory.takenAt, t0) << "takenAt keeps its first instant";
}

TEST(FanBoostPolicyDecide, HeatCooldownAndRetake) {
    Memory memory{t0, {}, true};
    // Below full boost, heat wins over the floor: the fan is released, takenAt and sampling are
    // cleared and a 30 second cooldown starts.
    EXPECT_EQ(FanBoostPolicy::decide(fan(3500, true), 0.5, true, memory, t0, 60), Action::release());
    EXPECT_EQ(memory.coolUntil, t0.adding(30));
    EXPECT_FALSE(memory.takenAt);
    EXPECT_FALSE(memory.sampling);

    const Memory cooling = memory;
    EXPECT_EQ(FanBoostPolicy::decide(fan(1500, false), 0.5, false, memory, t0.adding(10), 60), Action::none());
    EXPECT_EQ(memory, cooling) << "the cooldown changes no memory";
    // The heat flag is already false here, yet the running cooldown still releases a fan found in
    // manual mode.
    EXPECT_EQ(FanBoostPolicy::decide(fan(3500, true), 0.5, false, memory, t0.adding(10), 60), Action::release());

    EXPECT_EQ(FanBoostPolicy::decide(fan(1500, false), 0.5, false, memory, t0.adding(31), 60), Action::take(3500));
    EXPECT_EQ(memory.takenAt, t0.adding(31));
}

TEST(FanBoostPolicyDecide, SystemDrivenFanWithinAllowance) {
    Memory memory;
    // A fan the system drives may sit 20 below the floor of 3500, but 30 below leads to a take.
    // The margin is wider than for a held fan at full boost, where 10 short is already too much.
    EXPECT_EQ(FanBoostPolicy::decide(fan(3480, false), 0.5, false, memory, t0, 60), Action::none());
    EXPECT_FALSE(memory.takenAt);
    EXPECT_EQ(FanBoostPolicy::decide(fan(3470, false), 0.5, false, memory, t0, 60), Action::take(3500));
    EXPECT_EQ(memory.takenAt, t0);
}

TEST(FanBoostPolicyDecide, HeldFanResamples) {
    Memory memory{t0, {}, false};
    EXPECT_EQ(FanBoostPolicy::decide(fan(3500, true), 0.5, false, memory, t0.adding(59), 60), Action::none());
    EXPECT_EQ(memory.takenAt, t0);
    // The interval is inclusive: at exactly 60 seconds the fan is released with sampling set, so
    // the next call sees what the system itself asks for.
    EXPECT_EQ(FanBoostPolicy::decide(fan(3500, true), 0.5, false, memory, t0.adding(60), 60), Action::release());
    EXPECT_TRUE(memory.sampling);
    EXPECT_FALSE(memory.takenAt);
    // Next tick the system drives the fan again, and step 6 decides.
    EXPECT_EQ(FanBoostPolicy::decide(fan(2000, false), 0.5, false, memory, t0.adding(62), 60), Action::take(3500));
    EXPECT_FALSE(memory.sampling);
    // A held fan first found at its floor starts its hold now.
    Memory fresh;
    EXPECT_EQ(FanBoostPolicy::decide(fan(3504, true), 0.5, false, fresh, t0, 20), Action::none());
    EXPECT_EQ(fresh.takenAt, t0);
    EXPECT_EQ(FanBoostPolicy::decide(fan(3504, true), 0.5, false, fresh, t0.adding(20), 20), Action::release());
}

TEST(FanBoostPolicyDecide, HeldFanOffItsFloorIsRetaken) {
    Memory memory{t0, {}, false};
    const Memory before = memory;
    // Correcting the target does not begin a new hold. takenAt stays at t0, so repeated
    // corrections cannot put off the next sampling.
    EXPECT_EQ(FanBoostPolicy::decide(fan(3000, true), 0.5, false, memory, t0.adding(5), 60), Action::take(3500));
    EXPECT_EQ(memory, before);
}

TEST(FanBoostPolicyDecide, UnusableRangeIsNeverTaken) {
    Memory memory;
    // Reversed, empty and infinite ranges give no floor to aim at, even at level 1. A fan already
    // in manual mode is still released, so a bad range does not keep it held.
    EXPECT_EQ(FanBoostPolicy::decide(fan(2000, false, 5800, 1200), 1, false, memory, t0, 60), Action::none());
    EXPECT_EQ(FanBoostPolicy::decide(fan(2000, true, 3000, 3000), 0.5, false, memory, t0, 60), Action::release());
    EXPECT_EQ(FanBoostPolicy::decide(fan(2000, false, 1200, std::numeric_limits<double>::infinity()), 0.5, false,
                                     memory, t0, 60),
              Action::none());
    EXPECT_FALSE(memory.takenAt);
}

TEST(FanBoostPolicy, HotWhenAnyTemperatureIsHighOrNoneIsKnown) {
    SensorsReading cool;
    // 79.9 stays just under the limit and the 80 added below reaches it, so the limit itself
    // counts as hot.
    cool.sensors = {{"Tp01", SensorGroup::cpu, 60, {}}, {"Tg01", SensorGroup::gpu, 79.9, {}}};
    EXPECT_FALSE(FanBoostPolicy::isHot(cool));
    SensorsReading hot = cool;
    hot.sensors.push_back({"TH01", SensorGroup::storage, 80, {}});
    EXPECT_TRUE(FanBoostPolicy::isHot(hot));
    EXPECT_TRUE(FanBoostPolicy::isHot(std::nullopt));
    EXPECT_TRUE(FanBoostPolicy::isHot(SensorsReading{}));
}

TEST(FanCurve, LevelsInSteps) {
    const FanCurve curve = FanCurve::standard();
    struct Case {
        double celsius, level;
    };
    // The standard curve runs from 60 to 85, and levels are rounded up to steps of 0.05: 73 gives
    // 13 / 25 = 0.52, hence 0.55.
    const Case cases[] = {{60, 0},     {59, 0},     {60.1, 0.05}, {65, 0.2}, {72.5, 0.5},
                          {73, 0.55}, {84.9, 1},   {90, 1},      {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(curve.level(c.celsius), c.level) << c.celsius;
    // A span of 1 °C or less counts as 1 °C.
    const FanCurve narrow{60, 60.5};
    EXPECT_DOUBLE_EQ(narrow.level(60.5), 0.5);
    EXPECT_DOUBLE_EQ(narrow.level(61.2), 1);
    EXPECT_DOUBLE_EQ(narrow.level(60.001), 0.05);
}

TEST(FanCurve, Smoothing) {
    // The arguments are the new level, the previous one and the largest drop: 0.75 - 0.25 = 0.5
    // wins over 0.25. A rise passes at once, as does a first level.
    EXPECT_EQ(FanCurve::smoothed(0.25, 0.75, 0.25), 0.5);
    EXPECT_EQ(FanCurve::smoothed(0.875, 0.75, 0.25), 0.875);
    EXPECT_EQ(FanCurve::smoothed(0.25, std::nullopt, 0.25), 0.25);
}

TEST(FanBoostRequest, CasesAndJson) {
    EXPECT_FALSE(FanBoostRequest::level(0).isBoost());
    EXPECT_TRUE(FanBoostRequest::level(0.3).isBoost());
    EXPECT_TRUE(FanBoostRequest::curve({90, 95}).isBoost());
    EXPECT_EQ(json::write(FanBoostRequest::level(0.5).toJson()), R"({"level":{"_0":0.5}})");
    EXPECT_EQ(json::write(FanBoostRequest::curve(FanCurve::standard()).toJson()),
              R"({"curve":{"_0":{"start":60,"full":85}}})");
    for (const auto& request : {FanBoostRequest::level(0.75), FanBoostRequest::curve({55, 80})})
        EXPECT_EQ(FanBoostRequest::fromJson(json::parse(json::write(request.toJson()))), request);
    EXPECT_NE(FanBoostRequest::level(0.5), FanBoostRequest::level(0.25));
    EXPECT_NE(FanBoostRequest::level(60), FanBoostRequest::curve({60, 85}));

    try {
        // Exactly one known case key is required. Two or none are errors, while an unknown key
        // beside a known one, as in the last check, is ignored.
        FanBoostRequest::fromJson(json::parse(R"({"level":{"_0":0.5},"curve":{"_0":{"start":60,"full":85}}})"));
        FAIL() << "two cases decoded";
    } catch (const DecodingError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
    EXPECT_THROW(FanBoostRequest::fromJson(json::parse(R"({})")), DecodingError);
    EXPECT_THROW(FanBoostRequest::fromJson(json::parse(R"({"curve":{"_0":{"start":60}}})")), DecodingError);
    EXPECT_EQ(FanBoostRequest::fromJson(json::parse(R"({"level":{"_0":1},"other":3})")), FanBoostRequest::level(1));
}

TEST(FanBoostStatus, JsonLeavesOutAbsentFields) {
    // Empty optionals drop their keys instead of writing null. The fans list and a fan's manual
    // flag are required on reading.
    FanBoostStatus status{0.5, {{0, 1200, 5800, 3500, 3500, true}}, std::nullopt, std::nullopt};
    EXPECT_EQ(json::write(status.toJson()),
              R"({"level":0.5,"fans":[{"id":0,"minimum":1200,"maximum":5800,"actual":3500,"target":3500,"manual":true}]})");
    status.message = "Fans boosted.";
    status.temperature = 71.5;
    EXPECT_EQ(FanBoostStatus::fromJson(json::parse(json::write(status.toJson()))), status);
    EXPECT_THROW(FanBoostStatus::fromJson(json::parse(R"({"level":0.5})")), DecodingError);
    EXPECT_THROW(FanState::fromJson(json::parse(R"({"id":0,"minimum":1,"maximum":2,"actual":1,"target":1})")),
                 DecodingError);
}
