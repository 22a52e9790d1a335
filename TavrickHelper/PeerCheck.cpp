#include "PeerCheck.h"

#include "Fans/HelperProtocol.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

// Kernels from 6.5 on hand out a pidfd of a socket's peer; the C library of
// the oldest supported systems does not name the option yet.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace tavrick {

namespace {

std::string procPath(pid_t pid, const char* leaf) {
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

std::optional<std::string> readSmall(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The value of a "Name:\tvalue" line of a /proc text.
std::optional<std::string> field(const std::string& text, std::string_view name) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 || line[name.size()] != ':') continue;
        return std::string(trimmed(std::string_view(line).substr(name.size() + 1)));
    }
    return std::nullopt;
}

// The pid of the process a pidfd holds, as its fdinfo says; nothing once the
// process is gone (the kernel then shows -1).
std::optional<pid_t> pidOf(int pidfd) {
    auto text = readSmall("/proc/self/fdinfo/" + std::to_string(pidfd));
    if (!text) return std::nullopt;
    auto value = field(*text, "Pid");
    if (!value) return std::nullopt;
    auto pid = parseDecimalInteger(*value);
    if (!pid || *pid <= 0 || *pid > INT_MAX) return std::nullopt;
    return static_cast<pid_t>(*pid);
}

} // namespace

Pidfd::~Pidfd() {
    if (fd_ >= 0) ::close(fd_);
}

Pidfd& Pidfd::operator=(Pidfd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool Pidfd::exited() const {
    if (fd_ < 0) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

const ProcessInspector& ProcessInspector::machine() {
    static const ProcessInspector inspector;
    return inspector;
}

std::optional<ProcessInspector::Pinned> ProcessInspector::pin(int socket) const {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid <= 0)
        return std::nullopt;
    const int fd = peerPidfd(socket);
    if (fd >= 0) {
        Pidfd pidfd(fd);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        // The pid comes from the pidfd itself: the process that connected.
        auto pid = pidOf(fd);
        if (!pid) return std::nullopt;
        return Pinned{std::move(pidfd), *pid, credentials.uid};
    }
    // Only a kernel without the option falls back; any other failure (the
    // peer is gone) is a refusal.
    if (errno != ENOPROTOOPT && errno != EINVAL) return std::nullopt;
    Pidfd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, credentials.pid, 0)));
    if (!pidfd.valid()) return std::nullopt;
    ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
    return Pinned{std::move(pidfd), credentials.pid, credentials.uid};
}

int ProcessInspector::peerPidfd(int socket) const {
    int fd = -1;
    socklen_t size = sizeof fd;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &fd, &size) != 0) return -1;
    if (fd < 0) errno = ESRCH;
    return fd;
}

std::optional<unsigned long long> ProcessInspector::startTime(pid_t pid) const {
    auto text = readSmall(procPath(pid, "stat"));
    if (!text) return std::nullopt;
    // The name in parentheses may hold anything: count fields after the last ')'.
    const auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text->substr(close + 1));
    std::string value;
    // After the name: state is field 3, start time field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> value)) return std::nullopt;
    }
    auto parsed = parseDecimalInteger(value);
    if (!parsed || *parsed < 0) return std::nullopt;
    return static_cast<unsigned long long>(*parsed);
}

std::optional<uid_t> ProcessInspector::effectiveUser(pid_t pid) const {
    auto text = readSmall(procPath(pid, "status"));
    if (!text) return std::nullopt;
    auto value = field(*text, "Uid");
    if (!value) return std::nullopt;
    const auto ids = splitWhitespace(*value);
    if (ids.size() < 2) return std::nullopt;
    auto uid = parseDecimalInteger(ids[1]);
    if (!uid || *uid < 0 || *uid > static_cast<long long>(UINT_MAX)) return std::nullopt;
    return static_cast<uid_t>(*uid);
}

std::optional<std::string> ProcessInspector::executablePath(pid_t pid) const {
    char link[PATH_MAX + 1];
    const ssize_t length = ::readlink(procPath(pid, "exe").c_str(), link, PATH_MAX);
    if (length <= 0) return std::nullopt;
    return std::string(link, static_cast<std::size_t>(length));
}

std::optional<struct stat> ProcessInspector::executableFile(pid_t pid) const {
    struct stat info {};
    if (::stat(procPath(pid, "exe").c_str(), &info) != 0) return std::nullopt;
    return info;
}

std::optional<long> ProcessInspector::tracer(pid_t pid) const {
    auto text = readSmall(procPath(pid, "status"));
    if (!text) return std::nullopt;
    auto value = field(*text, "TracerPid");
    if (!value) return std::nullopt;
    auto parsed = parseDecimalInteger(*value);
    if (!parsed || *parsed < 0 || *parsed > LONG_MAX) return std::nullopt;
    return static_cast<long>(*parsed);
}

PeerCheck::Result PeerCheck::check(int socket) const {
    const std::string notApplication = HelperProtocol::notTheApplication;
    const ProcessInspector& process = *inspector_;
    auto pinned = process.pin(socket);
    if (!pinned) return Refusal{notApplication, "its credentials cannot be read or it is gone", std::nullopt};
    const pid_t pid = pinned->pid;
    const uid_t uid = pinned->uid;
    const std::string who = "process " + std::to_string(pid) + " of uid " + std::to_string(uid);
    const auto started = process.startTime(pid);
    if (!started || process.exited(pinned->pidfd)) return Refusal{notApplication, who + " is gone", uid};
    // A process that changed its user since it connected is not the one
    // that connected as far as the helper cares.
    if (process.effectiveUser(pid) != uid) return Refusal{notApplication, who + " now runs as another user", uid};

    // The executable: the installed application's very file.
    auto executable = process.executablePath(pid);
    if (!executable) return Refusal{notApplication, who + " has no executable to check", uid};
    // The path is the client's own choice: quoted and escaped for the log.
    const std::string shown = quotedForLog(*executable);
    if (*executable != installed_) return Refusal{notApplication, who + " runs " + shown, uid};
    auto running = process.executableFile(pid);
    struct stat file {};
    if (!running || ::stat(installed_.c_str(), &file) != 0 || running->st_dev != file.st_dev ||
        running->st_ino != file.st_ino)
        return Refusal{notApplication, who + " runs a replaced " + shown, uid};
    if (!S_ISREG(file.st_mode) || file.st_uid != ::geteuid())
        return Refusal{notApplication, who + " runs " + shown + ", which the helper's user does not own", uid};
    if (file.st_mode & (S_IWGRP | S_IWOTH))
        return Refusal{notApplication, who + " runs " + shown + ", which others may write", uid};

    auto tracer = process.tracer(pid);
    if (!tracer) return Refusal{notApplication, who + " cannot be checked for a tracer", uid};
    if (*tracer != 0)
        return Refusal{HelperProtocol::tracedClient, who + " is traced by process " + std::to_string(*tracer),
                       uid};

    // Still the same process: alive, so its pid was its own all along, and
    // started when it was.
    if (process.exited(pinned->pidfd) || process.startTime(pid) != started)
        return Refusal{notApplication, who + " is gone", uid};
    return Admitted{std::move(pinned->pidfd), pid, uid, *started};
}

} // namespace tavrick
