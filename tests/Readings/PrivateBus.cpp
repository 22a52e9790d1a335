/*
 * Runs a private dbus-daemon for a test, and optionally one fake service on it. The constructor
 * fixes the socket path and address, writes the daemon's configuration and starts it; daemon_
 * stays above zero only if the daemon reported that it listens. serve() then opens a connection
 * and hands it to a thread, which is its only user until stopService() has joined it. Teardown
 * runs in the opposite order, service first and daemon second, both on destruction and on restart.
 */
#include "PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

extern char** environ;

namespace tavrick::test {

namespace {
constexpr const char* daemonPath = "/usr/bin/dbus-daemon";
}

PrivateBus::PrivateBus() {
    socket_ = dir_.path() / "bus";
    config_ = dir_.path() / "bus.conf";
    address_ = "unix:path=" + socket_.string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before start() launches the daemon that reads it.
    std::ofstream(config_) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>system</type>\n"
                              "  <listen>"
                           << address_
                           << "</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow user=\"*\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow receive_sender=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n";
    start();
}

PrivateBus::~PrivateBus() {
    stopService();
    stopDaemon();
}

bool PrivateBus::start() {
    if (!std::filesystem::exists(daemonPath)) return false;
    std::filesystem::remove(socket_);
    // The daemon writes its address to a pipe once it listens: no polling.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy at descriptor 3 lacks close-on-exec, so it survives into the daemon and matches
    // --print-address=3, while both original pipe ends close on exec.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    const std::string configArgument = "--config-file=" + config_.string();
    const char* argv[] = {"dbus-daemon", configArgument.c_str(), "--nofork", "--nopidfile", "--nosyslog",
                          "--print-address=3", nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, daemonPath, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    daemon_ = pid;

    std::string printed;
    // The line may arrive in pieces, so reads are joined until a newline. A daemon that exits
    // early ends the loop with a read of 0, because this process has closed its own write end.
    for (int reads = 0; reads < 64 && printed.find('\n') == std::string::npos; ++reads) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 30'000) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    if (printed.find('\n') == std::string::npos) {
        stopDaemon();
        return false;
    }
    return true;
}

bool PrivateBus::serve(const std::string& name, const std::function<bool(sd_bus*)>& addObjects) {
    stopService();
    if (!ready()) return false;
    // A failure here or below leaves service_ set; the next stopService() releases it.
    if (sd_bus_new(&service_) < 0 || sd_bus_set_address(service_, address_.c_str()) < 0 ||
        sd_bus_set_bus_client(service_, 1) < 0 || sd_bus_start(service_) < 0)
        return false;
    if (!addObjects(service_)) return false;
    if (sd_bus_request_name(service_, name.c_str(), 0) < 0) return false;
    stop_ = false;
    serviceThread_ = std::thread([this] {
        while (!stop_) {
            const int r = sd_bus_process(service_, nullptr);
            if (r < 0) break;
            // The timeout is in microseconds: an idle thread looks at stop_ again after about 20
            // ms, which bounds the join in stopService().
            if (r == 0) sd_bus_wait(service_, 20'000);
        }
    });
    return true;
}

bool PrivateBus::restart() {
    stopService();
    stopDaemon();
    return start();
}

void PrivateBus::stopService() {
    stop_ = true;
    if (serviceThread_.joinable()) serviceThread_.join();
    service_ = sd_bus_flush_close_unref(service_);
}

void PrivateBus::stopDaemon() {
    // Without this guard, kill() with -1 would signal every process this user may signal.
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGTERM);
    while (::waitpid(daemon_, nullptr, 0) < 0 && errno == EINTR) {}
    daemon_ = -1;
}

} // namespace tavrick::test
