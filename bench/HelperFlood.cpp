// What a connect/close flood on the helper's socket costs the clients that
// use it, from another user than theirs, and what it costs the helper.
//
//   bench_HelperFlood [--seconds N] [--helper PATH]
//
// Runs the helper built for the tests (TavrickHelperUnderTest) the way the
// service manager runs it, on a socket of its own, with this program as the
// installed application. A client of its (this process) connects and asks
// for the version over and over; then a flooder, forked and running as user
// nobody (65534; as this user when not run as root), floods the socket for N
// seconds (default 8), while the client keeps asking and a new client tries
// to connect and be served once a second. A new client connects as the
// application does (as Qt's local socket does): when the socket's queue is
// full, it tries again at once, again and again, until there is room. At the end of the flood, with the
// flooder still at it, the helper is sent SIGTERM.
//
// Five floods, each on a helper of its own, after a run without one (what
// the clients cost alone):
// - connect(); close(); as fast as it goes, by a program that is not the
//   application (turned away by the check of the executable);
// - the same by the application itself (which any local user may run),
//   which passes it;
// - bursts of 31 connections, each burst waited out (until the helper has
//   closed them all) before the next: every turn of the helper turns away
//   less than half of the 64 it may take, which a pause on the share of a
//   turn never sees;
// - connections one at a time, 1,900 and 200 a second: each a turn of the
//   helper's loop of its own, which costs more than the connection. The
//   helper turns away 2,000 connections a second without a pause, a turn
//   counting as 8 more: 200 one at a time is just under that.
//
// Printed for each: the connections the flooder made, the helper's CPU
// seconds over the flood (and the share of a core), the lines it logged, the
// delay of the connected client's version (median, slowest), the new
// clients' time from their first try to their first answer (median,
// slowest, and those not served within a second), and the time from SIGTERM
// to the helper's exit. Run it with --helper pointing at another build's
// TavrickHelperUnderTest to compare two helpers under the same floods.

#include "Fans/HelperProtocol.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace Protocol = tavrick::HelperProtocol;

constexpr uid_t nobody = 65534;
// How long the helper is given to exit after SIGTERM before the flood stops.
constexpr auto exitWait = 30s;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

sockaddr_un addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

std::string ownExecutable() {
    char link[4096];
    const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::size_t lineCount(const fs::path& path) {
    const std::string text = readAll(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// utime + stime of a process, in seconds.
double cpuSeconds(pid_t pid) {
    const std::string text = readAll("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14) ticks += std::strtod(field.c_str(), nullptr);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// How a flooder comes.
enum class Pattern {
    // No flood: what the clients cost alone.
    none,
    // connect(); close(); as fast as it goes.
    loop,
    // Bursts of connections, each waited out before the next.
    bursts,
    // So many connections a second, one at a time.
    rate,
};

// The flooder: floods until its standard input hangs up; then writes how
// many connections it made and how many failed.
int flood(const char* socketPath, Pattern pattern, double amount) {
    const sockaddr_un address = addressOf(socketPath);
    unsigned long long made = 0, failed = 0;
    pollfd stop{STDIN_FILENO, POLLIN, 0};
    // A connect() waits for room in a full queue, a while at most: the
    // flood must hear when to stop even once nothing accepts any more.
    const timeval wait{0, 100000};
    const auto connected = [&]() -> int {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ++failed;
            return -1;
        }
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ++failed;
            ::close(fd);
            return -1;
        }
        ++made;
        return fd;
    };
    const auto stopped = [&] { return ::poll(&stop, 1, 0) != 0; };
    const auto begun = Clock::now();
    if (pattern == Pattern::none) {
        stop.events = POLLIN;
        ::poll(&stop, 1, -1);
    }
    for (; pattern != Pattern::none;) {
        if (pattern == Pattern::loop) {
            if ((made + failed) % 256 == 0 && stopped()) break;
            const int fd = connected();
            if (fd >= 0)
                ::close(fd);
            else if (stopped())
                break;
        } else if (pattern == Pattern::bursts) {
            if (stopped()) break;
            // Held open until the helper has closed each.
            std::vector<pollfd> burst;
            for (int i = 0; i < static_cast<int>(amount); ++i)
                if (const int fd = connected(); fd >= 0) burst.push_back({fd, POLLRDHUP, 0});
            for (auto& p : burst) {
                while (!stopped() && ::poll(&p, 1, 100) == 0) {
                }
                ::close(p.fd);
            }
        } else {
            if (stopped()) break;
            // The next connection is due at its place in the rate.
            const auto due = begun + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(double(made + failed) / amount));
            if (const auto now = Clock::now(); due > now)
                ::usleep(
                    static_cast<useconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(due - now).count()));
            if (const int fd = connected(); fd >= 0) ::close(fd);
        }
    }
    std::printf("%llu %llu\n", made, failed);
    return 0;
}

// A connection to the helper that asks for the version.
class Client {
public:
    // Non-blocking connect: false when the queue is full (or no socket).
    bool connect(const fs::path& socket) {
        reader_ = Protocol::FrameReader(Protocol::maxReplyFrame);
        next_ = 1;
        if (fd_ < 0) fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_un address = addressOf(socket);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
        // A full queue: the same socket tries again later.
        if (fd_ >= 0 && errno == EAGAIN) return false;
        close();
        return false;
    }
    ~Client() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool ask() {
        const std::string bytes =
            Protocol::frame(R"({"id":)" + std::to_string(next_++) + R"(,"method":"version","args":{}})");
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    int fd() const { return fd_; }
    // Takes what has arrived: true once the version came, false while it has
    // not; nothing when the helper refused or closed the connection.
    std::optional<bool> step() {
        if (auto message = reader_.next()) return message->find("\"version\"") != std::string::npos
                                                      ? std::optional<bool>(true)
                                                      : std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return std::nullopt;
        if (n > 0) reader_.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (auto message = reader_.next()) return message->find("\"version\"") != std::string::npos
                                                      ? std::optional<bool>(true)
                                                      : std::nullopt;
        return false;
    }
    // Waits up to `wait` for a reply: true when one came, false on a time-out;
    // nothing when the helper closed the connection.
    std::optional<bool> reply(Clock::duration wait) {
        const auto until = Clock::now() + wait;
        for (;;) {
            if (auto message = reader_.next()) {
                if (message->find("\"version\"") != std::string::npos) return true;
                std::fprintf(stderr, "the helper said: %s\n", message->c_str());
                return std::nullopt;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100))) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return std::nullopt;
            reader_.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }

private:
    int fd_ = -1;
    std::uint64_t next_ = 1;
    Protocol::FrameReader reader_{Protocol::maxReplyFrame};
};

struct FloodKind {
    const char* title;
    // Whether the application floods (else another program).
    bool application;
    Pattern pattern;
    // Connections a burst, or a second.
    double amount;
};

const char* patternName(Pattern pattern) {
    switch (pattern) {
    case Pattern::none:
        return "none";
    case Pattern::loop:
        return "loop";
    case Pattern::bursts:
        return "bursts";
    case Pattern::rate:
        return "rate";
    }
    return "loop";
}

struct Figures {
    unsigned long long made = 0, failed = 0;
    double helperCPU = 0;
    std::size_t logLines = 0;
    std::vector<double> versionDelays;
    // A request still unanswered when the flood ended, and for how long.
    std::optional<double> unanswered;
    int newTried = 0, newUnserved = 0;
    // From a new client's first try to its first answer; from its connect
    // (once there was room in the queue) to that answer.
    std::vector<double> newServed, newQueued;
    std::optional<double> sigterm;
    // When it did not exit while the flood went on: once it stopped.
    std::optional<double> sigtermAfterFlood;
};

class Run {
public:
    Run(const std::string& helper, const std::string& self, const FloodKind& kind, double seconds)
        : helper_(helper), self_(self), kind_(kind), seconds_(seconds) {}
    ~Run() {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (listening_ >= 0) ::close(listening_);
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::optional<Figures> go();

private:
    bool prepare();
    bool startHelper();
    pid_t startFlooder(int& stopWrite, int& countsRead);

    std::string helper_, self_;
    FloodKind kind_;
    double seconds_;
    fs::path dir_;
    int listening_ = -1;
    pid_t pid_ = 0;
};

bool Run::prepare() {
    char pattern[] = "/tmp/tavrick-helper-flood-XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0711);
    fs::create_directories(dir_ / "machine");
    fs::create_symlink("/proc", dir_ / "machine" / "proc");
    fs::create_directories(dir_ / "state");
    // Another program than the application, run by the first flooder.
    fs::copy_file(self_, dir_ / "Other");
    fs::permissions(dir_ / "Other", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(dir_ / "helper.sock");
    if (::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_, SOMAXCONN) != 0)
        return false;
    // Open to every user, as the installed socket is.
    ::chmod((dir_ / "helper.sock").c_str(), 0666);
    return true;
}

bool Run::startHelper() {
    const std::string log = (dir_ / "helper.log").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Descriptor 3 is the listening socket, as the service manager passes it.
        if (listening_ != 3)
            ::dup2(listening_, 3);
        else
            ::fcntl(3, F_SETFD, 0);
        ::setenv("LISTEN_FDS", "1", 1);
        ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
        ::setenv("TAVRICK_HELPER_ROOT", (dir_ / "machine").c_str(), 1);
        ::setenv("TAVRICK_HELPER_CLIENT", self_.c_str(), 1);
        ::setenv("TAVRICK_HELPER_STATE", (dir_ / "state").c_str(), 1);
        ::setenv("TAVRICK_HELPER_RUN", (dir_ / "run").c_str(), 1);
        ::setenv("TAVRICK_HELPER_RELAY", "/bin/false", 1);
        // No polkit and no logind: the version asks neither.
        ::setenv("TAVRICK_HELPER_SYSTEM_BUS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(fd, STDERR_FILENO);
        ::dup2(fd, STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(helper_.c_str()), nullptr};
        ::execv(helper_.c_str(), argv);
        ::_exit(127);
    }
    pid_ = pid;
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (readAll(log).find("Helper 3 listening") != std::string::npos) return true;
        ::usleep(50000);
    }
    return false;
}

pid_t Run::startFlooder(int& stopWrite, int& countsRead) {
    int stop[2], counts[2];
    if (::pipe2(stop, O_CLOEXEC) != 0 || ::pipe2(counts, O_CLOEXEC) != 0) return -1;
    const std::string program = kind_.application ? self_ : (dir_ / "Other").string();
    const std::string socket = (dir_ / "helper.sock").string();
    const std::string pattern = patternName(kind_.pattern);
    const std::string amount = std::to_string(kind_.amount);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(stop[0], STDIN_FILENO);
        ::dup2(counts[1], STDOUT_FILENO);
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(126);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--flood"),
                        const_cast<char*>(socket.c_str()),  const_cast<char*>(pattern.c_str()),
                        const_cast<char*>(amount.c_str()),  nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    ::close(stop[0]);
    ::close(counts[1]);
    stopWrite = stop[1];
    countsRead = counts[0];
    return pid;
}

std::optional<Figures> Run::go() {
    if (!prepare() || !startHelper()) {
        std::fprintf(stderr, "the helper did not start:\n%s\n", readAll(dir_ / "helper.log").c_str());
        return std::nullopt;
    }
    const fs::path socket = dir_ / "helper.sock";
    Figures figures;
    Client client;
    if (!client.connect(socket) || !client.ask() || client.reply(30s) != true) {
        std::fprintf(stderr, "the helper does not answer:\n%s\n", readAll(dir_ / "helper.log").c_str());
        return std::nullopt;
    }
    const std::size_t linesBefore = lineCount(dir_ / "helper.log");
    const double cpuBefore = cpuSeconds(pid_);
    int stopFlood = -1, countsRead = -1;
    const pid_t flooder = startFlooder(stopFlood, countsRead);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds_));
    auto nextNewClient = start + 1s;

    // The connected client asks again 10 ms after each answer; a new client
    // tries once a second, while the one before it is still waiting or not;
    // one that finds the queue full tries again at once.
    bool asking = false, welcoming = false, knocking = false;
    Clock::time_point asked = start, nextAsk = start, newcomerBegan = start, newcomerIn = start;
    Client newcomer;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        if (!asking && now >= nextAsk) {
            if (!client.ask()) break;
            asking = true;
            asked = now;
        }
        if (now >= nextNewClient) {
            nextNewClient += 1s;
            if (welcoming || knocking) ++figures.newUnserved;
            newcomer.close();
            welcoming = false;
            knocking = true;
            ++figures.newTried;
            newcomerBegan = now;
        }
        if (knocking) {
            if (newcomer.connect(socket)) {
                knocking = false;
                newcomerIn = Clock::now();
                welcoming = newcomer.ask();
                if (!welcoming) ++figures.newUnserved;
            } else if (newcomer.fd() < 0) {
                knocking = false;
                ++figures.newUnserved;
            }
        }
        pollfd p[2] = {{client.fd(), POLLIN, 0}, {welcoming ? newcomer.fd() : -1, POLLIN, 0}};
        ::poll(p, 2, knocking ? 0 : 5);
        if (asking) {
            const auto got = client.step();
            if (!got) break;
            if (*got) {
                figures.versionDelays.push_back(milliseconds(Clock::now() - asked));
                asking = false;
                nextAsk = Clock::now() + 10ms;
            }
        }
        if (welcoming) {
            const auto got = newcomer.step();
            if (!got || *got) {
                if (got) {
                    figures.newServed.push_back(milliseconds(Clock::now() - newcomerBegan));
                    figures.newQueued.push_back(milliseconds(Clock::now() - newcomerIn));
                } else
                    ++figures.newUnserved;
                newcomer.close();
                welcoming = false;
            }
        }
    }
    if (asking) figures.unanswered = milliseconds(Clock::now() - asked);
    if (welcoming || knocking) ++figures.newUnserved;
    figures.helperCPU = cpuSeconds(pid_) - cpuBefore;

    // SIGTERM while the flood goes on.
    const auto terminated = Clock::now();
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (Clock::now() - terminated < exitWait) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            figures.sigterm = milliseconds(Clock::now() - terminated);
            break;
        }
        ::usleep(1000);
    }
    ::close(stopFlood);
    if (!figures.sigterm) {
        const auto stopped = Clock::now();
        while (Clock::now() - stopped < exitWait) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                figures.sigtermAfterFlood = milliseconds(Clock::now() - stopped);
                pid_ = 0;
                break;
            }
            ::usleep(1000);
        }
    }
    char counts[128] = {};
    const ssize_t n = ::read(countsRead, counts, sizeof counts - 1);
    if (n > 0) std::sscanf(counts, "%llu %llu", &figures.made, &figures.failed);
    ::close(countsRead);
    ::waitpid(flooder, nullptr, 0);
    if (figures.sigterm) pid_ = 0;
    figures.logLines = lineCount(dir_ / "helper.log") - linesBefore;
    return figures;
}

// The value at a quantile of sorted figures (0 when none).
double quantile(const std::vector<double>& sorted, double q) {
    return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))];
}

void print(const char* title, const Figures& f, double seconds) {
    std::vector<double> delays = f.versionDelays;
    std::sort(delays.begin(), delays.end());
    double slowest = delays.empty() ? 0.0 : delays.back();
    if (f.unanswered) slowest = std::max(slowest, *f.unanswered);
    std::vector<double> served = f.newServed, queued = f.newQueued;
    std::sort(served.begin(), served.end());
    std::sort(queued.begin(), queued.end());
    std::printf("%s\n", title);
    std::printf("  flood: %llu connections in %.1f s (%llu failed)\n", f.made, seconds, f.failed);
    std::printf("  helper: %.2f CPU-s over the flood (%.1f%% of a core), %.1f us a connection, %zu log lines\n",
                f.helperCPU, 100 * f.helperCPU / seconds, f.made ? 1e6 * f.helperCPU / double(f.made) : 0.0,
                f.logLines);
    std::printf("  connected client's version: %zu answered, median %.2f ms, p99 %.2f ms, slowest %.1f ms%s\n",
                delays.size(), quantile(delays, 0.5), quantile(delays, 0.99), slowest,
                f.unanswered ? " (unanswered when the flood ended)" : "");
    std::printf("  new clients: %d tried, %zu served, first answer median %.1f ms, slowest %.1f ms; %d not served "
                "within a second\n",
                f.newTried, served.size(), quantile(served, 0.5), served.empty() ? 0.0 : served.back(), f.newUnserved);
    std::printf("    of which once in the queue: median %.1f ms, slowest %.1f ms\n", quantile(queued, 0.5),
                queued.empty() ? 0.0 : queued.back());
    if (f.sigterm)
        std::printf("  SIGTERM to exit: %.1f ms\n", *f.sigterm);
    else if (f.sigtermAfterFlood)
        std::printf("  SIGTERM to exit: not within %lld s of flood, %.1f ms once it stopped\n",
                    static_cast<long long>(exitWait.count()), *f.sigtermAfterFlood);
    else
        std::printf("  SIGTERM to exit: not within %lld s, nor %lld s after the flood\n",
                    static_cast<long long>(exitWait.count()), static_cast<long long>(exitWait.count()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--flood") {
        const std::string pattern = argv[3];
        return flood(argv[2],
                     pattern == "none"     ? Pattern::none
                     : pattern == "bursts" ? Pattern::bursts
                     : pattern == "rate"   ? Pattern::rate
                                           : Pattern::loop,
                     std::atof(argv[4]));
    }
    std::signal(SIGPIPE, SIG_IGN);
    double seconds = 8;
    std::string helper;
#ifdef TAVRICK_HELPER_PROGRAM
    helper = TAVRICK_HELPER_PROGRAM;
#endif
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (option == "--helper")
            helper = argv[i + 1];
    }
    if (helper.empty() || seconds <= 0) {
        std::fprintf(stderr, "usage: bench_HelperFlood [--seconds N] [--helper TavrickHelperUnderTest]\n");
        return 2;
    }
    if (::getuid() != 0) std::printf("not root: the flooder runs as this user\n");
    const std::string self = ownExecutable();
    const FloodKind floods[] = {
        {"no flood: the clients alone", false, Pattern::none, 0},
        {"connect/close as fast as it goes, by another program, as another user", false, Pattern::loop, 0},
        {"connect/close as fast as it goes, by the application, as another user", true, Pattern::loop, 0},
        {"bursts of 31, each waited out (under half of a turn's 64), as another user", false, Pattern::bursts, 31},
        {"1,900 connections a second, one at a time, as another user", false, Pattern::rate, 1900},
        {"200 connections a second, one at a time, as another user", false, Pattern::rate, 200},
    };
    for (const FloodKind& kind : floods) {
        Run run(helper, self, kind, seconds);
        const auto figures = run.go();
        if (!figures) return 1;
        print(kind.title, *figures, seconds);
    }
    return 0;
}
