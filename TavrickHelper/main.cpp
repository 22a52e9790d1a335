/*
 * Starts the helper process: picks a mode from the command line, prepares signals and settings,
 * then either runs one command-line task and returns its result, or hands a socket received from
 * systemd to a Daemon and enters the Qt event loop. Signals are blocked before the Qt application
 * exists, and settings are final before openControl copies the root from them. With
 * TAVRICK_HELPER_TEST_HOOKS defined, the environment can override settings and have launches
 * logged.
 */
#include "ChildToolLauncher.h"
#include "Daemon.h"
#include "HelperCommandLine.h"
#include "HelperLog.h"
#include "HelperSettings.h"
#include "Support/Log.h"
#include "ToolLauncher.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>

namespace {

// A signalfd for signals blocked from now on (before any thread starts, so
// that none of them ever takes the signal instead).
int blockedSignal(int signal) {
    // A signalfd does not stop normal delivery by itself: unblocked, SIGTERM or SIGINT would take
    // its default action and end the process instead of waiting to be read from the descriptor.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

#ifdef TAVRICK_HELPER_TEST_HOOKS
// The helper built for the tests (never installed) takes the machine, its
// client and its folders from the environment, and logs to standard error.
void applyTestEnvironment(tavrick::HelperSettings& settings) {
    // A variable set to an empty string counts as unset, so the installed default stays.
    auto text = [](const char* name) -> const char* {
        const char* value = std::getenv(name);
        return value && *value ? value : nullptr;
    };
    if (auto root = text("TAVRICK_HELPER_ROOT")) settings.root = tavrick::FileSystemRoot(root);
    if (auto client = text("TAVRICK_HELPER_CLIENT")) settings.clientExecutable = client;
    if (auto state = text("TAVRICK_HELPER_STATE")) settings.stateFolder = state;
    if (auto run = text("TAVRICK_HELPER_RUN")) settings.runFolder = run;
    if (auto relay = text("TAVRICK_HELPER_RELAY")) settings.relayExecutable = relay;
    if (auto bus = text("TAVRICK_HELPER_SYSTEM_BUS")) settings.systemBus = bus;
    if (auto seconds = text("TAVRICK_HELPER_HOUSEKEEPING")) settings.housekeepingSeconds = std::atof(seconds);
    if (auto seconds = text("TAVRICK_HELPER_IDLE")) settings.idleSeconds = std::atof(seconds);
    if (auto seconds = text("TAVRICK_HELPER_ALLOWED_WITHIN")) settings.allowedWithinSeconds = std::atof(seconds);
    if (auto seconds = text("TAVRICK_HELPER_RELAY_GRACE")) settings.relayGraceSeconds = std::atof(seconds);
    settings.relayTakesPaths = text("TAVRICK_HELPER_ROOT") || text("TAVRICK_HELPER_RUN");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        std::fprintf(stderr, "%s%s\n", type == QtCriticalMsg ? "error: " : "", message.toUtf8().constData());
        std::fflush(stderr);
    });
}

// A launcher that logs a line for every tool it starts: the helper's own
// lines about its tools are limited in number, the tests count the starts.
class ShownLaunches : public tavrick::ToolLauncher {
public:
    ShownLaunches(std::shared_ptr<tavrick::ToolLauncher> launcher, std::shared_ptr<tavrick::HelperLog> log)
        : launcher_(std::move(launcher)), log_(std::move(log)) {
        // Users of the wrapper set onEnded on it, not on the wrapped launcher, so ends are passed
        // on from here. The outer onEnded is looked up at each end, which lets it be set after
        // construction.
        launcher_->onEnded = [this](std::uint64_t handle, int status) {
            if (onEnded) onEnded(handle, status);
        };
    }
    Launch launch(const std::string& path, const std::vector<std::string>& arguments) override {
        // Logged before the launch, so an attempt that fails to start counts too.
        log_->info("Tool launched");
        return launcher_->launch(path, arguments);
    }
    void terminate(std::uint64_t handle) override { launcher_->terminate(handle); }
    bool isRunning(std::uint64_t handle) const override { return launcher_->isRunning(handle); }

private:
    std::shared_ptr<tavrick::ToolLauncher> launcher_;
    std::shared_ptr<tavrick::HelperLog> log_;
};
#endif

} // namespace

// The privileged helper. The installed program reads the real machine only:
// never a root taken from the environment.
int main(int argc, char** argv) {
    using namespace tavrick;
    const std::vector<std::string> arguments(argv, argv + argc);
    const auto choice = HelperCommandLine::choose(arguments);
    // The daemon takes SIGTERM and the fan test SIGINT through a descriptor; in other modes -1
    // stands for none and the signal is not blocked here. This has to precede QCoreApplication,
    // since threads inherit the mask in force when they are created.
    const int terminationSignal = choice.mode == HelperCommandLine::Mode::daemon ? blockedSignal(SIGTERM) : -1;
    const int interruptSignal = choice.mode == HelperCommandLine::Mode::fanTest ? blockedSignal(SIGINT) : -1;
    // A write to a socket or pipe whose other end has closed then fails with EPIPE instead of
    // ending the helper.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    HelperSettings settings = HelperSettings::installed();
#ifdef TAVRICK_HELPER_TEST_HOOKS
    applyTestEnvironment(settings);
#else
    installLogHandler("TavrickHelper");
#endif
    auto log = HelperLog::system();
    // Holds its own copy of the root, so each call opens the fan control on the root settled
    // above, whatever later happens to settings.
    auto openControl = [root = settings.root] { return FanControl::open(root); };

    switch (choice.mode) {
    case HelperCommandLine::Mode::selfTest:
        return HelperCommandLine::runSelfTest(std::cout, settings, std::make_shared<ChildToolLauncher>(), log);
    case HelperCommandLine::Mode::fanAuto: return HelperCommandLine::runFanAuto(std::cout, settings, openControl);
    case HelperCommandLine::Mode::fanTest:
        return HelperCommandLine::runFanTest(std::cout, settings,
                                             HelperCommandLine::fanTestPlan(arguments, choice.fanTestIndex),
                                             openControl, log, interruptSignal);
    case HelperCommandLine::Mode::daemon: break;
    }

    // systemd passes sockets as descriptors from 3 up. Exactly one is wanted, the one
    // SD_LISTEN_FDS_START names below. The argument 1 clears the LISTEN_ variables, so child tools
    // do not take the socket for theirs.
    if (sd_listen_fds(1) != 1) {
        log->error("No socket to listen on: the helper runs from its socket unit");
        return 0;
    }
    Daemon::Environment environment;
    environment.settings = settings;
    environment.log = log;
    environment.clock = SystemClock::shared();
    environment.launcher = std::make_shared<ChildToolLauncher>();
    environment.openControl = openControl;
#ifdef TAVRICK_HELPER_TEST_HOOKS
    // The tests count the checks that found the helper still needed.
    if (std::getenv("TAVRICK_HELPER_SHOW_CHECKS")) environment.checked = [log] { log->info("Housekeeping check"); };
    if (std::getenv("TAVRICK_HELPER_SHOW_LAUNCHES"))
        environment.launcher = std::make_shared<ShownLaunches>(environment.launcher, log);
#endif
    Daemon daemon(std::move(environment));
    daemon.start(SD_LISTEN_FDS_START, terminationSignal);
    app.exec();
    return 0;
}
