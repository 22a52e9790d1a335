#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "History/HistoryArchive.h"
#include "History/HistoryEvent.h"

#include "SessionBus.h"
#include "SilentBus.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace tavrick {
namespace {

using test::SilentBus;
using test::waitFor;

// Both programs started on a desktop whose session bus and system bus take
// connections and never serve them: each shows its window at once and
// works without them, and a quit signal ends it cleanly.
class SilentBuses : public ::testing::TestWithParam<SilentBus::Mode> {
protected:
    void SetUp() override {
        session = std::make_unique<SilentBus>(GetParam());
        system = std::make_unique<SilentBus>(GetParam());
        ASSERT_TRUE(session->ready() && system->ready());
        runtime = dir.mkdir("run");
        ::chmod(runtime.c_str(), 0700);
    }

    void TearDown() override {
        for (QProcess* process : {&second, &program}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished();
        }
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session->address());
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), system->address());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir.path() / "config").string()));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir.mkdir("data").string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        // The widgets program's one-copy socket lives there: a copy started
        // by another test must not answer for this one.
        environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(dir.mkdir("tmp").string()));
        // The programs' own lines, which say what waits for a bus.
        environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // On a screen of their own where an X server is at hand, as on a
        // desktop: the platform itself would ask the session bus there.
        if (display.ready()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), display.display());
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        return environment;
    }

    void start(QProcess& process, const QString& path, const QStringList& arguments) {
        process.setProcessEnvironment(environment());
        process.start(path, arguments);
        ASSERT_TRUE(process.waitForStarted());
        started.start();
    }

    // Whether the program has written `line` on its standard error so far.
    bool said(const char* line) {
        errors += program.readAllStandardError();
        return errors.contains(line);
    }

    // A second start hands over to the first and ends once that one
    // answered: the first one's loop runs.
    void expectSecondStartAnswered(const QString& path, const QStringList& arguments) {
        start(second, path, arguments);
        ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
    }

    // SIGTERM ends the program cleanly.
    void expectQuitOnSignal() {
        QElapsedTimer quitting;
        quitting.start();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }, 300)) << errors.toStdString();
        std::printf("Ended %lld ms after SIGTERM\n", static_cast<long long>(quitting.elapsed()));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }

    test::TempDir dir;
    std::filesystem::path runtime;
    std::unique_ptr<SilentBus> session;
    std::unique_ptr<SilentBus> system;
    test::PrivateDisplay display;
    QProcess program;
    QProcess second;
    QElapsedTimer started;
    QByteArray errors;
};

TEST_P(SilentBuses, TheApplicationShowsItsWindowSamplesAndQuitsWithTheHistorySaved) {
    {
        SettingsStore settings(dir.mkdir("config/Tavrick") / "Tavrick.conf");
        settings.setNumber(SettingsKeys::updateInterval, 1);
        settings.flush();
    }
    start(program, QStringLiteral(TAVRICK_APP_PROGRAM), {QStringLiteral("--show-dashboard")});
    // The buses are asked; neither holds anything up.
    ASSERT_TRUE(waitFor([&] { return session->connections() > 0 && system->connections() > 0; }));
    if (display.ready()) {
        ASSERT_TRUE(waitFor([&] { return display.shows(QStringLiteral("Overview – Tavrick")); })) << errors.toStdString();
        std::printf("The dashboard showed %lld ms after the start\n", static_cast<long long>(started.elapsed()));
    }
    ASSERT_TRUE(waitFor([&] { return said("The first reading came"); })) << errors.toStdString();
    // The tray does as without a host, and what waits for each bus says so.
    ASSERT_TRUE(waitFor([&] { return said("No tray host: the session bus has not answered"); }))
        << errors.toStdString();
    std::printf("The tray fell back %lld ms after the start\n", static_cast<long long>(started.elapsed()));
    EXPECT_TRUE(said("The session bus has not answered: The desktop's session bus hasn't answered yet"));
    EXPECT_TRUE(said("The system bus has not answered: The system bus hasn't answered yet"));
    EXPECT_FALSE(said("bus answered"));
    expectSecondStartAnswered(QStringLiteral(TAVRICK_APP_PROGRAM), {});

    expectQuitOnSignal();
    // The quit was recorded and saved: the history is whole.
    HistoryArchive archive(dir.path() / "data" / "Tavrick" / "History");
    const std::vector<HistoryEvent> events = archive.events(Date::fromUnix(0), Date::now().adding(60));
    const auto has = [&events](HistoryEvent::Kind kind) {
        return std::any_of(events.begin(), events.end(), [kind](const HistoryEvent& event) { return event.kind == kind; });
    };
    EXPECT_TRUE(has(HistoryEvent::Kind::tavrickStarted));
    EXPECT_TRUE(has(HistoryEvent::Kind::tavrickQuit));
}

TEST_P(SilentBuses, TheWidgetsProgramShowsItsGalleryAndQuits) {
    start(program, QStringLiteral(TAVRICK_WIDGETS_PROGRAM), {});
    ASSERT_TRUE(waitFor([&] { return system->connections() > 0; }));
    if (display.ready()) {
        ASSERT_TRUE(waitFor([&] { return display.shows(QStringLiteral("Tavrick Widgets")); })) << errors.toStdString();
        std::printf("The gallery showed %lld ms after the start\n", static_cast<long long>(started.elapsed()));
    }
    ASSERT_TRUE(waitFor([&] { return said("The system bus has not answered"); })) << errors.toStdString();
    expectSecondStartAnswered(QStringLiteral(TAVRICK_WIDGETS_PROGRAM), {QStringLiteral("--gallery")});
    expectQuitOnSignal();
}

// A quit signal that comes while either program is still starting (it has
// just asked the session bus, its first act after taking the signals) still
// ends it cleanly, whatever the buses do.
TEST_P(SilentBuses, AQuitSignalWhileStartingEndsEitherProgramCleanly) {
    for (const char* path : {TAVRICK_APP_PROGRAM, TAVRICK_WIDGETS_PROGRAM}) {
        SCOPED_TRACE(path);
        errors.clear();
        const int asked = session->connections();
        start(program, QString::fromUtf8(path), {});
        ASSERT_TRUE(waitFor([&] { return session->connections() > asked; }));
        expectQuitOnSignal();
    }
}

INSTANTIATE_TEST_SUITE_P(, SilentBuses,
                         ::testing::Values(SilentBus::Mode::silent, SilentBus::Mode::afterAuthentication),
                         [](const ::testing::TestParamInfo<SilentBus::Mode>& info) {
                             return info.param == SilentBus::Mode::silent ? "NeverAnswering"
                                                                          : "SilentAfterAuthentication";
                         });

} // namespace
} // namespace tavrick
