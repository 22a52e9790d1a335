/*
 * Starts the built programs as child processes while the test itself holds their single copy, and
 * checks what reaches it and what the children leave on disk. The claim has to come before the
 * child starts, or the child would become the first copy and keep running. Arguments travel from
 * the child through the `received` signal, which needs this process's event loop; the tests
 * therefore wait with waitFor, which turns it. Each test uses a temporary runtime folder, so a
 * copy running in the real session is not involved.
 */
#include "Entry/AppDelegate.h"
#include "Support/SingleInstance.h"

#include "SessionBus.h"
#include "TestSupport.h"

#include <QLocalSocket>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

namespace tavrick {
namespace {

using test::waitFor;

// The programs' names, as they claim their single copy.
constexpr const char* applicationName = "app.oskerval.Tavrick";
// Differs from the application's name, so a claim for one program doesn't stand for the other.
constexpr const char* widgetsName = "app.oskerval.TavrickWidgets";

// Names the config and data folders without making them. A test can then take the mere existence
// of "data" as proof that the program wrote something.
QProcessEnvironment environmentIn(const test::TempDir& dir, const std::filesystem::path& runtime) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir.path() / "config").string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((dir.path() / "data").string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Whatever the runtime folder's mode (0755 where a session made it so), a
// second launch finds the first one there and hands over.
class ProgramLaunchedAgain : public testing::TestWithParam<mode_t> {};

// The chain under test runs from the child's arguments through `received` and
// LaunchArguments::parse to AppDelegate::handOver, which calls the action that fills `pages`.
TEST_P(ProgramLaunchedAgain, HandsItsUrlOverAndExitsZeroAndTheFirstActsOnIt) {
    test::TempDir dir;
    const auto folder = dir.mkdir("run");
    ::chmod(folder.c_str(), GetParam());
    // The first instance found as the program finds it, in this session.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Set just long enough for defaultFolder() to read it, and put back before the assertion,
    // which leaves the test when it fails. The child gets its own value through its process
    // environment.
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.string()));
    const std::filesystem::path found = SingleInstance::defaultFolder();
    qputenv("XDG_RUNTIME_DIR", runtime);
    // With mode 0755 this shows that the wider mode doesn't send the program to another folder,
    // where the two copies would miss each other.
    ASSERT_EQ(found, folder);
    SingleInstance first(applicationName, found);
    ASSERT_EQ(first.claim(), SingleInstance::Role::first);
    std::vector<std::string> pages;
    AppDelegate::Actions actions;
    actions.openDashboardPage = [&](const std::string& page) { pages.push_back(page); };
    AppDelegate delegate(actions);
    QObject::connect(&first, &SingleInstance::received,
                     [&](const auto& arguments) { delegate.handOver(LaunchArguments::parse(arguments)); });

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(folder.string()));
    // Here the folders are made beforehand, so the closing check looks for "Tavrick" inside "data"
    // and not for "data" itself.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.mkdir("config").string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir.mkdir("data").string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(TAVRICK_APP_PROGRAM),
                 {QStringLiteral("tavrick://dashboard/processes"), QStringLiteral("--show-dashboard"),
                  QStringLiteral("week")});
    ASSERT_TRUE(second.waitForStarted());
    // A blocking wait for the process would stop the loop that has to take the child's message.
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The dashboard option first, then the URL.
    EXPECT_EQ(pages, (std::vector<std::string>{"week", "processes"}));
    // The second launch made nothing of its own.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "Tavrick"));
}

// The desktop widgets claim their copy the same way: a second start from the
// menu asks the first to show the gallery and ends; one at login asks
// nothing. Neither makes anything of its own.
TEST(WidgetsLaunchedAgain, AskTheFirstForTheGalleryOrNothingAtLogin) {
    test::TempDir dir;
    const auto folder = dir.mkdirPrivate("run");
    SingleInstance first(widgetsName, folder);
    ASSERT_EQ(first.claim(), SingleInstance::Role::first);
    std::vector<std::vector<std::string>> received;
    QObject::connect(&first, &SingleInstance::received, [&](const auto& arguments) { received.push_back(arguments); });
    // `handedOver` is the number of messages the first copy should get from one start with these
    // arguments.
    struct Case {
        QStringList arguments;
        std::size_t handedOver;
    };
    // No arguments and "--gallery" both arrive as one message holding "--gallery", so a plain
    // start from the menu is turned into the gallery request. "--autostart" still ends with exit
    // code 0 but sends none.
    const Case cases[] = {{{}, 1}, {{QStringLiteral("--gallery")}, 1}, {{QStringLiteral("--autostart")}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // `first` lives through all the cases, so the messages of the case before must not be
        // counted again.
        received.clear();
        QProcess second;
        second.setProcessEnvironment(environmentIn(dir, folder));
        second.start(QStringLiteral(TAVRICK_WIDGETS_PROGRAM), c.arguments);
        ASSERT_TRUE(second.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        // Fatal on a mismatch, because front() below needs at least one message.
        ASSERT_EQ(received.size(), c.handedOver);
        if (c.handedOver) {
            EXPECT_EQ(received.front(), std::vector<std::string>{"--gallery"});
        }
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
    }
}

// Two modes give two runs, named in octal: 0755 becomes "Mode0755", where a plain decimal print
// would read "Mode493".
INSTANTIATE_TEST_SUITE_P(RuntimeFolderModes, ProgramLaunchedAgain, testing::Values(mode_t{0700}, mode_t{0755}),
                         [](const auto& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Mode%04o", static_cast<unsigned>(info.param));
                             return std::string(name);
                         });

} // namespace
} // namespace tavrick

namespace tavrick {
namespace {

// The report option stands between two others that would otherwise act, and has to win over both
// wherever it is placed. The claim held by `first` shows that the report neither waits for a
// running copy nor talks to it.
TEST(FanReportLaunch, PrintsTheReportAndExitsBeforeAnythingStartsEvenBesideARunningInstance) {
    test::TempDir dir;
    const auto folder = dir.mkdirPrivate("run");
    SingleInstance first(applicationName, folder);
    ASSERT_EQ(first.claim(), SingleInstance::Role::first);
    int received = 0;
    QObject::connect(&first, &SingleInstance::received, [&](const auto&) { ++received; });

    QProcess report;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(folder.string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir.path() / "config").string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((dir.path() / "data").string()));
    // The report reads its machine from this fixture tree, so the model expected below doesn't
    // depend on the computer running the test.
    environment.insert(QStringLiteral("TAVRICK_ROOT"),
                       QString::fromStdString(test::fixturePath("applesmc/machine").string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    report.setProcessEnvironment(environment);
    report.start(QStringLiteral(TAVRICK_APP_PROGRAM),
                 {QStringLiteral("--show-dashboard"), QStringLiteral("--fan-report"), QStringLiteral("--install-helper")});
    ASSERT_TRUE(report.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return report.state() == QProcess::NotRunning; }));
    EXPECT_EQ(report.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(report.exitCode(), 0);
    const QByteArray printed = report.readAllStandardOutput();
    EXPECT_TRUE(printed.startsWith("Tavrick fan report\nModel MacBookPro16,1, ")) << printed.toStdString();
    // Exactly one line end closes the report: a missing one fails the first half, a blank last
    // line the second.
    EXPECT_TRUE(printed.endsWith("\n") && !printed.endsWith("\n\n")) << printed.toStdString();
    // No settings, no history, nothing handed to the running instance.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
    // The condition can't come true, so this turns the loop for four rounds, up to 400 ms in all.
    // A message still on its way would arrive here and be counted; checking at once could miss it.
    waitFor([] { return false; }, 4);
    EXPECT_EQ(received, 0);
}

} // namespace
} // namespace tavrick
