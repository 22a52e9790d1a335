// The helper under a connect/close flood on its socket, as any local user
// can make one: the clients it serves are still answered, polkit's answers
// still reach them, a new client of another user is served with at most a
// turn of the flood ahead of it, SIGTERM still ends it, and what the flood
// costs is paced by its rate, however its connections come.

#include "EventLoopWait.h"
#include "HelperProcess.h"
#include "Listener.h"
#include "Support/Clock.h"
#include "Support/Json.h"
#include "Fans/HelperProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavrick {
namespace {

using test::eventually;

constexpr uid_t nobody = 65534;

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
            if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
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

// Connections opened by another process (as `uid`, user nobody by default,
// when the test runs as root) and held in the helper's queue, until the
// queue is full or it opened as many as it wanted: it says how many it
// opened, then, when asked, how many of them the helper has closed since.
class QueuedConnections {
public:
    QueuedConnections(const std::filesystem::path& socket, int wanted, uid_t uid = nobody)
        : fds_(static_cast<std::size_t>(wanted), -1) {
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
            if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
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

// However many connections a flood has waiting, the socket holds no more
// of them than a turn of the helper takes: a new client of another user,
// whose connect waits behind them, is taken at the helper's next turn, not
// behind thousands of the flood's, whether the flood comes from one user or
// from several.
TEST(HelperFloodQueue, ANewClientWaitsBehindAtMostOneTurnOfAFlood) {
    if (::getuid() != 0) GTEST_SKIP() << "the flood must come from other users than the client's: root only";
    struct Case {
        const char* name;
        // Each flooding user and the connections it opens, in turn, until
        // the queue is full.
        std::vector<std::pair<uid_t, int>> floods;
    };
    const Case cases[] = {
        {"one user", {{nobody, 5000}}},
        {"two users", {{nobody, 16}, {nobody - 1, 5000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HelperProcess helper;
        if (!helper.authorityReady()) GTEST_SKIP() << "no dbus-daemon for polkit's fake authority";
        helper.start();
        ASSERT_EQ(helper.connect().call("version"), json::parse(R"({"id":1,"version":"3"})"));

        helper.signal(SIGSTOP);
        ASSERT_TRUE(eventually([&] { return helper.stopped(); }));
        std::vector<std::unique_ptr<QueuedConnections>> queues;
        int made = 0;
        for (const auto& [uid, wanted] : c.floods) {
            queues.push_back(std::make_unique<QueuedConnections>(helper.socket(), wanted, uid));
            const auto opened = queues.back()->made();
            ASSERT_TRUE(opened) << "the connecting process failed";
            made += *opened;
        }
        // The new client: its connect waits for room behind the flood's.
        std::optional<Json> answer;
        std::thread newcomer([&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const timeval wait{60, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, helper.socket().c_str(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return;
            }
            answer = test::HelperConnection::adopt(fd).call("version");
        });
        helper.signal(SIGCONT);
        newcomer.join();
        EXPECT_EQ(answer, json::parse(R"({"id":1,"version":"3"})")) << helper.log();

        // What the helper had taken of the flood's by then: all it closed.
        int closed = 0;
        for (auto& queue : queues) {
            const auto count = queue->closed();
            ASSERT_TRUE(count) << "the connecting process failed";
            closed += *count;
        }
        EXPECT_LE(closed, 64) << "the new client waited behind " << closed << " of the flood's " << made
                              << " connections";
    }
}

// Connections wait on the socket, as many as it holds, and SIGTERM with
// them: the helper serves the signal, having taken at most a turn of them.
TEST_F(HelperFloodTest, ASignalIsServedWhileAFullQueueWaits) {
    helper.start();
    auto client = helper.connect();
    ASSERT_EQ(client.call("version"), json::parse(R"({"id":1,"version":"3"})"));

    helper.signal(SIGSTOP);
    ASSERT_TRUE(eventually([&] { return helper.stopped(); }));
    constexpr int wanted = 1000;
    QueuedConnections queue(helper.socket(), wanted);
    const auto made = queue.made();
    ASSERT_TRUE(made) << "the connecting process failed";
    ASSERT_GT(*made, 0);
    helper.signal(SIGTERM);
    helper.signal(SIGCONT);
    EXPECT_EQ(helper.waitForExit(), 0) << helper.log();
    EXPECT_TRUE(helper.logged("Terminated: giving the fans back before exiting")) << helper.log();

    const auto closed = queue.closed();
    ASSERT_TRUE(closed) << "the connecting process failed";
    EXPECT_LE(*closed, 64) << "the helper took more than a turn before it served SIGTERM";
}

// An authority never asked: every connection of the pacing tests is turned
// away, or refused by the check, before anything is asked.
class NeverAsked final : public Authority {
public:
    void check(const Subject&, const std::string& action, Reply) override {
        ADD_FAILURE() << "polkit asked about " << action;
    }
};

// The helper's listener on a socket of the test's, on a clock that stands
// still until the test moves it. Its connections are the test's, of one
// user, who is over its budget after the first; the check refuses that one.
struct PacedListener {
    test::TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    NeverAsked authority;
    HelperContext context;
    ConnectionLimits limits = [] {
        ConnectionLimits limits;
        limits.checkBurst = 1;
        limits.checksPerSecond = 1;
        limits.turnAwayBurst = 100;
        limits.turnAwaysPerSecond = 100;
        return limits;
    }();
    Listener listener{context,
                      [](int) -> PeerCheck::Result {
                          return PeerCheck::Refusal{"Not the application.", "a test's connection", std::nullopt};
                      },
                      authority,
                      clock,
                      std::make_shared<RecordingHelperLog>(),
                      limits};
    sockaddr_un address{};
    // The test's ends of the connections the listener has not closed yet.
    std::vector<int> open;

    PacedListener() {
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, (dir.path() / "helper.sock").c_str(), sizeof address.sun_path - 1);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket, SOMAXCONN) != 0 || !listener.listen(socket))
            ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
        listening = socket;
    }
    ~PacedListener() {
        for (int fd : open) ::close(fd);
    }
    PacedListener(const PacedListener&) = delete;
    PacedListener& operator=(const PacedListener&) = delete;

    // Opens a connection; false when the socket's queue is full.
    bool connect() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
        open.push_back(fd);
        return true;
    }
    // Closes the test's end of each connection the listener has closed;
    // how many.
    int reap() {
        const auto gone = std::partition(open.begin(), open.end(), [](int fd) {
            pollfd p{fd, POLLRDHUP, 0};
            return !(::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP)));
        });
        const int count = static_cast<int>(open.end() - gone);
        for (auto it = gone; it != open.end(); ++it) ::close(*it);
        open.erase(gone, open.end());
        return count;
    }

    int listening = -1;
};

// A flood is paced by its rate over a window, however its connections come:
// one at a time, in bursts under half of what a turn takes, or a full queue
// at once. While the clock stands still the helper turns away no more than
// its allowance, then leaves the socket alone with the flood's latest
// connections waiting; once the clock has moved on by what a queue and a
// turn take at the rate, it takes them.
TEST(HelperFloodPacing, AFloodIsPacedByItsRateHoweverItsConnectionsCome) {
    for (const int burst : {1, 16, 33}) {
        SCOPED_TRACE(testing::Message() << "bursts of " << burst);
        PacedListener paced;
        const ConnectionLimits& limits = paced.limits;
        int closed = 0;
        bool waiting = false;
        // A burst, then the loop turned until the listener has closed it all,
        // or for a while: what it leaves waiting, it has stopped taking.
        for (int round = 0; round < 200 && !waiting; ++round) {
            for (int i = 0; i < burst && paced.connect(); ++i) {
            }
            for (int turn = 0; turn < 50 && !paced.open.empty(); ++turn) {
                test::turnEventLoop(1);
                closed += paced.reap();
            }
            waiting = !paced.open.empty();
        }
        EXPECT_TRUE(waiting) << "the listener took all " << closed << " connections of the flood";
        EXPECT_LE(closed, static_cast<int>(limits.turnAwayBurst + limits.checkBurst));

        paced.clock->advance((limits.queue + limits.turnAwaysATurn) / limits.turnAwaysPerSecond);
        EXPECT_TRUE(test::waitUntil([&] {
            closed += paced.reap();
            return paced.open.empty();
        })) << paced.open.size()
            << " connections still wait";
    }
}

} // namespace
} // namespace tavrick
