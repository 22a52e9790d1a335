/*
 * Runs another program and collects what it prints, and finds programs in a list of folders.
 * runTool spawns the child, then reads its output through a pipe until end of file, a failed read,
 * a stop or the deadline, and waits for the child before it returns. One deadline covers both
 * reading and waiting. The text is returned only after a clean exit.
 */
#include "Support/ToolRunner.h"

#include "Support/Clock.h"
#include "Support/Text.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrick {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Kills the child's group and the child, then reaps it.
void killAndReap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    // Without this wait the killed child would stay behind as a zombie; an interrupted wait is
    // tried again.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// The child's wait status once it has ended, waiting at most until `deadline`
// (boot-clock seconds) or a stop. Nothing when it had to be killed, or when
// it cannot be waited for (SIGCHLD ignored, reaped elsewhere): its end is
// then unknown, which is never a clean exit.
std::optional<int> reap(pid_t pid, double deadline, const std::stop_token& stop) {
    // waitpid has no timeout, so this asks every 2 ms without blocking. It asks before looking at
    // the deadline, so a child that has already ended still gives its status when time is up.
    while (true) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (bootTimeSeconds() >= deadline || stop.stop_requested()) {
            killAndReap(pid);
            return std::nullopt;
        }
        ::usleep(2000);
    }
}

} // namespace

std::optional<std::string> runTool(const std::string& path, const std::vector<std::string>& arguments,
                                   const ToolLimits& limits, std::stop_token stop) {
    if (stop.stop_requested()) return std::nullopt;
    // A stop wakes the wait for output below.
    Fd stopped{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    if (stopped.fd < 0) return std::nullopt;
    // Declared after `stopped`, so it is destroyed first: its destructor waits for a callback
    // still running in another thread, and the write cannot hit a closed descriptor. Nothing reads
    // the counter, so the descriptor stays readable after a stop.
    const std::stop_callback wake(stop, [fd = stopped.fd] {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    });
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The child leads a process group of its own, so a deadline kills what it
    // started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // 0 makes the child's own pid the group id, which kill(-pid) relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Blocked and ignored signals would otherwise pass through exec into the tool.
    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setsigdefault(&attributes, &all);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char lcAll[] = "LC_ALL=C";
    char lang[] = "LANG=C";
    char pathVar[] = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
    char* envp[] = {lcAll, lang, pathVar, nullptr};

    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return std::nullopt;
    // While this copy is open, the read below would never see end of file.
    writeEnd.reset();

    const double deadline = bootTimeSeconds() + static_cast<double>(limits.deadline.count()) / 1000.0;
    std::string output;
    bool timedOut = false;
    bool readFailed = false;
    char buffer[16384];
    while (true) {
        double left = deadline - bootTimeSeconds();
        if (left <= 0 || stop.stop_requested()) {
            timedOut = true;
            break;
        }
        pollfd p[2] = {{readEnd.fd, POLLIN, 0}, {stopped.fd, POLLIN, 0}};
        // Rounded up to whole milliseconds: with 0.4 ms left it waits 1 ms instead of spinning
        // with a timeout of 0.
        int ready = ::poll(p, 2, static_cast<int>(left * 1000) + 1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            readFailed = true;
            break;
        }
        // Either time ran out or only the stop woke the poll; the top of the loop checks both. A
        // closed pipe sets revents too, so its end is seen by the read.
        if (ready == 0 || p[0].revents == 0) continue;
        ssize_t n = ::read(readEnd.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            readFailed = true;
            break;
        }
        if (n == 0) break;
        std::size_t room = limits.maxOutput > output.size() ? limits.maxOutput - output.size() : 0;
        output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    // After a failed read, a tool still writing now gets a broken pipe instead of blocking on a
    // full one while it is waited for.
    readEnd.reset();

    if (timedOut) {
        killAndReap(pid);
        return std::nullopt;
    }
    // End of output is not the end of the tool, which may close its output and run on, so it gets
    // the rest of the time to exit.
    const auto status = reap(pid, deadline, stop);
    // Output cut short by a failed read is not the tool's answer.
    if (readFailed) return std::nullopt;
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return utf8Repaired(output);
}

std::optional<std::string> findTool(const std::string& name, const std::optional<std::string>& searchPath) {
    auto executable = [](const std::string& path) {
        // stat follows links; the regular file test keeps out folders, which can carry execute
        // permission too.
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) return executable(name) ? std::optional(name) : std::nullopt;
    std::string folders;
    if (searchPath) {
        folders = *searchPath;
    } else if (const char* path = std::getenv("PATH")) {
        folders = path;
    }
    std::size_t start = 0;
    // For "ls", the list "/usr/bin::bin:/opt" tries /usr/bin/ls, then /opt/ls; the empty and the
    // relative entry are skipped. After the last entry `start` is one past the size, which ends
    // the loop.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        // An empty entry is the working folder, which a tool is never looked up in.
        if (end > start && folders[start] == '/') {
            std::string candidate = folders.substr(start, end - start);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (executable(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace tavrick
