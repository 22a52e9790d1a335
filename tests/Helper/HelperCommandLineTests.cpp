/*
 * Runs the helper's command line functions in process, with no daemon. Choosing a mode, planning a
 * fan test and spelling a fan line are checked as plain calls on tables and values. The fan
 * commands run on a two-fan fake controller, with the record of taken fans in a temporary folder.
 * Those tests set the fake's keys and the record first, then compare the exit code, the printed
 * text and whether the record is still there.
 */
#include "HelperCommandLine.h"
#include "HelperFans.h"
#include "FansTakenRecord.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tavrick {
namespace {

using Mode = HelperCommandLine::Mode;

// Precedence belongs to the rules, not to the order typed: --self-test and --fan-auto each win
// over a --fan-test that stands before them. Words match whole and in lower case, so
// "--self-test=1" falls through to the daemon.
TEST(HelperCommandLineTest, TheFirstMatchingRuleChoosesTheMode) {
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
        // Position of the first --fan-test, 2 of 2 and 4 in the fourth row. It stays 0 in other
        // modes, even where --fan-test was given.
        std::size_t index;
    } cases[] = {
        {{"TavrickHelper"}, Mode::daemon, 0},
        {{"TavrickHelper", "--fan-test", "--self-test"}, Mode::selfTest, 0},
        {{"TavrickHelper", "--fan-test", "--fan-auto"}, Mode::fanAuto, 0},
        {{"TavrickHelper", "x", "--fan-test", "0.5", "--fan-test"}, Mode::fanTest, 2},
        {{"TavrickHelper", "--Self-Test", "--self-test=1", "-self-test"}, Mode::daemon, 0},
    };
    for (const auto& c : cases) {
        const auto choice = HelperCommandLine::choose(c.arguments);
        EXPECT_EQ(choice.mode, c.mode);
        EXPECT_EQ(choice.fanTestIndex, c.index);
    }
}

// One number is a level and two joined by hyphens are a curve, with empty pieces skipped:
// "60--85-" gives 60 and 85. "1e-1" must count as a number despite its hyphen. Anything else,
// stray spaces or a third number included, falls back to level 0.25, and unreadable seconds to 30.
// The spec keeps the text as typed even then.
TEST(HelperCommandLineTest, TheFanTestSpecIsALevelOrACurve) {
    struct Case {
        std::vector<std::string> after;
        FanBoostRequest request;
        std::string spec;
        double seconds;
    } cases[] = {
        {{}, FanBoostRequest::level(0.25), "0.25", 30},
        {{"0.5"}, FanBoostRequest::level(0.5), "0.5", 30},
        {{"60-85", "10"}, FanBoostRequest::curve({60, 85}), "60-85", 10},
        {{"60--85-"}, FanBoostRequest::curve({60, 85}), "60--85-", 30},
        {{"1e-1"}, FanBoostRequest::level(0.1), "1e-1", 30},
        {{"fast", "soon"}, FanBoostRequest::level(0.25), "fast", 30},
        {{" 0.5", "7 "}, FanBoostRequest::level(0.25), " 0.5", 30},
        {{"--self", "2.9"}, FanBoostRequest::level(0.25), "--self", 2.9},
        {{"50-60-70"}, FanBoostRequest::level(0.25), "50-60-70", 30},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"TavrickHelper", "--fan-test"};
        arguments.insert(arguments.end(), c.after.begin(), c.after.end());
        // 1 is where --fan-test stands, so the spec is read from position 2 and the seconds from
        // 3.
        const auto plan = HelperCommandLine::fanTestPlan(arguments, 1);
        EXPECT_EQ(plan.request, c.request) << c.spec;
        EXPECT_EQ(plan.spec, c.spec);
        EXPECT_EQ(plan.seconds, c.seconds);
    }
}

TEST(HelperCommandLineTest, FanLinesAreAlignedByTheirModeWord) {
    // The actual speed has a fraction to show that it is printed rounded, as 2400.
    FanState fan{1, 1200, 6000, 2400.4, 3600, true};
    EXPECT_EQ(HelperCommandLine::fanLine(fan, false), "  fan 1  manual     actual 2400  target 3600");
    fan.manual = false;
    EXPECT_EQ(HelperCommandLine::fanLine(fan, true),
              "  fan 1  automatic  actual 2400  target 3600  (1200\u20136000)");
}

// Member order matters: settings reads the path of state, and scoped takes smc, so each must be
// declared after what it uses.
struct FanAutoTest : ::testing::Test {
    test::TempDir state;
    HelperSettings settings = [this] {
        HelperSettings s = HelperSettings::installed();
        s.stateFolder = state.path();
        return s;
    }();
    std::shared_ptr<test::FakeSmcState> smc = test::fansController(2);
    test::ScopedFakeSmc scoped{smc};
    // The wait function does nothing, so pauses between controller steps cost the tests no time.
    HelperCommandLine::OpenControl open = [] { return FanControl::open(FileSystemRoot(), [](std::chrono::milliseconds) {}); };
};

TEST_F(FanAutoTest, EveryFanBackOnAutomaticRemovesTheRecord) {
    smc->find("F1Md")->bytes = {1};
    std::ofstream(settings.fansTakenFile()) << "1";
    std::ostringstream out;
    EXPECT_EQ(HelperCommandLine::runFanAuto(out, settings, open), 0);
    EXPECT_EQ(out.str(), "  fan 0  automatic  actual 1200  target 1200\n"
                         "  fan 1  automatic  actual 1200  target 1200\n"
                         "Every fan is back on automatic.\n");
    EXPECT_FALSE(FansTakenRecord::exists(settings.fansTakenFile()));
}

TEST_F(FanAutoTest, AFanThatStaysManualKeepsTheRecordAndFails) {
    smc->find("F1Md")->bytes = {1};
    // Drops the write to fan 1's mode yet reports success, so only reading the mode back can show
    // that the fan is still manual.
    smc->onWrite = [](test::FakeKey& k, const test::SmcBytes& bytes) -> std::int32_t {
        if (k.name != "F1Md") k.bytes = bytes;
        return 0;
    };
    std::ofstream(settings.fansTakenFile()) << "1";
    std::ostringstream out;
    EXPECT_EQ(HelperCommandLine::runFanAuto(out, settings, open), 1);
    EXPECT_NE(out.str().find("  fan 1: mode \u2190 automatic"), std::string::npos);
    EXPECT_NE(out.str().find("  fan 1  manual     actual 1200  target 1200\n"
                             "Still manual: fan 1. Restarting the computer gives them back.\n"),
              std::string::npos);
    // The record has to outlive the failure: it is what tells a later helper which fans to give
    // back.
    EXPECT_TRUE(FansTakenRecord::exists(settings.fansTakenFile()));
}

TEST_F(FanAutoTest, NoSettableFans) {
    std::ostringstream out;
    // A null control means no settable fans, which counts as success, not as an error.
    EXPECT_EQ(HelperCommandLine::runFanAuto(out, settings, [] { return std::unique_ptr<FanControl>(); }), 0);
    EXPECT_EQ(out.str(), "This computer has no fans whose speed can be set.\n");
}

TEST_F(FanAutoTest, TheFanReportShowsLevelMessageNotesAndFans) {
    auto clock = std::make_shared<ManualClock>();
    // The sensors give no reading, which a fixed level can do without.
    FanBoost boost(FanBoost::Environment{open, [] { return std::optional<SensorsReading>(); }, clock,
                                         std::make_shared<RecordingHelperLog>(), settings.fansTakenFile(), 2000});
    std::ostringstream before;
    HelperCommandLine::printFanReport(before, "Before:", boost);
    EXPECT_EQ(before.str(), "Before: level 0.00 \n"
                            "  fan 0  automatic  actual 1200  target 1200  (1200\u20136000)\n"
                            "  fan 1  automatic  actual 1200  target 1200  (1200\u20136000)\n");
    // Half of the range 1200 to 6000 is 1200 + 0.5 × 4800 = 3600, the target expected below. The
    // actual speed stays 1200 because the fake's fans do not spin up.
    boost.apply(FanBoostRequest::level(0.5), 0);
    std::ostringstream after;
    HelperCommandLine::printFanReport(after, "0 s:", boost);
    EXPECT_EQ(after.str(), "0 s: level 0.50 \n"
                           "    fan 0: mode \u2190 manual (ok), target \u2190 3600 (ok)\n"
                           "    fan 1: mode \u2190 manual (ok), target \u2190 3600 (ok)\n"
                           "  fan 0  manual     actual 1200  target 3600  (1200\u20136000)\n"
                           "  fan 1  manual     actual 1200  target 3600  (1200\u20136000)\n");
    boost.releaseAll();
}

} // namespace
} // namespace tavrick
