#include "Entry/AppDelegate.h"
#include "Entry/SingleInstance.h"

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

std::filesystem::path privateFolder(const test::TempDir& dir, const char* name) {
    const auto folder = dir.mkdir(name);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsToTheFirst) {
    test::TempDir dir;
    const auto folder = privateFolder(dir, "run");
    SingleInstance first(folder);
    ASSERT_EQ(first.claim(), SingleInstance::Role::first);
    std::vector<std::vector<std::string>> received;
    QObject::connect(&first, &SingleInstance::received, [&](const auto& arguments) { received.push_back(arguments); });

    SingleInstance second(folder);
    ASSERT_EQ(second.claim(), SingleInstance::Role::second);
    // The second waits for a receipt that the first sends from its event loop.
    const std::vector<std::string> arguments = {"tavrick://dashboard/week", "--install-helper", "naïve ✓"};
    auto handed = std::async(std::launch::async, [&] { return second.handOver(arguments); });
    ASSERT_TRUE(waitFor([&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(handed.get());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], arguments);
}

TEST(SingleInstance, ALockLeftByAProgramThatDiedIsTakenOver) {
    test::TempDir dir;
    const auto folder = privateFolder(dir, "run");
    // A lock taken by a process that then died without letting it go, and
    // the socket file it left.
    SingleInstance instance(folder);
    const auto own = instance.privateFolder();
    std::filesystem::create_directory(own);
    ::chmod(own.c_str(), 0700);
    const QString lockPath = QString::fromStdString((own / SingleInstance::lockName).string());
    const pid_t gone = ::fork();
    if (gone == 0) {
        QLockFile lock(lockPath);
        lock.tryLock(0);
        ::_exit(0);
    }
    ::waitpid(gone, nullptr, 0);
    ASSERT_TRUE(std::filesystem::exists(own / SingleInstance::lockName));
    std::ofstream(own / SingleInstance::socketName) << "";
    EXPECT_EQ(instance.claim(), SingleInstance::Role::first);
}

// The lock and the socket stand in a folder only the user can enter: one
// of its name that is a link elsewhere (set there by someone else in a
// shared temporary folder) is not taken, and one the user opened up is
// closed again.
TEST(SingleInstance, TheLockAndSocketFolderIsTheUsersOwnAndPrivate) {
    test::TempDir dir;
    const auto folder = dir.mkdir("run");
    ::chmod(folder.c_str(), 0777);
    const auto elsewhere = dir.mkdir("elsewhere");
    {
        SingleInstance instance(folder);
        std::filesystem::create_directory_symlink(elsewhere, instance.privateFolder());
        EXPECT_EQ(instance.claim(), SingleInstance::Role::failed);
        EXPECT_FALSE(std::filesystem::exists(elsewhere / SingleInstance::lockName));
        std::filesystem::remove(instance.privateFolder());
    }
    SingleInstance instance(folder);
    std::filesystem::create_directory(instance.privateFolder());
    ::chmod(instance.privateFolder().c_str(), 0755);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::first);
    struct stat status {};
    ASSERT_EQ(::stat(instance.privateFolder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST(SingleInstance, AHandOverThatIsNotAListOfArgumentsIsRefused) {
    test::TempDir dir;
    const auto folder = privateFolder(dir, "run");
    SingleInstance first(folder);
    ASSERT_EQ(first.claim(), SingleInstance::Role::first);
    int received = 0;
    QObject::connect(&first, &SingleInstance::received, [&](const auto&) { ++received; });

    const std::vector<QByteArray> messages = {"{\"a\":1}\n", "[1,2]\n", "not json\n",
                                              QByteArray(SingleInstance::maximumMessage + 10, '[')};
    for (const QByteArray& message : messages) {
        SCOPED_TRACE(message.left(20).toStdString());
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(first.socketPath().string()));
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(message);
        socket.flush();
        // The first instance drops the connection without a receipt.
        EXPECT_TRUE(waitFor([&] {
            socket.waitForReadyRead(0);
            return socket.state() == QLocalSocket::UnconnectedState;
        }));
        EXPECT_FALSE(socket.readAll().contains("ok"));
    }
    EXPECT_EQ(received, 0);
}

// Whatever the runtime folder's mode (0755 where a session made it so), a
// second launch finds the first one there and hands over.
class ProgramLaunchedAgain : public testing::TestWithParam<mode_t> {};

TEST_P(ProgramLaunchedAgain, HandsItsUrlOverAndExitsZeroAndTheFirstActsOnIt) {
    test::TempDir dir;
    const auto folder = dir.mkdir("run");
    ::chmod(folder.c_str(), GetParam());
    // The first instance found as the program finds it, in this session.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.string()));
    const std::filesystem::path found = SingleInstance::defaultFolder();
    qputenv("XDG_RUNTIME_DIR", runtime);
    ASSERT_EQ(found, folder);
    SingleInstance first(found);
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
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.mkdir("config").string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir.mkdir("data").string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(TAVRICK_APP_PROGRAM),
                 {QStringLiteral("tavrick://dashboard/processes"), QStringLiteral("--show-dashboard"),
                  QStringLiteral("week")});
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The dashboard option first, then the URL.
    EXPECT_EQ(pages, (std::vector<std::string>{"week", "processes"}));
    // The second launch made nothing of its own.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "Tavrick"));
}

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

TEST(FanReportLaunch, PrintsTheReportAndExitsBeforeAnythingStartsEvenBesideARunningInstance) {
    test::TempDir dir;
    const auto folder = privateFolder(dir, "run");
    SingleInstance first(folder);
    ASSERT_EQ(first.claim(), SingleInstance::Role::first);
    int received = 0;
    QObject::connect(&first, &SingleInstance::received, [&](const auto&) { ++received; });

    QProcess report;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(folder.string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir.path() / "config").string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((dir.path() / "data").string()));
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
    EXPECT_TRUE(printed.endsWith("\n") && !printed.endsWith("\n\n")) << printed.toStdString();
    // No settings, no history, nothing handed to the running instance.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
    waitFor([] { return false; }, 4);
    EXPECT_EQ(received, 0);
}

} // namespace
} // namespace tavrick
