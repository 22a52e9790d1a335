#include "PeerCheck.h"
#include "Fans/HelperProtocol.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrick {
namespace {

std::string thisExecutable() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// A connected pair of sockets: the check reads the credentials of the end it
// is given.
struct Pair {
    Pair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }
    ~Pair() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    int ends[2] = {-1, -1};
};

// The machine, except for what a test changes: the start times read one
// after another, whether the pinned process has exited by the n-th look, and
// the user the process now runs as.
class ScriptedInspector final : public ProcessInspector {
public:
    std::optional<Pinned> pin(int socket) const override {
        auto pinned = ProcessInspector::pin(socket);
        if (pinned && pid) pinned->pid = *pid;
        return pinned;
    }
    std::optional<unsigned long long> startTime(pid_t process) const override {
        if (startTimes.empty()) return ProcessInspector::startTime(process);
        const auto next = startTimes.front();
        if (startTimes.size() > 1) startTimes.pop_front();
        return next;
    }
    std::optional<uid_t> effectiveUser(pid_t process) const override {
        return user ? user : ProcessInspector::effectiveUser(process);
    }
    bool exited(const Pidfd& pidfd) const override {
        ++looks;
        return (exitedFromLook && looks >= *exitedFromLook) || ProcessInspector::exited(pidfd);
    }

    std::optional<pid_t> pid;
    mutable std::deque<std::optional<unsigned long long>> startTimes;
    std::optional<uid_t> user;
    std::optional<int> exitedFromLook;
    mutable int looks = 0;
};

TEST(PeerCheckTest, ThisProcessRunningTheInstalledProgramIsAdmittedWithItsPidfd) {
    Pair pair;
    PeerCheck check(thisExecutable());
    auto result = check.check(pair.ends[0]);
    ASSERT_TRUE(std::holds_alternative<PeerCheck::Admitted>(result)) << std::get<PeerCheck::Refusal>(result).reason;
    const auto& admitted = std::get<PeerCheck::Admitted>(result);
    EXPECT_EQ(admitted.pid, ::getpid());
    EXPECT_EQ(admitted.uid, ::geteuid());
    EXPECT_EQ(admitted.startTime, PeerCheck::startTime(::getpid()));
    ASSERT_TRUE(admitted.pidfd.valid());
    EXPECT_FALSE(admitted.pidfd.exited());
}

// What happens to the process between the pidfd and the end of the check.
TEST(PeerCheckTest, AProcessReplacedOrGoneDuringTheCheckIsRefused) {
    const auto self = PeerCheck::startTime(::getpid()).value();
    struct Case {
        const char* name;
        std::function<void(ScriptedInspector&)> script;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"another process took the pid: it started later",
         [&](ScriptedInspector& i) {
             i.startTimes = {self, self + 250};
         },
         " is gone"},
        {"the process exited while its files were read", [](ScriptedInspector& i) { i.exitedFromLook = 2; },
         " is gone"},
        {"the process had exited before its start time was read", [](ScriptedInspector& i) { i.exitedFromLook = 1; },
         " is gone"},
        {"its start time cannot be read", [](ScriptedInspector& i) { i.startTimes = {std::nullopt}; }, " is gone"},
        {"it changed its user after it connected", [](ScriptedInspector& i) { i.user = ::geteuid() + 1; },
         " now runs as another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInspector inspector;
        c.script(inspector);
        Pair pair;
        PeerCheck check(thisExecutable(), &inspector);
        auto result = check.check(pair.ends[0]);
        ASSERT_TRUE(std::holds_alternative<PeerCheck::Refusal>(result));
        const auto& refusal = std::get<PeerCheck::Refusal>(result);
        EXPECT_EQ(refusal.reply, HelperProtocol::notTheApplication);
        EXPECT_NE(refusal.reason.find(c.reason), std::string::npos) << refusal.reason;
    }
    // Untouched, the same inspector admits.
    ScriptedInspector inspector;
    Pair pair;
    EXPECT_TRUE(
        std::holds_alternative<PeerCheck::Admitted>(PeerCheck(thisExecutable(), &inspector).check(pair.ends[0])));
}

// A kernel without the peer's own pidfd: the pid of the credentials is
// pinned instead; any other failure to get the pidfd is a refusal.
TEST(PeerCheckTest, WithoutThePeersPidfdThePidIsPinnedAndOtherFailuresRefuse) {
    class NoPeerPidfd final : public ProcessInspector {
    public:
        explicit NoPeerPidfd(int error) : error_(error) {}
        int peerPidfd(int) const override {
            errno = error_;
            return -1;
        }

    private:
        int error_;
    };
    const std::pair<int, bool> cases[] = {{ENOPROTOOPT, true}, {EINVAL, true}, {ESRCH, false}};
    for (const auto& [error, admitted] : cases) {
        SCOPED_TRACE(error);
        NoPeerPidfd inspector(error);
        Pair pair;
        auto result = PeerCheck(thisExecutable(), &inspector).check(pair.ends[0]);
        ASSERT_EQ(std::holds_alternative<PeerCheck::Admitted>(result), admitted);
        if (admitted) {
            EXPECT_EQ(std::get<PeerCheck::Admitted>(result).pid, ::getpid());
            EXPECT_TRUE(std::get<PeerCheck::Admitted>(result).pidfd.valid());
        }
    }
}

// A real client that connects and is gone (exited and reaped, its pid free
// for another) before the helper looks at it.
TEST(PeerCheckTest, AClientGoneBeforeTheCheckIsRefused) {
    test::TempDir dir;
    const auto path = dir.path() / "socket";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::_exit(connected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    // The child ran this very program: only its being gone turns it away.
    auto result = PeerCheck(thisExecutable()).check(accepted);
    ASSERT_TRUE(std::holds_alternative<PeerCheck::Refusal>(result));
    EXPECT_EQ(std::get<PeerCheck::Refusal>(result).reply, HelperProtocol::notTheApplication);
    ::close(accepted);
    ::close(listening);
}

} // namespace
} // namespace tavrick
