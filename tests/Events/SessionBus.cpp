/*
 * Runs a private dbus-daemon for a test and ends it again. The constructor writes a configuration
 * with a socket in the temporary folder, spawns the daemon and waits for its address on a pipe. If
 * an early step fails, daemon_ stays at -1, so ready() is false and stop() has nothing to do.
 */
#include "SessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

extern char** environ;

namespace tavrick::test {

namespace {
constexpr const char* daemonPath = "/usr/bin/dbus-daemon";
}

SessionBus::SessionBus() {
    if (!std::filesystem::exists(daemonPath)) return;
    const std::filesystem::path config = dir_.path() / "bus.conf";
    address_ = "unix:path=" + (dir_.path() / "bus").string();
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>"
                          << address_
                          << "</listen>\n  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    // The daemon writes its address to a pipe once it listens.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends close on exec; the copy made as descriptor 3 does not, and the daemon prints
    // there.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    const std::string configArgument = "--config-file=" + config.string();
    const char* argv[] = {"dbus-daemon", configArgument.c_str(), "--nofork", "--nopidfile", "--nosyslog",
                          "--print-address=3", nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, daemonPath, &actions, nullptr, const_cast<char**>(argv), environ);
    // The parent's write end is closed next, so a daemon that dies early ends the read instead of
    // leaving it waiting.
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return;
    }
    daemon_ = pid;
    std::string printed;
    // The line may come in pieces. A timeout of 30 s, an error or the end of the pipe gives up.
    for (int reads = 0; reads < 64 && printed.find('\n') == std::string::npos; ++reads) {
        pollfd p{ends[0], POLLIN, 0};
        if (::poll(&p, 1, 30'000) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    // Without a complete line the daemon is not known to listen, so it is ended and ready() turns
    // false.
    if (printed.find('\n') == std::string::npos) stop();
}

SessionBus::~SessionBus() { stop(); }

void SessionBus::stop() {
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGTERM);
    // Waits until the child is reaped, again if a signal interrupts. The -1 makes a later stop()
    // harmless, such as the destructor's.
    while (::waitpid(daemon_, nullptr, 0) < 0 && errno == EINTR) {}
    daemon_ = -1;
}

} // namespace tavrick::test
