// What a connect/close flood on the helper's socket costs the clients that
// use it, from another user than theirs.
//
//   bench_HelperFlood [--seconds N] [--helper PATH]
//
// Runs the helper built for the tests (TavrickHelperUnderTest) the way the
// service manager runs it, on a socket of its own, with this program as the
// installed application. A client of its (this process) connects and asks
// for the version over and over; then a flooder, forked and running as user
// nobody (65534; as this user when not run as root), loops connect(); close()
// on the socket for N seconds (default 8), while the client keeps asking and
// a new client tries to connect and be served once a second. At the end of
// the flood, with the flooder still at it, the helper is sent SIGTERM.
//
// Two floods, each on a helper of its own: one by a program that is not the
// application (turned away by the check of the executable), one by the
// application itself (which any local user may run), which passes it.
//
// Printed for each: the connections the flooder made, the helper's CPU
// seconds over the flood, the lines it logged, the delay of the connected
// client's version (median, slowest), the new clients turned away by a full
// backlog and the slowest one served, and the time from SIGTERM to the
// helper's exit.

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

// The flooder: connect(); close(); until its standard input hangs up; then
// writes how many connections it made and how many failed.
int flood(const char* socketPath) {
    const sockaddr_un address = addressOf(socketPath);
    unsigned long long made = 0, failed = 0;
    pollfd stop{STDIN_FILENO, POLLIN, 0};
    // A connect() waits for room in a full backlog, a while at most: the
    // flood must hear when to stop even once nothing accepts any more.
    const timeval wait{0, 100000};
    for (;;) {
        if ((made + failed) % 256 == 0 && ::poll(&stop, 1, 0) != 0) break;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ++failed;
            continue;
        }
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            ++made;
        } else {
            ++failed;
            if (::poll(&stop, 1, 0) != 0) break;
        }
        ::close(fd);
    }
    std::printf("%llu %llu\n", made, failed);
    return 0;
}

// A connection to the helper that asks for the version.
class Client {
public:
    // Non-blocking connect: false when the backlog is full (or no socket).
    bool connect(const fs::path& socket) {
        reader_ = Protocol::FrameReader(Protocol::maxReplyFrame);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_un address = addressOf(socket);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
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

struct Figures {
    unsigned long long made = 0, failed = 0;
    double helperCPU = 0;
    std::size_t logLines = 0;
    std::vector<double> versionDelays;
    // A request still unanswered when the flood ended, and for how long.
    std::optional<double> unanswered;
    int newTried = 0, newRefused = 0, newUnserved = 0;
    double newSlowest = 0;
    std::optional<double> sigterm;
    // When it did not exit while the flood went on: once it stopped.
    std::optional<double> sigtermAfterFlood;
};

class Run {
public:
    Run(const std::string& helper, const std::string& self, bool applicationFlood, double seconds)
        : helper_(helper), self_(self), applicationFlood_(applicationFlood), seconds_(seconds) {}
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
    bool applicationFlood_;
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
    const std::string program = applicationFlood_ ? self_ : (dir_ / "Other").string();
    const std::string socket = (dir_ / "helper.sock").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(stop[0], STDIN_FILENO);
        ::dup2(counts[1], STDOUT_FILENO);
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(126);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--flood"),
                        const_cast<char*>(socket.c_str()), nullptr};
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
    // tries once a second, while the one before it is still waiting or not.
    bool asking = false, welcoming = false;
    Clock::time_point asked = start, nextAsk = start, newcomerBegan = start;
    Client newcomer;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        if (!asking && now >= nextAsk) {
            if (!client.ask()) break;
            asking = true;
            asked = now;
        }
        if (now >= nextNewClient) {
            nextNewClient += 1s;
            if (welcoming) ++figures.newUnserved;
            newcomer.close();
            ++figures.newTried;
            newcomerBegan = now;
            welcoming = newcomer.connect(socket) && newcomer.ask();
            if (!welcoming) ++figures.newRefused;
        }
        pollfd p[2] = {{client.fd(), POLLIN, 0}, {welcoming ? newcomer.fd() : -1, POLLIN, 0}};
        ::poll(p, 2, 5);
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
                if (got)
                    figures.newSlowest = std::max(figures.newSlowest, milliseconds(Clock::now() - newcomerBegan));
                else
                    ++figures.newUnserved;
                newcomer.close();
                welcoming = false;
            }
        }
    }
    if (asking) figures.unanswered = milliseconds(Clock::now() - asked);
    if (welcoming) ++figures.newUnserved;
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

void print(const char* title, const Figures& f, double seconds) {
    std::vector<double> delays = f.versionDelays;
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double q) {
        return delays.empty() ? 0.0 : delays[std::min(delays.size() - 1, static_cast<std::size_t>(q * delays.size()))];
    };
    double slowest = delays.empty() ? 0.0 : delays.back();
    if (f.unanswered) slowest = std::max(slowest, *f.unanswered);
    std::printf("%s\n", title);
    std::printf("  flood: %llu connections in %.1f s (%llu failed)\n", f.made, seconds, f.failed);
    std::printf("  helper: %.2f CPU-s over the flood, %zu log lines\n", f.helperCPU, f.logLines);
    std::printf("  connected client's version: %zu answered, median %.2f ms, p99 %.2f ms, slowest %.1f ms%s\n",
                delays.size(), at(0.5), at(0.99), slowest, f.unanswered ? " (unanswered when the flood ended)" : "");
    std::printf("  new clients: %d tried, %d refused by a full backlog, %d not served in a second, slowest served "
                "%.1f ms\n",
                f.newTried, f.newRefused, f.newUnserved, f.newSlowest);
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
    if (argc == 3 && std::string(argv[1]) == "--flood") return flood(argv[2]);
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
    for (bool application : {false, true}) {
        Run run(helper, self, application, seconds);
        const auto figures = run.go();
        if (!figures) return 1;
        print(application ? "flood by the application, as another user"
                          : "flood by another program, as another user",
              *figures, seconds);
    }
    return 0;
}
