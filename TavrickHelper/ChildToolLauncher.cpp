/*
 * Starts tools with posix_spawn and follows each through a pidfd, which becomes readable when the
 * process ends. launch files the child under a handle, its notifier then calls reap, and reap
 * collects the exit status, drops the child and reports through onEnded. A pid stays reserved
 * until its process has been waited for, so signalling by pid is sound as long as the child is
 * still in children_. terminate only asks and arms a timer; the end itself still arrives through
 * reap.
 */
#include "ChildToolLauncher.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrick {

namespace {

int openPidfd(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

} // namespace

ChildToolLauncher::ChildToolLauncher(int graceMilliseconds, QObject* parent)
    : QObject(parent), graceMilliseconds_(graceMilliseconds) {}

ChildToolLauncher::~ChildToolLauncher() {
    // The helper's exits stop the tool first; whatever is left is killed so
    // that no tool outlives its supervisor.
    for (auto& [handle, child] : children_) {
        // One asked to end gets a second to do so.
        bool ended = false;
        // A set killTimer marks a child that terminate has already signalled. The wait is at most
        // 20 * 50 ms = 1 s for each such child and blocks the thread; the others are killed at
        // once.
        for (int wait = 0; child.killTimer && wait < 20 && !ended; ++wait) {
            ended = ::waitpid(child.pid, nullptr, WNOHANG) == child.pid;
            if (!ended) ::usleep(50000);
        }
        if (!ended) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, nullptr, 0);
        }
        // The notifier goes before the descriptor it watches.
        delete child.notifier;
        if (child.pidfd >= 0) ::close(child.pidfd);
    }
}

ToolLauncher::Launch ChildToolLauncher::launch(const std::string& path, const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    sigset_t none, defaults;
    // An empty mask unblocks all signals in the tool. Without this it would inherit the daemon's
    // blocked SIGTERM, and terminate would have no effect until the kill.
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The array only borrows the strings' memory, so path and arguments must stay unchanged until
    // posix_spawn returns. The closing null marks its end.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char lang[] = "LANG=C";
    char pathVariable[] = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
    char* environment[] = {lang, pathVariable, nullptr};

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself instead of setting errno. Handle 0 means
    // failure, which is why real handles start at 1.
    if (error != 0) return {0, std::strerror(error)};

    const std::uint64_t handle = nextHandle_++;
    Child child;
    child.pid = pid;
    child.pidfd = openPidfd(pid);
    if (child.pidfd < 0) {
        // A child that cannot be watched could never be reaped or relaunched.
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return {0, std::strerror(error)};
    }
    child.notifier = new QSocketNotifier(child.pidfd, QSocketNotifier::Read, this);
    connect(child.notifier, &QSocketNotifier::activated, this, [this, handle] { reap(handle); });
    children_[handle] = child;
    return {handle, {}};
}

void ChildToolLauncher::terminate(std::uint64_t handle) {
    auto it = children_.find(handle);
    if (it == children_.end()) return;
    ::kill(it->second.pid, SIGTERM);
    // A repeated call sends SIGTERM again but does not restart the grace time.
    if (!it->second.killTimer) {
        const int pid = it->second.pid;
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, handle, pid] {
            // If the child has been reaped meanwhile, its pid may belong to another process, so
            // the handle is checked first.
            if (children_.count(handle)) ::kill(pid, SIGKILL);
        });
        timer->start(graceMilliseconds_);
        it->second.killTimer = timer;
    }
}

bool ChildToolLauncher::isRunning(std::uint64_t handle) const {
    auto it = children_.find(handle);
    if (it == children_.end()) return false;
    siginfo_t info{};
    // WNOWAIT leaves an ended child to be collected by reap; without it the exit status would be
    // lost here. With WNOHANG, si_pid stays 0 while the child is still running.
    if (::waitid(P_PID, static_cast<id_t>(it->second.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

void ChildToolLauncher::reap(std::uint64_t handle) {
    auto it = children_.find(handle);
    if (it == children_.end()) return;
    int status = 0;
    const pid_t done = ::waitpid(it->second.pid, &status, WNOHANG);
    // Zero means the child has not ended yet, so it stays in the map and is watched further.
    if (done == 0) return;
    Child child = it->second;
    children_.erase(it);
    // Its signal runs now: the notifier goes later, but stops watching the
    // descriptor before it is closed.
    if (child.notifier) {
        child.notifier->setEnabled(false);
        child.notifier->deleteLater();
    }
    if (child.killTimer) child.killTimer->deleteLater();
    if (child.pidfd >= 0) ::close(child.pidfd);
    int result = 0;
    // An exit with code 3 gives 3, and a death by SIGKILL gives 9. If waitpid itself failed, the
    // result is 0.
    if (done > 0) result = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // This comes last, when the child is already out of the map, so the callback can launch a tool
    // again and sees this handle as not running.
    if (onEnded) onEnded(handle, result);
}

} // namespace tavrick
