#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace tavrick {

// Decides whether the process at the other end of an accepted connection
// may use the helper: it must run the installed application (the same file,
// owned by the helper's own user and writable by no one else) and must not
// be traced. The process is pinned by a pidfd and its start time, so a
// process that exits during the check and whose pid is reused fails it.
// Always reads the machine's own /proc.
class PeerCheck {
public:
    struct Peer {
        pid_t pid = 0;
        uid_t uid = 0;
    };
    struct Refusal {
        // The sentence sent to the client.
        std::string reply;
        // What the log says about it.
        std::string reason;
    };

    explicit PeerCheck(std::string installedApplication) : installed_(std::move(installedApplication)) {}

    // The peer's credentials from the kernel.
    static std::optional<Peer> peerOf(int socket);
    // Nothing when the client is welcome.
    std::optional<Refusal> check(int socket) const;

    // Pieces, for tests.
    static std::optional<unsigned long long> startTime(pid_t pid);
    static std::optional<long> tracerOf(pid_t pid);

private:
    std::string installed_;
};

} // namespace tavrick
