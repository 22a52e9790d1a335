/*
 * Stands in for a D-Bus daemon that won't serve, and runs an X server on a display of its own, for
 * tests that start whole programs. The bus constructor opens its socket and stop pipe before
 * starting a thread, which alone owns the client table and runs one poll loop. The destructor
 * wakes that loop through the pipe, joins the thread and closes what is left. The display's
 * constructor blocks until the server names its display, and the destructor ends that server.
 */
#include "SilentBus.h"

#include <QProcess>
#include <QStandardPaths>

#include <cstring>
#include <map>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrick::test {

// An early return leaves `listener_` at -1, so ready() is false and no thread runs. The thread
// starts last because serve() reads `listener_` and `stop_` without a lock.
SilentBus::SilentBus(Mode mode) : mode_(mode) {
    const std::string path = (dir_.path() / "bus").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // `>=` keeps room for the closing NUL: with Linux's 108-byte field, a path may have 107
    // characters at most.
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
        ::close(fd);
        return;
    }
    listener_ = fd;
    address_ = QStringLiteral("unix:path=") + QString::fromStdString(path);
    thread_ = std::thread([this] { serve(); });
}

SilentBus::~SilentBus() {
    if (thread_.joinable()) {
        const char byte = 0;
        (void)!::write(stop_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : {listener_, stop_[0], stop_[1]})
        if (fd >= 0) ::close(fd);
}

// Slot 0 is the stop pipe, slot 1 the listener, and clients follow from slot 2. The list is
// rebuilt each round, so a client accepted now is first read in the next one.
void SilentBus::serve() {
    // Each client's unanswered lines, until it began speaking messages.
    struct Client {
        std::string pending;
        bool begun = false;
    };
    std::map<int, Client> clients;
    for (;;) {
        std::vector<pollfd> polled{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& [fd, client] : clients) polled.push_back({fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), -1) < 0) continue;
        if (polled[0].revents) break;
        if (polled[1].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                ++connections_;
                clients[client] = {};
            }
        }
        for (std::size_t i = 2; i < polled.size(); ++i) {
            if (!polled[i].revents) continue;
            const int fd = polled[i].fd;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fd);
                clients.erase(fd);
                continue;
            }
            Client& client = clients[fd];
            // Read and dropped: a silent bus still takes what is sent.
            if (mode_ == Mode::silent || client.begun) continue;
            client.pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            // A read may bring half a line or several, so lines are cut from `pending` at CR LF.
            // "BEGIN" ends the text phase, and the loop leaves whatever follows it unanswered.
            while (!client.begun && (end = client.pending.find("\r\n")) != std::string::npos) {
                std::string line = client.pending.substr(0, end);
                client.pending.erase(0, end + 2);
                // A D-Bus client sends one NUL byte ahead of its first command; left in place, it
                // would keep "AUTH" from matching at the start.
                if (!line.empty() && line.front() == '\0') line.erase(0, 1);
                std::string reply;
                if (line.rfind("AUTH", 0) == 0) reply = "OK 0123456789abcdef0123456789abcdef\r\n";
                else if (line.rfind("NEGOTIATE_UNIX_FD", 0) == 0) reply = "AGREE_UNIX_FD\r\n";
                else if (line.rfind("BEGIN", 0) == 0) client.begun = true;
                else reply = "ERROR\r\n";
                if (!reply.empty()) (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
    }
    for (const auto& [fd, client] : clients) ::close(fd);
}

PrivateDisplay::PrivateDisplay() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    // shows() runs xwininfo, so a server without that tool would be of no use.
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) return;
    const QByteArray program = xvfb.toLocal8Bit();
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe[1], 3);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(program.constData(), "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[1]);
    if (child < 0) {
        ::close(pipe[0]);
        return;
    }
    // Kept before the number is read: a server that writes none still gets ended and reaped,
    // though ready() stays false.
    server_ = child;
    // The server writes its display number once it takes clients.
    std::string number;
    char c;
    while (::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe[0]);
    if (!number.empty()) display_ = QStringLiteral(":") + QString::fromStdString(number);
}

PrivateDisplay::~PrivateDisplay() {
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
    }
}

// Blocks for up to 30 s on xwininfo. A title it can't find gives no "IsViewable" line, hence
// false.
bool PrivateDisplay::shows(const QString& title) const {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display_, QStringLiteral("-name"), title});
    info.waitForFinished(30'000);
    return QString::fromLocal8Bit(info.readAllStandardOutput()).contains(QLatin1String("Map State: IsViewable"));
}

} // namespace tavrick::test
