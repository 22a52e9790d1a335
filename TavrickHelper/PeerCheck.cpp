#include "PeerCheck.h"

#include "Fans/HelperProtocol.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <cerrno>
#include <climits>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrick {

namespace {

std::string procPath(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

std::optional<std::string> readSmall(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A pidfd of the process, closed when it goes.
class Pidfd {
public:
    explicit Pidfd(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~Pidfd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Pidfd(const Pidfd&) = delete;
    Pidfd& operator=(const Pidfd&) = delete;
    bool valid() const { return fd_ >= 0; }
    // A pidfd reads as readable once its process has exited.
    bool exited() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    }

private:
    int fd_;
};

} // namespace

std::optional<PeerCheck::Peer> PeerCheck::peerOf(int socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid <= 0)
        return std::nullopt;
    return Peer{credentials.pid, credentials.uid};
}

std::optional<unsigned long long> PeerCheck::startTime(pid_t pid) {
    auto text = readSmall(procPath(pid, "stat"));
    if (!text) return std::nullopt;
    // The name in parentheses may hold anything: count fields after the last ')'.
    const auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text->substr(close + 1));
    std::string field;
    // After the name: state is field 3, start time field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) return std::nullopt;
    }
    auto value = parseDecimalInteger(field);
    if (!value || *value < 0) return std::nullopt;
    return static_cast<unsigned long long>(*value);
}

std::optional<long> PeerCheck::tracerOf(pid_t pid) {
    auto text = readSmall(procPath(pid, "status"));
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("TracerPid:", 0) != 0) continue;
        auto value = parseDecimalInteger(trimmed(std::string_view(line).substr(10)));
        if (!value || *value < 0 || *value > LONG_MAX) return std::nullopt;
        return static_cast<long>(*value);
    }
    return std::nullopt;
}

std::optional<PeerCheck::Refusal> PeerCheck::check(int socket) const {
    const std::string notApplication = HelperProtocol::notTheApplication;
    auto peer = peerOf(socket);
    if (!peer) return Refusal{notApplication, "its credentials cannot be read"};
    const std::string who = "process " + std::to_string(peer->pid) + " of uid " + std::to_string(peer->uid);
    Pidfd pinned(peer->pid);
    const auto started = startTime(peer->pid);
    if (!pinned.valid() || !started) return Refusal{notApplication, who + " is gone"};

    // The executable: the installed application's very file.
    char link[PATH_MAX + 1];
    const ssize_t length = ::readlink(procPath(peer->pid, "exe").c_str(), link, PATH_MAX);
    if (length <= 0) return Refusal{notApplication, who + " has no executable to check"};
    const std::string executable(link, static_cast<std::size_t>(length));
    if (executable != installed_) return Refusal{notApplication, who + " runs " + executable};
    struct stat running {}, file {};
    if (::stat(procPath(peer->pid, "exe").c_str(), &running) != 0 || ::stat(installed_.c_str(), &file) != 0 ||
        running.st_dev != file.st_dev || running.st_ino != file.st_ino)
        return Refusal{notApplication, who + " runs a replaced " + executable};
    if (!S_ISREG(file.st_mode) || file.st_uid != ::geteuid())
        return Refusal{notApplication, who + " runs " + executable + ", which the helper's user does not own"};
    if (file.st_mode & (S_IWGRP | S_IWOTH))
        return Refusal{notApplication, who + " runs " + executable + ", which others may write"};

    auto tracer = tracerOf(peer->pid);
    if (!tracer) return Refusal{notApplication, who + " cannot be checked for a tracer"};
    if (*tracer != 0)
        return Refusal{HelperProtocol::tracedClient, who + " is traced by process " + std::to_string(*tracer)};

    // Still the same process: not exited, its pid not reused.
    if (pinned.exited() || startTime(peer->pid) != started) return Refusal{notApplication, who + " is gone"};
    return std::nullopt;
}

} // namespace tavrick
