// The helper under a connect/close flood on its socket, as any local user
// can make one: the clients it serves are still answered, polkit's answers
// still reach them, a new client of another user is served, and SIGTERM
// still ends it.

#include "HelperProcess.h"
#include "Support/Json.h"
#include "Fans/HelperProtocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavrick {
namespace {

using test::eventually;

// A process looping connect(); close(); on the helper's socket, as user
// nobody when the test runs as root (as this user otherwise), until it goes.
class Flooder {
public:
    explicit Flooder(const std::filesystem::path& socket) {
        void* shared = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) {
            ADD_FAILURE() << "no shared counter: " << std::strerror(errno);
            return;
        }
        shared_ = new (shared) Shared;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only system calls from here on: the test program has threads.
            if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(126);
            // It goes with the test, however that ends; asked after the change
            // of user, which forgets it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(0);
            for (;;) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd < 0) continue;
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                    shared_->made.fetch_add(1, std::memory_order_relaxed);
                ::close(fd);
            }
        }
        pid_ = pid;
    }
    ~Flooder() {
        stop();
        if (shared_) ::munmap(shared_, sizeof(Shared));
    }
    Flooder(const Flooder&) = delete;
    Flooder& operator=(const Flooder&) = delete;

    unsigned long long made() const { return shared_ ? shared_->made.load(std::memory_order_relaxed) : 0; }
    // Killed: a connect() waiting for room in a full backlog would never
    // see a gentler word.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }

private:
    struct Shared {
        std::atomic<unsigned long long> made{0};
    };
    Shared* shared_ = nullptr;
    pid_t pid_ = 0;
};

// Connections opened by another process (as user nobody when the test runs
// as root) and held in the helper's queue: it says how many it opened, then,
// when asked, how many of them the helper has closed since.
class QueuedConnections {
public:
    QueuedConnections(const std::filesystem::path& socket, int wanted) : fds_(static_cast<std::size_t>(wanted), -1) {
        if (::pipe2(report_, O_CLOEXEC) != 0 || ::pipe2(ask_, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes: " << std::strerror(errno);
            return;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only system calls from here on: the test program has threads.
            // Its copy of the asking end goes, so that the read below ends
            // when the test program does.
            ::close(ask_[1]);
            // Descriptors enough for them all, where the hard limit allows.
            rlimit files{};
            if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
                files.rlim_cur = files.rlim_max;
                ::setrlimit(RLIMIT_NOFILE, &files);
            }
            if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(126);
            // It goes with the test, however that ends; asked after the change
            // of user, which forgets it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(0);
            int made = 0;
            // Until the queue is full: a connection waits there, connected,
            // until the helper takes it.
            while (made < wanted) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (fd < 0) break;
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                    ::close(fd);
                    break;
                }
                fds_[static_cast<std::size_t>(made++)] = fd;
            }
            if (::write(report_[1], &made, sizeof made) != sizeof made) ::_exit(1);
            char asked = 0;
            if (::read(ask_[0], &asked, 1) != 1) ::_exit(1);
            int closed = 0;
            for (int i = 0; i < made; ++i) {
                pollfd p{fds_[static_cast<std::size_t>(i)], POLLIN, 0};
                if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) ++closed;
            }
            ::_exit(::write(report_[1], &closed, sizeof closed) == sizeof closed ? 0 : 1);
        }
        pid_ = pid;
        ::close(report_[1]);
        ::close(ask_[0]);
        report_[1] = ask_[0] = -1;
    }
    ~QueuedConnections() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {report_[0], report_[1], ask_[0], ask_[1]})
            if (fd >= 0) ::close(fd);
    }
    QueuedConnections(const QueuedConnections&) = delete;
    QueuedConnections& operator=(const QueuedConnections&) = delete;

    // How many it opened; nothing when it failed.
    std::optional<int> made() { return number(); }
    // How many of them the helper has closed.
    std::optional<int> closed() {
        if (ask_[1] < 0 || ::write(ask_[1], "?", 1) != 1) return std::nullopt;
        return number();
    }

private:
    std::optional<int> number() {
        int value = 0;
        if (report_[0] < 0 || ::read(report_[0], &value, sizeof value) != sizeof value) return std::nullopt;
        return value;
    }

    std::vector<int> fds_;
    int report_[2] = {-1, -1};
    int ask_[2] = {-1, -1};
    pid_t pid_ = 0;
};

struct HelperFloodTest : ::testing::Test {
    test::HelperProcess helper;

    void SetUp() override {
        if (!helper.authorityReady()) GTEST_SKIP() << "no dbus-daemon for polkit's fake authority";
    }
};

TEST_F(HelperFloodTest, AFloodOfConnectionsStallsNeitherItsClientsNorItsSignals) {
    helper.start();
    auto client = helper.connect();
    ASSERT_EQ(client.call("version"), json::parse(R"({"id":1,"version":"3"})"));

    Flooder flood(helper.socket());
    // The flood is on: thousands of connections made, and it goes on.
    ASSERT_TRUE(eventually([&] { return flood.made() >= 3000; })) << helper.log();

    // The client it serves is answered while the flood goes on, and so is a
    // request polkit must allow (its answer comes over the bus).
    EXPECT_EQ(client.call("version"), json::parse(R"({"id":2,"version":"3"})")) << helper.log();
    auto usage = client.call("processUsage", Json{{"pids", Json::array({::getpid()})}});
    ASSERT_TRUE(usage) << helper.log();
    EXPECT_FALSE(usage->contains("refused")) << *usage;
    // A new client of another user than the flood's is served too.
    if (::getuid() == 0) {
        auto newcomer = helper.connect();
        ASSERT_TRUE(newcomer.connected());
        EXPECT_EQ(newcomer.call("version"), json::parse(R"({"id":1,"version":"3"})")) << helper.log();
    }
    const auto before = flood.made();
    ASSERT_TRUE(eventually([&] { return flood.made() >= before + 1000; })) << "the flood stopped";

    // And SIGTERM ends it, the flood still going.
    EXPECT_EQ(helper.stop(SIGTERM), 0) << helper.log();
    EXPECT_TRUE(helper.logged("Terminated: giving the fans back before exiting"));
    // The flood was turned away before its processes were looked at.
    EXPECT_NE(helper.log().find("connects too often"), std::string::npos) << helper.log();
}

// A thousand connections wait on the socket, and SIGTERM with them: the
// helper takes only a share of the queue before it serves the signal, and
// the rest is never taken.
TEST_F(HelperFloodTest, ASignalIsServedBeforeAQueueOfConnectionsIsTaken) {
    helper.start();
    auto client = helper.connect();
    ASSERT_EQ(client.call("version"), json::parse(R"({"id":1,"version":"3"})"));

    helper.signal(SIGSTOP);
    ASSERT_TRUE(eventually([&] { return helper.stopped(); }));
    constexpr int wanted = 1000;
    QueuedConnections queue(helper.socket(), wanted);
    const auto made = queue.made();
    ASSERT_TRUE(made) << "the connecting process failed";
    ASSERT_EQ(*made, wanted) << "the socket's queue is too short";
    helper.signal(SIGTERM);
    helper.signal(SIGCONT);
    EXPECT_EQ(helper.waitForExit(), 0) << helper.log();
    EXPECT_TRUE(helper.logged("Terminated: giving the fans back before exiting")) << helper.log();

    const auto closed = queue.closed();
    ASSERT_TRUE(closed) << "the connecting process failed";
    EXPECT_LT(*closed, wanted / 4) << "the helper took the queue before it served SIGTERM";
}

} // namespace
} // namespace tavrick
