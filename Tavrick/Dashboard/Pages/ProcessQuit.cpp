/*
 * Ties a quit request to one particular process rather than to a bare pid. Taking a hold opens a
 * pidfd, reads the start time from the stat file and, when asked, converts it to Unix time to
 * compare with the moment the row was read. Terminating reads the start time again and signals
 * only on a match. The hold owns its descriptor, so it moves but never copies.
 */
#include "Dashboard/Pages/ProcessQuit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <utility>

namespace tavrick {

namespace {

int openPidfd(std::int32_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int sendThrough(int fd, int signal) {
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
#else
    (void)fd;
    (void)signal;
    // terminate reads errno after a failure: setting it here keeps a stale ESRCH from being
    // reported as a process that is gone.
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

std::optional<std::uint64_t> processStartTicks(std::int32_t pid, const std::string& procRoot) {
    if (pid <= 0) return std::nullopt;
    std::ifstream file(procRoot + "/" + std::to_string(pid) + "/stat");
    if (!file) return std::nullopt;
    std::string text;
    std::getline(file, text, '\0');
    // The name in parentheses may hold anything, blanks and ')' included:
    // the fields start after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // After the name: state is field 3, starttime field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) return std::nullopt;
    }
    std::uint64_t ticks = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    // The whole field must be digits within 64 bits; a partly numeric one counts as unreadable.
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return ticks;
}

std::optional<double> bootTime(const std::string& procRoot) {
    std::ifstream file(procRoot + "/stat");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("btime ", 0) != 0) continue;
        std::uint64_t seconds = 0;
        const char* begin = line.data() + 6;
        const auto [end, error] = std::from_chars(begin, line.data() + line.size(), seconds);
        if (error != std::errc() || end == begin) return std::nullopt;
        return static_cast<double>(seconds);
    }
    return std::nullopt;
}

ProcessHold::ProcessHold(ProcessHold&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(other.pid_), start_(other.start_) {}

ProcessHold& ProcessHold::operator=(ProcessHold&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        pid_ = other.pid_;
        start_ = other.start_;
    }
    return *this;
}

ProcessHold::~ProcessHold() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<ProcessHold> ProcessHold::take(std::int32_t pid, const std::string& procRoot,
                                             std::optional<double> seenBefore) {
    if (pid <= 0) return std::nullopt;
    const int fd = openPidfd(pid);
    if (fd < 0) return std::nullopt;
    // Holding the descriptor from here on means the early returns below close it through the
    // destructor.
    ProcessHold hold;
    hold.fd_ = fd;
    hold.pid_ = pid;
    // Read after the pidfd exists: the start time is the pidfd's process's
    // as long as that process lives.
    const auto start = processStartTicks(pid, procRoot);
    if (!start) return std::nullopt;
    hold.start_ = *start;
    if (seenBefore) {
        const auto boot = bootTime(procRoot);
        const long ticks = sysconf(_SC_CLK_TCK);
        if (!boot || ticks <= 0) return std::nullopt;
        // With boot at 1000, 250 ticks at 100 per second give 1002.5: a row seen at 1002 passes
        // (limit 1003), one seen at 1001 is refused (limit 1002).
        const double started = *boot + static_cast<double>(*start) / static_cast<double>(ticks);
        // The boot time is whole seconds: a second's grace.
        if (started > *seenBefore + 1) return std::nullopt;
    }
    return hold;
}

ProcessHold::Outcome ProcessHold::terminate(const std::string& procRoot) const {
    if (fd_ < 0) return Outcome::failed;
    const auto start = processStartTicks(pid_, procRoot);
    if (!start) return Outcome::gone;
    if (*start != start_) return Outcome::startChanged;
    if (sendThrough(fd_, SIGTERM) == 0) return Outcome::sent;
    // The process can still end between the check above and the signal; ESRCH is that case.
    return errno == ESRCH ? Outcome::gone : Outcome::failed;
}

} // namespace tavrick
