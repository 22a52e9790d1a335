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
    // Within 5 s of the launch the old interval stays.
    ASSERT_EQ(launcher->launches.size(), 1u);
    EXPECT_EQ(lastArguments(), (std::vector<std::string>{"-i", "5000", "-n", "120", "-s", "cpu_power"}));
    EXPECT_EQ(energy.interval(), 5000);

    clock->advance(6);
    energy.setDemand(2000, 2);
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

    // The last demand gone: the tool stops.
    EXPECT_EQ(energy.setDemand(0, 1), (EnergySampling::Result{false, std::nullopt}));
    EXPECT_EQ(launcher->terminated.back(), 3u);
    EXPECT_EQ(energy.interval(), 0);
    EXPECT_EQ(log->texts(), (std::vector<std::string>{"power relay samples every 5000 ms",
                                                      "power relay samples every 2000 ms",
                                                      "power relay samples every 5000 ms"}));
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

    // The next demand change tries again.
    energy.setDemand(2000, 1);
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
