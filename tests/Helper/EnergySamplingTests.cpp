#include "EnergySampling.h"
#include "Fans/HelperConstants.h"

#include <gtest/gtest.h>

#include <map>

namespace tavrick {
namespace {

// Launches nothing: keeps what was asked and lets the test end tools.
class FakeLauncher final : public ToolLauncher {
public:
    Launch launch(const std::string& path, const std::vector<std::string>& arguments) override {
        ++attempts;
        if (fails) return {0, "No such file or directory"};
        launches.push_back({path, arguments});
        running[next] = true;
        return {next++, {}};
    }
    void terminate(std::uint64_t handle) override {
        terminated.push_back(handle);
        running[handle] = false;
    }
    bool isRunning(std::uint64_t handle) const override {
        auto it = running.find(handle);
        return it != running.end() && it->second;
    }
    void end(std::uint64_t handle, int status) {
        running[handle] = false;
        onEnded(handle, status);
    }

    struct Call {
        std::string path;
        std::vector<std::string> arguments;
    };
    bool fails = false;
    std::size_t attempts = 0;
    std::vector<Call> launches;
    std::vector<std::uint64_t> terminated;
    std::map<std::uint64_t, bool> running;
    std::uint64_t next = 1;
};

struct EnergySamplingTest : ::testing::Test {
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingHelperLog> log = std::make_shared<RecordingHelperLog>();
    EnergySampling energy{launcher, "/relay", HelperConstants::powerRelayArguments, clock, log};

    std::vector<std::string> lastArguments() const { return launcher->launches.back().arguments; }
};

TEST_F(EnergySamplingTest, DemandsAreClampedAndBelowOneWithdrawn) {
    struct Case {
        std::int64_t asked;
        std::optional<std::int64_t> stored;
    } cases[] = {{500, 1000}, {120000, 60000}, {2500, 2500}, {1, 1000}, {0, std::nullopt}, {-5, std::nullopt}};
    for (const auto& c : cases) {
        energy.setDemand(3000, 7);
        energy.setDemand(c.asked, 7);
        EXPECT_EQ(energy.smallestDemand(), c.stored) << c.asked;
    }
}

TEST_F(EnergySamplingTest, OneToolAtTheSmallestDemandRelaunchedWhenItChangesAfterTheGuard) {
    EXPECT_EQ(energy.setDemand(5000, 1), (EnergySampling::Result{true, std::nullopt}));
    EXPECT_EQ(energy.setDemand(2000, 2), (EnergySampling::Result{true, std::nullopt}));
    // Within 5 s of the launch the old interval stays, until the guard is up.
    ASSERT_EQ(launcher->launches.size(), 1u);
    EXPECT_EQ(lastArguments(), (std::vector<std::string>{"-i", "5000", "-n", "120", "-s", "cpu_power"}));
    EXPECT_EQ(energy.interval(), 5000);
    EXPECT_EQ(energy.nextUpdate(), clock->monotonic() + EnergySampling::launchGuard);

    clock->advance(6);
    energy.update();
    ASSERT_EQ(launcher->launches.size(), 2u);
    EXPECT_EQ(lastArguments(), (std::vector<std::string>{"-i", "2000", "-n", "300", "-s", "cpu_power"}));
    EXPECT_EQ(launcher->terminated, (std::vector<std::uint64_t>{1}));

    clock->advance(6);
    energy.removeDemand(2);
    ASSERT_EQ(launcher->launches.size(), 3u);
    EXPECT_EQ(lastArguments(), (std::vector<std::string>{"-i", "5000", "-n", "120", "-s", "cpu_power"}));

    // The same interval again changes nothing.
    EXPECT_EQ(energy.setDemand(5000, 1), (EnergySampling::Result{true, std::nullopt}));
    EXPECT_EQ(launcher->launches.size(), 3u);

    // The last demand gone: the tool runs on for the grace period, then stops.
    EXPECT_EQ(energy.setDemand(0, 1), (EnergySampling::Result{false, std::nullopt}));
    EXPECT_EQ(launcher->terminated.size(), 2u);
    EXPECT_EQ(energy.interval(), 5000);
    EXPECT_EQ(energy.nextUpdate(), clock->monotonic() + EnergySampling::defaultGrace);
    clock->advance(EnergySampling::defaultGrace);
    energy.update();
    EXPECT_EQ(launcher->terminated.back(), 3u);
    EXPECT_EQ(energy.interval(), 0);
    EXPECT_EQ(energy.nextUpdate(), std::nullopt);
}

// A demand that comes and goes as fast as a client can send it: the relay
// it started serves every return within the grace period, and goes once
// none came for that long.
TEST_F(EnergySamplingTest, ADemandToggledAgainAndAgainKeepsOneRelay) {
    for (int toggle = 0; toggle < 1000; ++toggle) {
        EXPECT_EQ(energy.setDemand(1000, 1), (EnergySampling::Result{true, std::nullopt}));
        EXPECT_EQ(energy.setDemand(0, 1), (EnergySampling::Result{false, std::nullopt}));
        clock->advance(0.001);
    }
    EXPECT_EQ(launcher->launches.size(), 1u);
    EXPECT_TRUE(launcher->terminated.empty());
    EXPECT_EQ(log->texts(), std::vector<std::string>{"power relay samples every 1000 ms"});

    clock->advance(EnergySampling::defaultGrace - 1);
    energy.update();
    EXPECT_TRUE(launcher->terminated.empty());
    clock->advance(1);
    energy.update();
    EXPECT_EQ(launcher->terminated, std::vector<std::uint64_t>{1});
    // Stopping everything (the helper's exits) does not wait for the grace.
    energy.setDemand(1000, 1);
    energy.setDemand(0, 1);
    energy.stopAll();
    EXPECT_EQ(launcher->terminated, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(energy.nextUpdate(), std::nullopt);
}

// Whatever the client does, a relay is started at most once per guard, and
// each kind of line about it logged at most once a minute.
TEST_F(EnergySamplingTest, LaunchesAndTheirLinesAreThrottled) {
    struct Case {
        const char* name;
        // Before each demand: whether the launch fails, whether the last
        // relay ends at once.
        bool fails;
        bool endsAtOnce;
        const char* line;
        bool error;
    };
    const Case cases[] = {
        {"intervals that change every second", false, false, "power relay samples every ", false},
        {"a relay that cannot start", true, false, "power relay did not start: No such file or directory", true},
        {"a relay that ends at once", false, true, "power relay ended at once with status 1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto launcher = std::make_shared<FakeLauncher>();
        auto clock = std::make_shared<ManualClock>();
        auto log = std::make_shared<RecordingHelperLog>();
        EnergySampling energy{launcher, "/relay", HelperConstants::powerRelayArguments, clock, log};
        launcher->fails = c.fails;
        // Two minutes of a demand sent every second, and of updates each
        // time the sampler asked for one.
        for (int second = 0; second < 120; ++second) {
            if (c.endsAtOnce && !launcher->launches.empty() && launcher->isRunning(launcher->next - 1))
                launcher->end(launcher->next - 1, 1);
            const auto result = energy.setDemand(second % 2 ? 2000 : 1000, 1);
            if (c.fails) {
                EXPECT_EQ(result.error, "No such file or directory");
            }
            if (auto due = energy.nextUpdate(); due && *due <= clock->monotonic() + 1) {
                clock->setMonotonic(*due);
                energy.update();
                clock->setMonotonic(1000 + second + 1);
            } else {
                clock->advance(1);
            }
        }
        const std::size_t launched = c.fails ? launcher->attempts : launcher->launches.size();
        EXPECT_GE(launched, 2u);
        EXPECT_LE(launched, 120 / static_cast<std::size_t>(EnergySampling::launchGuard) + 1);
        std::size_t lines = 0;
        for (const auto& line : log->lines)
            if (line.text.rfind(c.line, 0) == 0) {
                ++lines;
                EXPECT_EQ(line.error, c.error);
            }
        EXPECT_GE(lines, 2u);
        EXPECT_LE(lines, 3u);
        // What was left out is counted in the next line.
        EXPECT_NE(log->lines.back().text.find("more like it since the last one logged"), std::string::npos)
            << log->lines.back().text;
    }
}

TEST_F(EnergySamplingTest, ANormalRunIsRelaunchedAndAShortOneLoggedAndLeft) {
    energy.setDemand(2000, 1);
    clock->advance(600);
    launcher->end(1, 0);
    ASSERT_EQ(launcher->launches.size(), 2u);
    EXPECT_EQ(energy.interval(), 2000);

    clock->advance(3);
    launcher->end(2, 3);
    EXPECT_EQ(launcher->launches.size(), 2u);
    EXPECT_EQ(energy.interval(), 0);
    EXPECT_EQ(log->lines.back(), (RecordingHelperLog::Line{true, "power relay ended at once with status 3"}));

    // The next demand change tries again, once the guard since the last
    // launch is up.
    EXPECT_EQ(energy.setDemand(2000, 1), (EnergySampling::Result{false, std::nullopt}));
    EXPECT_EQ(launcher->launches.size(), 2u);
    EXPECT_EQ(energy.nextUpdate(), clock->monotonic() + 2);
    clock->advance(2);
    energy.update();
    EXPECT_EQ(launcher->launches.size(), 3u);
}

TEST_F(EnergySamplingTest, TheEndOfAReplacedToolChangesNothing) {
    energy.setDemand(5000, 1);
    clock->advance(6);
    energy.setDemand(1000, 1);
    ASSERT_EQ(launcher->launches.size(), 2u);
    launcher->end(1, 15);
    EXPECT_EQ(energy.interval(), 1000);
    EXPECT_EQ(launcher->launches.size(), 2u);
}

TEST_F(EnergySamplingTest, AToolThatCannotStartIsReportedAndNotKept) {
    launcher->fails = true;
    EXPECT_EQ(energy.setDemand(5000, 1), (EnergySampling::Result{false, "No such file or directory"}));
    EXPECT_EQ(energy.interval(), 0);
    EXPECT_EQ(log->lines.back(),
              (RecordingHelperLog::Line{true, "power relay did not start: No such file or directory"}));
}

TEST_F(EnergySamplingTest, StopAllWithdrawsEveryDemand) {
    energy.setDemand(5000, 1);
    energy.setDemand(2000, 2);
    energy.stopAll();
    EXPECT_EQ(energy.demandCount(), 0u);
    EXPECT_EQ(launcher->terminated, (std::vector<std::uint64_t>{1}));
}

} // namespace
} // namespace tavrick
