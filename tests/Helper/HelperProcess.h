#pragma once

// Runs the helper built for the tests as a child process, the way the
// service manager runs it: a listening socket handed over as descriptor 3
// with LISTEN_FDS and LISTEN_PID, on a machine tree of its own (fans, power
// counters, and the real /proc), with its state and run folders and its one
// client pointed at the test's own files.

#include "FakePolkit.h"
#include "Fans/HelperProtocol.h"
#include "Readings/PrivateBus.h"
#include "Support/Json.h"
#include "TestSupport.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace tavrick::test {

// Waits for a condition, checking it up to `attempts` times 50 ms apart.
inline bool eventually(const std::function<bool()>& condition, int attempts = 600) {
    for (int i = 0; i < attempts; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// One connection to the helper, speaking its frames.
class HelperConnection {
public:
    explicit HelperConnection(const std::filesystem::path& socket);
    // Takes over a connected socket.
    static HelperConnection adopt(int fd);
    ~HelperConnection();
    HelperConnection(HelperConnection&& other) noexcept
        : fd_(other.fd_), next_(other.next_), reader_(std::move(other.reader_)) {
        other.fd_ = -1;
    }
    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Sends a raw message in one frame.
    bool sendRaw(const std::string& message);
    // Sends bytes as they are (frames made by the caller); with a
    // non-blocking connection, as many as the socket takes.
    bool sendFramed(const std::string& bytes);
    void setNonBlocking();
    // The next message, or nothing when the helper closed the connection.
    std::optional<Json> receive();
    // Sends a request and returns its reply.
    std::optional<Json> call(const std::string& method, const Json& args = Json::object());
    void close();

private:
    HelperConnection() = default;

    int fd_ = -1;
    std::uint64_t next_ = 1;
    // What came and was not handed out yet.
    HelperProtocol::FrameReader reader_{HelperProtocol::maxReplyFrame};
};

class HelperProcess {
public:
    // A machine with two fans (applesmc, 1200–6000 rpm), a CPU at 45 °C, one
    // RAPL package zone, and the real /proc; polkit's authority on a private
    // bus, with this test's user at the seat.
    HelperProcess();
    // Kills the helper if it still runs, then what it started, and reaps
    // them all: nothing it started outlives the test.
    ~HelperProcess();

    // Whether the fake authority serves (false without dbus-daemon: skip).
    bool authorityReady() const { return authorityReady_; }
    FakePolkit polkit;
    const std::string& systemBus() const { return bus_.address(); }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path stateFolder() const { return dir_.path() / "state"; }
    std::filesystem::path runFolder() const { return dir_.path() / "run"; }
    std::filesystem::path socket() const { return dir_.path() / "helper.sock"; }
    std::filesystem::path fansTaken() const { return stateFolder() / "fans-taken"; }
    std::filesystem::path relayFile() const { return runFolder() / "energy"; }
    const TempDir& dir() const { return dir_; }

    // A file of the fixture machine ("/sys/class/hwmon/hwmon0/fan1_manual").
    std::string machineFile(const std::string& path) const;
    void setMachineFile(const std::string& path, const std::string& text) const;

    // Environment set for the next start (the client, the idle time...).
    std::map<std::string, std::string> environment;
    // Starts the helper (the test build, or another executable).
    void start(const std::optional<std::filesystem::path>& executable = std::nullopt);
    bool running();
    // Sends a signal and waits for the exit status; nothing when it did not end.
    std::optional<int> stop(int signal);
    std::optional<int> waitForExit(int attempts = 600);
    // Sends a signal, nothing more (SIGSTOP, SIGCONT...).
    void signal(int signal) const;
    // Whether the helper is stopped (by SIGSTOP).
    bool stopped() const;
    // What the helper logged so far.
    std::string log() const;
    bool logged(const std::string& line) const;
    HelperConnection connect() const { return HelperConnection(socket()); }
    // Stops listening, as when the service manager no longer holds the
    // helper's socket: connecting fails at once.
    void closeSocket();
    // What the running helper started and has not reaped yet: its power
    // relays.
    std::vector<pid_t> started() const;

private:
    PrivateBus bus_;
    bool authorityReady_ = false;
    TempDir dir_;
    std::filesystem::path root_;
    int listening_ = -1;
    int pid_ = 0;
    std::optional<int> status_;
};

// The test program as a client of its own: run it (or a copy of it) with
// these variables and it connects, asks for the version and writes the
// reply it got to a file.
std::optional<std::string> runClientRole(const std::filesystem::path& executable, const std::filesystem::path& socket,
                                         const std::filesystem::path& reply, bool traced = false);

// Connections held by another run of the test program (the installed
// application as far as the helper goes), possibly as another user: it
// opens them one after another and asks each for the version, and, when
// `allowed` is set, for its own process's figures, which polkit must allow.
// Then it either hands the sockets over to this process and exits, or holds
// them until this object goes.
class HeldConnections {
public:
    struct Options {
        // The user it runs as (only root may choose another).
        uid_t uid = ::getuid();
        int count = 1;
        bool allowed = false;
        bool handOver = false;
    };
    HeldConnections(const std::filesystem::path& executable, const std::filesystem::path& socket, Options options);
    ~HeldConnections();
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;

    // What each connection got, in order: "served" for the version,
    // "allowed" when its figures came too, else the sentence of the refusal
    // (or "closed").
    const std::vector<std::string>& answers() const { return answers_; }
    // The sockets handed over, once the other process has exited.
    std::vector<HelperConnection>& handedOver() { return handed_; }
    // Ends the other process (it closes its connections) and waits for it.
    void release();

private:
    int channel_ = -1;
    pid_t pid_ = 0;
    std::vector<std::string> answers_;
    std::vector<HelperConnection> handed_;
};

} // namespace tavrick::test
