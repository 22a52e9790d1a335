/*
 * Checks how the application delegate turns launches, URLs and reopen requests into actions. A
 * recorder supplies the delegate's callbacks and a fake helper, so a test reads back what was
 * asked for without opening a real dashboard or installing anything. The URL and reopen tests look
 * at results straight away, while the helper's installation runs as a coroutine and needs the
 * event loop turned first.
 */
#include "Entry/AppDelegate.h"

#include "App/Services/HelperService.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrick {
namespace {

// State and copy are plain members that a test sets before the launch. They stay as set, since
// refresh only counts its calls.
class FakeHelper : public HelperService {
public:
    State state() const override { return state_; }
    InstalledCopy installedCopy() const override { return copy_; }
    QCoro::Task<void> refresh() override {
        ++refreshes;
        co_return;
    }
    State state_ = State::notInstalled;
    InstalledCopy copy_ = InstalledCopy::thisProgram;
    int refreshes = 0;
};

// The callbacks made here hold this object's address, so it has to outlive the delegate and stay
// in place. The tests declare it first for that reason.
struct Recorder {
    std::vector<std::string> actions;
    FakeHelper helper;
    int installs = 0;

    AppDelegate::Actions make() {
        AppDelegate::Actions made;
        made.openDashboardPage = [this](const std::string& page) { actions.push_back("page " + page); };
        made.openWatchedMac = [this](const QUuid& mac) {
            actions.push_back("mac " + mac.toString(QUuid::WithoutBraces).toStdString());
        };
        made.openDashboardWindow = [this] { actions.push_back("open dashboard"); };
        made.helper = &helper;
        made.installHelper = [this]() -> QCoro::Task<void> {
            ++installs;
            co_return;
        };
        return made;
    }
};

// Ten rounds, because handling one event may queue another that a single pass would leave behind.
void runPending() {
    for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
}

TEST(AppDelegate, ASecondLaunchActsOnEveryUrlInOrderAndReopensWhenItAsksForNothing) {
    Recorder recorder;
    AppDelegate delegate(recorder.make());

    delegate.handOver(LaunchArguments::parse({"tavrick://dashboard/processes", "https://example.org/",
                                              "tavrick://mac/6f9619ff-8b86-d011-b42d-00c04fc964ff",
                                              "tavrick://mac/nonsense", "tavrick://x/nonsense"}));
    // Three of the five act, in order. The web address and the mac link without a valid id do
    // nothing, and the unknown page falls back to the overview.
    EXPECT_EQ(recorder.actions, (std::vector<std::string>{"page processes",
                                                          "mac 6f9619ff-8b86-d011-b42d-00c04fc964ff",
                                                          "page overview"}));

    recorder.actions.clear();
    delegate.handOver(LaunchArguments::parse({"--show-dashboard", "cpu"}));
    EXPECT_EQ(recorder.actions, (std::vector<std::string>{"page cpu"}));

    // Nothing asked and no window open: the dashboard is opened.
    recorder.actions.clear();
    delegate.handOver(LaunchArguments::parse({}));
    EXPECT_EQ(recorder.actions, (std::vector<std::string>{"open dashboard"}));
}

TEST(AppDelegate, ReopenBringsTheDashboardForwardInsteadOfOpeningASecond) {
    Recorder recorder;
    AppDelegate delegate(recorder.make());
    // With true the delegate opens nothing itself and returns true.
    EXPECT_TRUE(delegate.reopen(true));
    EXPECT_TRUE(recorder.actions.empty());

    QWidget dashboard;
    // The widget is never handed to the delegate; its object name is what marks it as the
    // dashboard.
    dashboard.setObjectName(QStringLiteral("dashboard"));
    // The hidden dashboard is shown again and the answer is false, with no request to open
    // another.
    EXPECT_FALSE(delegate.reopen(false));
    EXPECT_TRUE(dashboard.isVisible());
    EXPECT_TRUE(recorder.actions.empty());
    EXPECT_TRUE(AppDelegate::hasVisibleWindows());
}

TEST(AppDelegate, InstallsTheHelperUnlessItIsInstalledForThisBuild) {
    using State = HelperService::State;
    using Copy = HelperService::InstalledCopy;
    struct Case {
        State state;
        Copy copy;
        int installs;
    };
    const Case cases[] = {
        {State::notInstalled, Copy::thisProgram, 1},
        {State::needsApproval, Copy::thisProgram, 1},
        {State::failed, Copy::thisProgram, 1},
        {State::installed, Copy::thisProgram, 0},
        // Installed for another build: this one goes in its place.
        {State::installed, Copy::otherBuild, 1},
        // This build is installed already; its copy is the one to start.
        {State::installed, Copy::sameBuild, 0},
        {State::installed, Copy::replaced, 0},
    };
    for (const auto& [state, copy, installs] : cases) {
        // Tells the cases apart in a failure message: the state is the tens and the copy the
        // units.
        SCOPED_TRACE(static_cast<int>(state) * 10 + static_cast<int>(copy));
        Recorder recorder;
        recorder.helper.state_ = state;
        recorder.helper.copy_ = copy;
        AppDelegate delegate(recorder.make());
        delegate.launched(LaunchArguments::parse({"--install-helper"}));
        runPending();
        // The helper's state is refreshed once in each case, even where no installation follows.
        EXPECT_EQ(recorder.helper.refreshes, 1);
        EXPECT_EQ(recorder.installs, installs);
    }
}

} // namespace
} // namespace tavrick
