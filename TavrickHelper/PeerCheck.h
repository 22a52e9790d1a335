#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <variant>

namespace tavrick {

// A pidfd: a handle on one process that no later process can take over,
// closed when it goes.
class Pidfd {
public:
    Pidfd() = default;
    explicit Pidfd(int fd) : fd_(fd) {}
    ~Pidfd();
    Pidfd(Pidfd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Pidfd& operator=(Pidfd&& other) noexcept;
    Pidfd(const Pidfd&) = delete;
    Pidfd& operator=(const Pidfd&) = delete;

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // Whether its process has exited (a pidfd reads as readable then); true
    // for no pidfd at all.
    bool exited() const;

private:
    int fd_ = -1;
};

// What the peer check reads of a process. The machine's own kernel and /proc
// unless a test puts another in its place.
class ProcessInspector {
public:
    struct Pinned {
        Pidfd pidfd;
        pid_t pid = 0;
        // The user the peer connected as.
        uid_t uid = 0;
    };
    virtual ~ProcessInspector() = default;

    // The peer of a connected socket, held by a pidfd taken before anything
    // else about it is read: the kernel's own pidfd of the peer
    // (SO_PEERPIDFD) where it has one, else a pidfd opened on the pid the
    // credentials name.
    virtual std::optional<Pinned> pin(int socket) const;
    // Field 22 of /proc/PID/stat: the moment the process started, in ticks
    // since boot.
    virtual std::optional<unsigned long long> startTime(pid_t pid) const;
    // The process's effective user (the second of the Uid: line of its
    // status), which its socket's credentials name.
    virtual std::optional<uid_t> effectiveUser(pid_t pid) const;
    // Where /proc/PID/exe points, and the file it opens.
    virtual std::optional<std::string> executablePath(pid_t pid) const;
    virtual std::optional<struct stat> executableFile(pid_t pid) const;
    // The TracerPid: of its status (0 when none).
    virtual std::optional<long> tracer(pid_t pid) const;
    virtual bool exited(const Pidfd& pidfd) const { return pidfd.exited(); }

    static const ProcessInspector& machine();

protected:
    // The kernel's pidfd of the socket's peer (SO_PEERPIDFD); -1 with errno
    // set when it gives none (ENOPROTOOPT or EINVAL: a kernel without it).
    virtual int peerPidfd(int socket) const;
};

// Decides whether the process at the other end of an accepted connection
// may use the helper: it must run the installed application (the same file,
// owned by the helper's own user and writable by no one else) and must not
// be traced. The process is pinned by a pidfd before its credentials are
// trusted, and must still be alive, with the start time it had, once the
// check is done: a process that exits during the check, and any process
// that takes over its pid, fails it.
class PeerCheck {
public:
    // A welcome client: the process behind it and its handle.
    struct Admitted {
        Pidfd pidfd;
        pid_t pid = 0;
        uid_t uid = 0;
        unsigned long long startTime = 0;
    };
    struct Refusal {
        // The sentence sent to the client.
        std::string reply;
        // What the log says about it.
        std::string reason;
        // The user the peer connected as, when that could be read.
        std::optional<uid_t> uid;
    };
    using Result = std::variant<Admitted, Refusal>;

    explicit PeerCheck(std::string installedApplication, const ProcessInspector* inspector = nullptr)
        : installed_(std::move(installedApplication)),
          inspector_(inspector ? inspector : &ProcessInspector::machine()) {}

    Result check(int socket) const;

    // Pieces, for tests.
    static std::optional<unsigned long long> startTime(pid_t pid) { return ProcessInspector::machine().startTime(pid); }
    static std::optional<long> tracerOf(pid_t pid) { return ProcessInspector::machine().tracer(pid); }

private:
    std::string installed_;
    const ProcessInspector* inspector_;
};

} // namespace tavrick
