/*
 * Runs a helper program as a child process and talks to it, both from this process and from
 * separate runs of the test program acting as clients. HelperProcess builds a fixture machine, a
 * listening socket and an environment map; start() applies the map in the forked child, so a
 * change to it counts from the next start. From then on running() is where an exit is collected,
 * and stopping, waiting and teardown go through it. HelperConnection frames requests and gathers
 * replies on one socket. runClientRole() and HeldConnections launch an executable with a test
 * filter and variables that turn the HelperClientRole tests, otherwise skipped, into clients.
 */
#include "HelperProcess.h"
#include "Support/Json.h"

#include "Fans/HelperProtocol.h"
#include "Support/Text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrick::test {

namespace {

// The address starts zeroed and the copy stops one byte short of the field, so the path keeps its
// ending null whatever its length.
sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

std::string ownExecutable() {
    char link[4096];
    const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
    // readlink() adds no ending null, so the string is built from the returned length. A failure
    // gives an empty string.
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

// Runs a program with extra environment variables; its exit status.
std::optional<int> runProgram(const std::string& path, const std::vector<std::string>& arguments,
                              const std::map<std::string, std::string>& environment) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        // The client is a whole gtest run, whose report would otherwise mix with that of the
        // calling test.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
    // A program that could not be executed shows as 127, the child's own exit code after execv();
    // one ended by a signal gives nothing.
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

} // namespace

HelperConnection::HelperConnection(const std::filesystem::path& socket) {
    // No exception and no test failure on error: fd_ is left at -1, which connected() reports.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(socket);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) close();
}

HelperConnection HelperConnection::adopt(int fd) {
    HelperConnection connection;
    connection.fd_ = fd;
    return connection;
}

HelperConnection::~HelperConnection() { close(); }

// May be called again at will: the reset to -1 keeps the destructor from closing a number that has
// since gone to another file.
void HelperConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool HelperConnection::sendRaw(const std::string& message) { return sendFramed(HelperProtocol::frame(message)); }

void HelperConnection::setNonBlocking() {
    // The present flags are read first and kept, since F_SETFL replaces the whole set.
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

bool HelperConnection::sendFramed(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A stream socket may take only part of the bytes, so the loop goes on from what was
        // taken. MSG_NOSIGNAL turns writing to a closed peer into an error; SIGPIPE would by
        // default end the whole test program. On a non-blocking socket that is full this returns
        // false with the earlier part already sent.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Json> HelperConnection::receive() {
    HelperProtocol::FrameReader& reader = reader_;
    // At most a minute of waiting, in bounded steps.
    for (int wait = 0; wait < 600; ++wait) {
        // Asked before the socket, because one recv() can bring several frames. Those beyond the
        // first stay in reader_ for later calls and can still be read after the helper has closed.
        if (auto message = reader.next()) return json::parse(*message);
        pollfd p{fd_, POLLIN, 0};
        // A quiet step lasts up to 100 ms, and 600 of them make the minute.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return std::nullopt;
        reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        // Undoes the loop's increment: a step that brought bytes is not counted, so a long reply
        // in many pieces does not use up the minute.
        --wait;
    }
    return std::nullopt;
}

std::optional<Json> HelperConnection::call(const std::string& method, const Json& args) {
    Json request = Json::object();
    // Numbers run from 1 within a connection. The reply's id is not compared: call() returns
    // whichever message comes next, so replies left unread would be taken for later ones.
    request["id"] = next_++;
    request["method"] = method;
    request["args"] = args;
    // A helper that turned the connection away has closed it: its refusal
    // is still there to read even when the request could not be sent.
    sendRaw(json::write(request));
    return receive();
}

HelperProcess::HelperProcess() {
    // The children of a helper that is killed come to this process, which
    // ends and reaps them (the service manager does so for the installed
    // helper); a relay would otherwise run on for its ten minutes after the
    // test.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    root_ = dir_.path() / "machine";
    const std::string hwmon = "/sys/class/hwmon/hwmon0/";
    dir_.write("machine" + hwmon + "name", "applesmc\n");
    // Makes fan1 and fan2 alike, both at their minimum speed and with manual control off.
    for (int fan = 1; fan <= 2; ++fan) {
        const std::string f = hwmon + "fan" + std::to_string(fan);
        dir_.write("machine" + f + "_input", "1200\n");
        dir_.write("machine" + f + "_min", "1200\n");
        dir_.write("machine" + f + "_max", "6000\n");
        dir_.write("machine" + f + "_output", "1200\n");
        dir_.write("machine" + f + "_manual", "0\n");
    }
    dir_.write("machine" + hwmon + "temp1_input", "45000\n");
    dir_.write("machine" + hwmon + "temp1_label", "TC0P\n");
    const std::string rapl = "machine/sys/class/powercap/intel-rapl:0/";
    dir_.write(rapl + "energy_uj", "123456789\n");
    dir_.write(rapl + "max_energy_range_uj", "262143328850\n");
    dir_.write(rapl + "name", "package-0\n");
    // Process figures are read for real pids, so this one folder of the tree leads to the running
    // system.
    std::filesystem::create_symlink("/proc", root_ / "proc");
    std::filesystem::create_directories(stateFolder());

    // As deep a queue of connections as the service manager gives it.
    listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(socket());
    if (::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_, SOMAXCONN) != 0)
        ADD_FAILURE() << "cannot listen on " << socket() << ": " << std::strerror(errno);
    // Open to every user, as the installed socket is.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
    // Connecting to a Unix socket takes write permission on its file, hence 0666, and search
    // permission on its folder, hence 0711 above: other users can reach the socket by name but
    // cannot list the folder.
    std::filesystem::permissions(socket(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_write |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_write);

    // Only stored here; start() sets these in the child, so a test can change or add entries in
    // between.
    environment["TAVRICK_HELPER_ROOT"] = root_.string();
    environment["TAVRICK_HELPER_CLIENT"] = ownExecutable();
    environment["TAVRICK_HELPER_STATE"] = stateFolder().string();
    environment["TAVRICK_HELPER_RUN"] = runFolder().string();
    environment["TAVRICK_HELPER_RELAY"] = TAVRICK_POWER_RELAY_PROGRAM;
    // The relay stops as soon as no one asks for it (a test of its grace
    // period takes this out).
    environment["TAVRICK_HELPER_RELAY_GRACE"] = "0";

    polkit.setSeat({static_cast<std::int32_t>(::getuid())});
    // The authority is served only on a bus that came up. Otherwise the flag stays false and the
    // tests can skip.
    authorityReady_ = bus_.ready() && polkit.serve(bus_);
    environment["TAVRICK_HELPER_SYSTEM_BUS"] = bus_.address();
}

HelperProcess::~HelperProcess() {
    if (running()) {
        // Held still, so that it starts nothing more while what it started
        // is listed.
        signal(SIGSTOP);
        // The signal takes effect some time after kill() returns, so the list waits until the stop
        // shows in /proc.
        eventually([&] { return stopped() || !running(); });
        // Must come before the kill: started() matches on pid_ as the parent, and once the helper
        // is reaped pid_ is 0 and its children have another parent.
        const std::vector<pid_t> left = started();
        stop(SIGKILL);
        // Its children are this process's once it is gone, running or not.
        for (const pid_t child : left) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    closeSocket();
}

std::vector<pid_t> HelperProcess::started() const {
    std::vector<pid_t> found;
    if (pid_ <= 0) return found;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty walk and no exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Process folders have names of digits only; the other entries of /proc are passed over.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // The parent follows the state, after the name, which ends with the
        // last ')'.
        const std::string stat = readFile(entry.path() / "stat");
        // For "42 (a) b) S 17 1" the last ')' follows b, and the rest reads as state S and parent
        // 17. Searching from the front would stop inside the name. Text with no ')' is skipped.
        const auto end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 1));
        std::string state;
        int parent = 0;
        if (fields >> state >> parent && parent == pid_) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Closes this process's copy only; a helper already started was given its own as descriptor 3.
void HelperProcess::closeSocket() {
    if (listening_ >= 0) ::close(listening_);
    listening_ = -1;
}

std::string HelperProcess::machineFile(const std::string& path) const {
    // Drops the leading slash: joining root_ with an absolute path would discard root_ and reach
    // the real machine. "/sys/x" becomes "sys/x" below root_. The path must not be empty, as
    // substr(1) would throw.
    return std::string(trimmed(readFile(root_ / path.substr(1))));
}

void HelperProcess::setMachineFile(const std::string& path, const std::string& text) const {
    // Replaces the whole content. The stream is a temporary, so the text is written out and the
    // file closed by the end of the statement.
    std::ofstream(root_ / path.substr(1)) << text;
}

void HelperProcess::start(const std::optional<std::filesystem::path>& executable) {
    const std::string program = executable ? executable->string() : std::string(TAVRICK_HELPER_PROGRAM);
    const std::string logPath = (dir_.path() / "helper.log").string();
    // Forgets the exit of an earlier run, which waitForExit() could otherwise hand back for this
    // one.
    status_.reset();
    const pid_t pid = ::fork();
    // The listening socket was made close-on-exec. dup2() gives a copy without that flag, but does
    // nothing when source and target are the same number, so a socket already at 3 has the flag
    // cleared by hand.
    if (pid == 0) {
        // Descriptor 3 is the listening socket, as the service manager passes it.
        if (listening_ != 3) {
            ::dup2(listening_, 3);
        } else {
            ::fcntl(3, F_SETFD, 0);
        }
        // LISTEN_PID has to name the helper itself, so it is set after the fork; exec keeps the
        // pid. Both LISTEN variables come after the map and win over entries of the same name.
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("LISTEN_FDS", "1", 1);
        ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
        // Appending keeps one log over several starts of this object, so log() and logged() see
        // the lines of earlier runs too.
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(log, STDERR_FILENO);
        ::dup2(log, STDOUT_FILENO);
        // The signal mask passes through fork and exec. Emptying it keeps signals blocked in the
        // test program from being blocked in the helper as well.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    pid_ = pid;
    // Clients may connect at once (the socket queues them); the helper
    // serves them once it says it listens.
    const bool up = eventually([&] { return logged("Helper 3 listening") || !running(); });
    // Reached only by a helper that still runs after about 30 seconds (600 checks, 50 ms apart)
    // without the line. One that exits early ends the wait with no failure here, and waitForExit()
    // then gives its status.
    if (!up) ADD_FAILURE() << "the helper did not start:\n" << log();
}

// Not a mere query: it reaps a helper that has exited and records its status, which is why it is
// not const. A helper held by SIGSTOP still counts as running.
bool HelperProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Death by a signal is told apart the way shells do it: SIGKILL, number 9, gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Once reaped, the number may go to another process, so it must not be signalled again.
        pid_ = 0;
        return false;
    }
    return true;
}

std::optional<int> HelperProcess::stop(int signal) {
    // The guard matters: kill() with 0 signals this process's whole group, and with -1 every
    // process it may signal. For a helper already gone, the recorded status is returned.
    if (pid_ > 0) ::kill(pid_, signal);
    return waitForExit();
}

void HelperProcess::signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
}

bool HelperProcess::stopped() const {
    if (pid_ <= 0) return false;
    // The state follows the name, which ends with the last ')'.
    const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
    const auto end = stat.rfind(')');
    // A space stands between the ')' and the state: in "42 (name) T 17" the T is two places after
    // the bracket.
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

std::optional<int> HelperProcess::waitForExit(int attempts) {
    eventually([&] { return !running(); }, attempts);
    // Asking running() again is harmless, since after an exit pid_ is 0 and status_ stays. Nothing
    // comes back for a helper that was never started, too.
    return running() ? std::nullopt : status_;
}

std::string HelperProcess::log() const { return readFile(dir_.path() / "helper.log"); }

bool HelperProcess::logged(const std::string& line) const {
    std::istringstream lines(log());
    std::string each;
    while (std::getline(lines, each))
        if (each == line) return true;
    return false;
}

std::optional<std::string> runClientRole(const std::filesystem::path& executable, const std::filesystem::path& socket,
                                         const std::filesystem::path& reply, bool traced) {
    // A reply left by an earlier run must not pass for this one's.
    std::filesystem::remove(reply);
    std::map<std::string, std::string> environment{{"TAVRICK_HELPER_TEST_SOCKET", socket.string()},
                                                   {"TAVRICK_HELPER_TEST_REPLY", reply.string()}};
    if (traced) environment["TAVRICK_HELPER_TEST_TRACED"] = "1";
    auto status = runProgram(executable.string(), {"--gtest_filter=HelperClientRole.AsksForTheVersion"}, environment);
    // The file is checked as well as the status, because a gtest run whose test was skipped also
    // exits with 0.
    if (!status || *status != 0 || !std::filesystem::exists(reply)) return std::nullopt;
    return readFile(reply);
}

// The role the test program plays when it runs as a client of the helper.
TEST(HelperClientRole, AsksForTheVersion) {
    const char* socket = std::getenv("TAVRICK_HELPER_TEST_SOCKET");
    const char* reply = std::getenv("TAVRICK_HELPER_TEST_REPLY");
    // In an ordinary run of the whole test program the variables are unset, and this test stands
    // aside.
    if (!socket || !reply) GTEST_SKIP() << "only run as the helper's client by the daemon tests";
    if (std::getenv("TAVRICK_HELPER_TEST_TRACED")) {
        // Makes the parent, the process that ran this client, its tracer. Done before connecting,
        // so the helper meets a client that is already traced.
        ASSERT_EQ(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr), 0);
    }
    HelperConnection connection(socket);
    ASSERT_TRUE(connection.connected());
    auto answer = connection.call("version");
    // "closed" stands for no reply at all, so the caller can tell it from a refusal, which comes
    // as a message.
    std::ofstream(reply) << (answer ? json::write(*answer) : std::string("closed"));
}

namespace {

// A line of the channel; false once it ends (the client exited).
bool readLine(int fd, std::string& line) {
    line.clear();
    for (;;) {
        char byte = 0;
        // One byte at a time, so that nothing past the newline is taken. After "end" the same
        // channel may carry a byte with the sockets attached, and a larger read() would swallow it
        // and lose them.
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return false;
        if (byte == '\n') return true;
        line += byte;
    }
}

bool writeLine(int fd, const std::string& line) {
    const std::string bytes = line + "\n";
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Sizes the control buffers at both ends. The kernel drops descriptors that do not fit the
// receiver's buffer, so the sending side checks its count against this first.
constexpr std::size_t mostHandedOver = 32;

} // namespace

HeldConnections::HeldConnections(const std::filesystem::path& executable, const std::filesystem::path& socket,
                                 Options options) {
    int ends[2];
    // The client's end, ends[1], stays open across exec, and its number is passed in a variable.
    // This process's end is made close-on-exec: a client holding a copy of it would never see the
    // channel close.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        ADD_FAILURE() << "no channel: " << std::strerror(errno);
        return;
    }
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    channel_ = ends[0];
    // All the child needs is made before the fork.
    const std::string path = executable.string();
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
    variables.push_back("TAVRICK_HELPER_TEST_SOCKET=" + socket.string());
    variables.push_back("TAVRICK_HELPER_TEST_CHANNEL=" + std::to_string(ends[1]));
    variables.push_back("TAVRICK_HELPER_TEST_COUNT=" + std::to_string(options.count));
    if (options.allowed) variables.push_back("TAVRICK_HELPER_TEST_ALLOWED=1");
    if (options.handOver) variables.push_back("TAVRICK_HELPER_TEST_HAND_OVER=1");
    // Pointers are taken only once the list is complete, since adding to it can move the strings.
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string filter = "--gtest_filter=HelperClientRole.HoldsConnections";
    char* argv[] = {const_cast<char*>(path.c_str()), filter.data(), nullptr};
    const uid_t uid = options.uid;
    const bool switchUser = uid != ::getuid();

    // This process closes its copy of ends[1] right after the fork. Otherwise a client that died
    // early would leave readLine() waiting for good.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        // Groups go first: after setuid() to an ordinary user the process may no longer change
        // them. The group gets the same number as the user.
        if (switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
        ::execve(path.c_str(), argv, environment.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    if (pid < 0) {
        ADD_FAILURE() << "cannot start the client: " << std::strerror(errno);
        return;
    }
    pid_ = pid;
    std::string line;
    while (readLine(channel_, line) && line != "end") answers_.push_back(line);
    // An answer cut short or a client that ended early leaves something other than "end" in line.
    if (line != "end") ADD_FAILURE() << "the client did not say it was done";
    // Without a hand-over the channel stays open, and the client keeps its connections until
    // release().
    if (!options.handOver) return;

    // On a stream socket descriptors travel only along with ordinary data, so one byte is sent to
    // carry them.
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * mostHandedOver)];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Waits for the sockets, or for the client to end without them.
    if (::recvmsg(channel_, &message, MSG_CMSG_CLOEXEC) == 1) {
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            // The length counts the header too. With 64-bit sizes, three descriptors give 28, less
            // 16 for the header leaves 12, and 12 / 4 is 3.
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                // Copied by bytes, as the control data need not be aligned for an int.
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                // Each received number is a new descriptor of this process, and the connection
                // made here owns and closes it. It starts with an empty reader and ids from 1.
                handed_.push_back(HelperConnection::adopt(fd));
            }
        }
    }
    release();
}

HeldConnections::~HeldConnections() { release(); }

void HeldConnections::release() {
    // Closing comes before waiting: it is the end of the channel that lets a holding client
    // finish, so the other order would wait forever. The resets make a second call, such as the
    // destructor's, do nothing.
    if (channel_ >= 0) ::close(channel_);
    channel_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

// The role the test program plays as a client holding connections.
TEST(HelperClientRole, HoldsConnections) {
    const char* socket = std::getenv("TAVRICK_HELPER_TEST_SOCKET");
    const char* channel = std::getenv("TAVRICK_HELPER_TEST_CHANNEL");
    const char* count = std::getenv("TAVRICK_HELPER_TEST_COUNT");
    if (!socket || !channel || !count) GTEST_SKIP() << "only run as a client holding connections by the daemon tests";
    const int out = std::atoi(channel);
    const bool allowed = std::getenv("TAVRICK_HELPER_TEST_ALLOWED") != nullptr;
    std::vector<HelperConnection> held;
    for (int i = 0; i < std::atoi(count); ++i) {
        HelperConnection connection(socket);
        // Turns a reply into the one line sent back: "closed" without a reply, the refusal's own
        // sentence, or else the given word.
        const auto told = [](const std::optional<Json>& reply, const char* otherwise) -> std::string {
            if (!reply) return "closed";
            if (reply->contains("refused")) return (*reply)["refused"].get<std::string>();
            return otherwise;
        };
        std::string answer = told(connection.call("version"), "served");
        // Asks about this process's own pid, and only after the version was served, so a refusal
        // of the connection itself is the answer that gets reported.
        if (answer == "served" && allowed)
            answer = told(connection.call("processUsage", Json{{"pids", Json::array({::getpid()})}}), "allowed");
        ASSERT_TRUE(writeLine(out, answer));
        // Moving it into the list keeps the socket open; left in the loop, it would be closed at
        // the end of each round.
        held.push_back(std::move(connection));
    }
    ASSERT_TRUE(writeLine(out, "end"));
    if (std::getenv("TAVRICK_HELPER_TEST_HAND_OVER")) {
        ASSERT_LE(held.size(), mostHandedOver);
        std::vector<int> fds;
        for (const auto& connection : held) fds.push_back(connection.fd());
        char byte = 'F';
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * mostHandedOver)] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        // The buffer length includes the padding after the data, while cmsg_len below leaves it
        // out: for three descriptors 32 against 28 with 64-bit sizes. It must be set before
        // CMSG_FIRSTHDR, which gives null when the length has no room for a header.
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
        // The message holds its own references to the sockets, so they stay open after this
        // process exits, even if not yet received.
        ASSERT_EQ(::sendmsg(out, &message, MSG_NOSIGNAL), 1);
        // Exits with its copies closed: only the test's remain.
        return;
    }
    // Holds them until the test lets go.
    char byte = 0;
    // Blocks until release() closes the other end and read() returns 0; the connections close as
    // held goes out of scope.
    while (::read(out, &byte, 1) > 0) {
    }
}

} // namespace tavrick::test
