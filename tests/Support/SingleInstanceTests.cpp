#include "Support/SingleInstance.h"

#include "EventLoopWait.h"
#include "TestSupport.h"

#include <QLocalSocket>
#include <QLockFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>

namespace tavrick {
namespace {

using test::waitUntil;

constexpr const char* name = "app.example.Program";

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsToTheFirst) {
    test::TempDir dir;
    const auto folder = dir.mkdirPrivate("run");
    SingleInstance first(name, folder);
    ASSERT_EQ(first.claim(), SingleInstance::Role::first);
    std::vector<std::vector<std::string>> received;
    QObject::connect(&first, &SingleInstance::received, [&](const auto& arguments) { received.push_back(arguments); });

    SingleInstance second(name, folder);
    ASSERT_EQ(second.claim(), SingleInstance::Role::second);
    // The second waits for a receipt that the first sends from its event loop.
    const std::vector<std::string> arguments = {"tavrick://dashboard/week", "--install-helper", "naïve ✓"};
    auto handed = std::async(std::launch::async, [&] { return second.handOver(arguments); });
    ASSERT_TRUE(waitUntil([&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(handed.get());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], arguments);
}

TEST(SingleInstance, ALockLeftByAProgramThatDiedIsTakenOver) {
    test::TempDir dir;
    const auto folder = dir.mkdirPrivate("run");
    // A lock taken by a process that then died without letting it go, and
    // the socket file it left.
    SingleInstance instance(name, folder);
    const auto own = instance.privateFolder();
    std::filesystem::create_directory(own);
    ::chmod(own.c_str(), 0700);
    const QString lockPath = QString::fromStdString(instance.lockPath().string());
    const pid_t gone = ::fork();
    if (gone == 0) {
        QLockFile lock(lockPath);
        lock.tryLock(0);
        ::_exit(0);
    }
    ::waitpid(gone, nullptr, 0);
    ASSERT_TRUE(std::filesystem::exists(instance.lockPath()));
    std::ofstream(instance.socketPath()) << "";
    EXPECT_EQ(instance.claim(), SingleInstance::Role::first);
}

// The lock and the socket stand in a folder only the user can enter, made
// in a runtime folder of any mode (the shared temporary folder too). A
// folder of that name set there first by someone else, as a link elsewhere,
// as a folder of another user's, or as one that others can write into, is
// not trusted: nothing is claimed in it. One the user only opened to
// reading is closed again and used.
TEST(SingleInstance, OnlyAFolderOfTheUsersOwnThatNoOneElseCanWriteIsUsed) {
    struct Case {
        const char* name;
        // Sets the folder of that name up before the claim, or leaves none.
        std::function<void(const std::filesystem::path& own, const std::filesystem::path& elsewhere)> set;
        SingleInstance::Role role;
    };
    const auto folderWith = [](mode_t mode, uid_t owner) {
        return [mode, owner](const std::filesystem::path& own, const std::filesystem::path&) {
            std::filesystem::create_directory(own);
            ASSERT_EQ(::chmod(own.c_str(), mode), 0);
            if (owner != ::getuid()) {
                if (::chown(own.c_str(), owner, owner) != 0) GTEST_SKIP() << "only root can give a folder away";
            }
        };
    };
    const uid_t someoneElse = ::getuid() + 4242;
    const Case cases[] = {
        {"none yet", [](const auto&, const auto&) {}, SingleInstance::Role::first},
        {"the user's own, private", folderWith(0700, ::getuid()), SingleInstance::Role::first},
        {"the user's own, open to reading", folderWith(0755, ::getuid()), SingleInstance::Role::first},
        {"the user's own, others may write", folderWith(0777, ::getuid()), SingleInstance::Role::failed},
        {"the user's own, the group may write", folderWith(0770, ::getuid()), SingleInstance::Role::failed},
        {"another user's, private", folderWith(0700, someoneElse), SingleInstance::Role::failed},
        {"another user's, open to all", folderWith(0777, someoneElse), SingleInstance::Role::failed},
        {"a link to a folder elsewhere",
         [](const std::filesystem::path& own, const std::filesystem::path& elsewhere) {
             std::filesystem::create_directory_symlink(elsewhere, own);
         },
         SingleInstance::Role::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // A runtime folder as open as the shared temporary folder.
        const auto folder = dir.mkdir("run");
        ::chmod(folder.c_str(), 01777);
        const auto elsewhere = dir.mkdir("elsewhere");
        SingleInstance instance(name, folder);
        c.set(instance.privateFolder(), elsewhere);
        if (testing::Test::IsSkipped()) continue;
        EXPECT_EQ(instance.claim(), c.role);
        struct stat status {};
        ASSERT_EQ(::lstat(instance.privateFolder().c_str(), &status), 0);
        if (c.role == SingleInstance::Role::first) {
            EXPECT_EQ(status.st_mode & 07777, 0700u);
            EXPECT_TRUE(std::filesystem::exists(instance.lockPath()));
        } else {
            // Nothing of the claim is left there, nor where a link points.
            EXPECT_FALSE(std::filesystem::exists(instance.lockPath()));
            EXPECT_FALSE(std::filesystem::exists(instance.socketPath()));
            EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
        }
    }
}

// Two programs of different names keep out of each other's way.
TEST(SingleInstance, ProgramsOfOtherNamesAreEachFirst) {
    test::TempDir dir;
    const auto folder = dir.mkdirPrivate("run");
    SingleInstance one(name, folder);
    SingleInstance other("app.example.Other", folder);
    EXPECT_EQ(one.claim(), SingleInstance::Role::first);
    EXPECT_EQ(other.claim(), SingleInstance::Role::first);
    EXPECT_NE(one.socketPath(), other.socketPath());
}

TEST(SingleInstance, AHandOverThatIsNotAListOfArgumentsIsRefused) {
    test::TempDir dir;
    const auto folder = dir.mkdirPrivate("run");
    SingleInstance first(name, folder);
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
        EXPECT_TRUE(waitUntil([&] {
            socket.waitForReadyRead(0);
            return socket.state() == QLocalSocket::UnconnectedState;
        }));
        EXPECT_FALSE(socket.readAll().contains("ok"));
    }
    EXPECT_EQ(received, 0);
}

} // namespace
} // namespace tavrick
