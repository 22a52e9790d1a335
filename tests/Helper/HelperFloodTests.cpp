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
#include <grp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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
            // It goes with the test, however that ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(0);
            if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(126);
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

} // namespace
} // namespace tavrick
