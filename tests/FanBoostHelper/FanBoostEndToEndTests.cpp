// The Fan Boost section, its model and the helper's client against the real
// helper daemon on the fixture machine of the daemon tests (two applesmc fans,
// 1200–6000 rpm): a level chosen in the section boosts the fixture's fans,
// Automatic gives them back, and a helper that goes away shows in the section.

#include "../Components/PinnedLocale.h"
#include "../Helper/HelperProcess.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Models/FanBoostModel.h"
#include "Models/HelperClient.h"
#include "ModuleViews/Fans/FanBoostControl.h"
#include "Support/Clock.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPushButton>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

namespace tavrick {
namespace {

using Level = FanBoostModel::Level;

const std::string hwmon = "/sys/class/hwmon/hwmon0/";

// Runs the event loop until the condition holds: at most `rounds` rounds,
// each resting 10 ms (a minute at least), so a helper that never answers
// fails the test instead of hanging it.
bool until(const std::function<bool()>& condition, int rounds = 6000) {
    for (int round = 0; round < rounds; ++round) {
        if (condition()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

SystemReading twoFans() {
    SystemReading reading(Date::now(), 2);
    reading.sensors = SensorsReading{};
    for (int i = 0; i < 2; ++i) reading.sensors->fans.push_back({i, 1200, std::nullopt, 1200.0, 6000.0});
    reading.sensors->groups = {{SensorGroup::cpu, 45, 45, 1}};
    return reading;
}

struct FanBoostEndToEndTest : ::testing::Test {
    test::PinnedLocale locale{test::english24};
    test::HelperProcess helper;
    test::TempDir dir;
    std::shared_ptr<bool> installed = std::make_shared<bool>(true);
    std::unique_ptr<HelperClient> client;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<FanBoostModel> model;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<FanBoostControl> control;

    void SetUp() override {
        helper.start();
        HelperClient::Environment environment;
        environment.socketPath = helper.socket().string();
        environment.unitFileState = [installed = installed]() -> QCoro::Task<std::optional<std::string>> {
            co_return std::string(*installed ? "enabled" : "not-found");
        };
        // Only a helper that never answers meets the time limit: a slow,
        // loaded machine must not.
        environment.timeout = std::chrono::seconds(120);
        environment.helperUser = ::geteuid();
        client = std::make_unique<HelperClient>(environment);
        QCoro::waitFor(client->refresh());
        settings = std::make_unique<SettingsStore>(dir.path() / "Tavrick.conf");
        AppSettings::registerDefaults(*settings);
        model = std::make_unique<FanBoostModel>(*settings, *client);
        Monitor::Environment monitorEnvironment;
        monitorEnvironment.threaded = false;
        monitor = std::make_unique<Monitor>(false, monitorEnvironment);
        monitor->apply(twoFans());
        control = std::make_unique<FanBoostControl>(*monitor, *model, *client, settings.get());
        control->setOnScreen(true);
    }
    void TearDown() override {
        control.reset();
        model.reset();
        client.reset();
    }

    std::string fan(int number, const char* file) const {
        return helper.machineFile(hwmon + "fan" + std::to_string(number) + "_" + file);
    }
    bool fansAt(const std::string& manual, const std::string& output) const {
        return fan(1, "manual") == manual && fan(2, "manual") == manual &&
               (output.empty() || (fan(1, "output") == output && fan(2, "output") == output));
    }
};

TEST_F(FanBoostEndToEndTest, ALevelBoostsTheFansAutomaticGivesThemBackAndAMissingHelperShows) {
    ASSERT_EQ(client->state(), HelperService::State::installed);
    ASSERT_TRUE(control->viewModel().controlsEnabled);
    ASSERT_TRUE(until([&] { return model->status().has_value(); })) << helper.log();
    EXPECT_FALSE(control->viewModel().summary) << "automatic: no hold summary";

    control->levelButton(Level::medium)->click();
    ASSERT_TRUE(until([&] { return fansAt("1", "3600"); })) << helper.log();
    ASSERT_TRUE(until([&] { return control->viewModel().summary == QStringLiteral("2 of 2 held"); }));
    EXPECT_EQ(settings->number(FanBoostModel::boostKey, -9), 0.5);
    EXPECT_FALSE(control->viewModel().failureNotice);

    control->levelButton(Level::automatic)->click();
    ASSERT_TRUE(until([&] { return fansAt("0", ""); })) << helper.log();
    EXPECT_EQ(model->level(), Level::automatic);

    // The helper goes away while a boost is asked for: the request fails,
    // the section falls back to Automatic and says why.
    helper.stop(SIGKILL);
    // Nothing listens for it either: the service is gone with it.
    helper.closeSocket();
    control->levelButton(Level::full)->click();
    ASSERT_TRUE(until([&] { return model->message().has_value(); }));
    EXPECT_EQ(model->level(), Level::automatic);
    EXPECT_EQ(control->viewModel().selected, static_cast<int>(Level::automatic));
    EXPECT_TRUE(control->viewModel().failureNotice);

    // And once its service is gone the controls are disabled with the notice.
    *installed = false;
    QCoro::waitFor(client->refresh());
    EXPECT_FALSE(control->viewModel().controlsEnabled);
    EXPECT_FALSE(control->levelButton(Level::low)->isEnabled() && control->levelButton(Level::low)->parentWidget()->isEnabled());
    EXPECT_EQ(control->viewModel().helperNotice, "Fan boost needs Tavrick's helper: Settings ▸ General.");
}

} // namespace
} // namespace tavrick
