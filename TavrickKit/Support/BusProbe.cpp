/*
 * Finds out whether a D-Bus daemon is really serving by speaking the opening of the protocol over
 * a plain unix socket, without the bus library. `probeBus` splits the address into sockets and
 * hands them to `probeOne` in turn, which connects, authenticates by uid, sends Hello and waits
 * for any bytes back. The sockets are non-blocking and all waiting goes through `probeWait`
 * against one shared deadline, so a mute peer cannot hold the calling thread beyond it. The last
 * two functions work out which address to ask, from the environment first.
 */
#include "Support/BusProbe.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavrick {

namespace {

using ProbeClock = std::chrono::steady_clock;

struct UnixAddress {
    std::string name;
    bool abstract = false;
};

// Decodes the %XX escapes of an address value; nothing when an escape is cut short or not
// hexadecimal.
std::optional<std::string> addressUnescaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        if (i + 2 >= value.size()) return std::nullopt;
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = hex(value[i + 1]);
        const int low = hex(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2f" gives 2 * 16 + 15 = 47, which is "/".
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The unix sockets an address names, in its order; `others` tells whether it
// also names a transport this probe does not speak.
std::vector<UnixAddress> unixAddresses(const std::string& address, bool& others) {
    std::vector<UnixAddress> found;
    std::size_t start = 0;
    while (start <= address.size()) {
        std::size_t end = address.find(';', start);
        if (end == std::string::npos) end = address.size();
        const std::string entry = address.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos || entry.compare(0, colon, "unix") != 0) {
            others = true;
            continue;
        }
        // Stays empty when the entry has no usable path or abstract key, such as one with only a
        // "dir" key; the entry then counts as a transport for the library. If several are given,
        // the last wins.
        std::optional<UnixAddress> unix;
        std::size_t at = colon + 1;
        while (at <= entry.size()) {
            std::size_t comma = entry.find(',', at);
            if (comma == std::string::npos) comma = entry.size();
            const std::string pair = entry.substr(at, comma - at);
            at = comma + 1;
            const std::size_t equals = pair.find('=');
            if (equals == std::string::npos) continue;
            const std::string key = pair.substr(0, equals);
            const auto value = addressUnescaped(pair.substr(equals + 1));
            if (!value) continue;
            if (key == "path") unix = UnixAddress{*value, false};
            else if (key == "abstract") unix = UnixAddress{*value, true};
        }
        if (unix) found.push_back(*unix);
        else others = true;
    }
    return found;
}

// The Hello every connection says first, as the bus library writes it.
std::string helloMessage() {
    // The fixed start of a D-Bus message: little-endian, method call, no flags, protocol version
    // 1.
    std::string m{'l', 1, 0, 1};
    // Pads with zeros to a multiple of n counted from the message start, as D-Bus alignment
    // demands.
    const auto align = [&m](std::size_t n) {
        while (m.size() % n) m.push_back('\0');
    };
    const auto u32 = [&](std::uint32_t value) {
        align(4);
        for (int i = 0; i < 4; ++i) m.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    // One header field: its code, a one-letter type signature, then the string with its length
    // before it and a zero after it that the length leaves out.
    const auto field = [&](char code, char type, const std::string& value) {
        align(8);
        m.push_back(code);
        m.push_back(1);
        m.push_back(type);
        m.push_back('\0');
        u32(static_cast<std::uint32_t>(value.size()));
        m += value;
        m.push_back('\0');
    };
    u32(0); // body length
    u32(1); // serial
    // The size of the field array is not known yet; a zero holds its place until the fields are
    // written.
    const std::size_t lengthAt = m.size();
    u32(0);
    align(8);
    const std::size_t fieldsStart = m.size();
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    // Measured before the closing padding, which the protocol does not count. Here the fields run
    // from byte 16 to 126, so 110 is stored and two zeros then fill the header up to 128.
    const auto length = static_cast<std::uint32_t>(m.size() - fieldsStart);
    for (int i = 0; i < 4; ++i) m[lengthAt + i] = static_cast<char>((length >> (8 * i)) & 0xff);
    align(8);
    return m;
}

int probeRemainingMs(ProbeClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ProbeClock::now()).count();
    // Never negative, as poll would take that as waiting without end; 0 makes it look once and
    // return.
    return left > 0 ? static_cast<int>(left) : 0;
}

bool probeWait(int fd, short events, ProbeClock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        // The remaining time is worked out anew on each round, so signals cannot stretch the wait.
        const int ready = ::poll(&entry, 1, probeRemainingMs(deadline));
        // Also true on a hang-up or socket error; the caller's next call on the socket brings that
        // out.
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool probeSend(int fd, const std::string& bytes, ProbeClock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return; otherwise SIGPIPE could
        // end the program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!probeWait(fd, POLLOUT, deadline)) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Reads what has come, once some has; empty at the deadline or the end.
std::string probeReceive(int fd, ProbeClock::time_point deadline) {
    for (;;) {
        std::array<char, 512> buffer{};
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n > 0) return std::string(buffer.data(), static_cast<std::size_t>(n));
        if (n == 0) return {};
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {};
        if (!probeWait(fd, POLLIN, deadline)) return {};
    }
}

// Owns the descriptor so that every return of `probeOne` closes it; not copyable, or it would be
// closed twice.
class ProbeSocket {
public:
    ProbeSocket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~ProbeSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProbeSocket(const ProbeSocket&) = delete;
    ProbeSocket& operator=(const ProbeSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

BusAnswer probeOne(const UnixAddress& address, ProbeClock::time_point deadline) {
    sockaddr_un target{};
    target.sun_family = AF_UNIX;
    // A path needs its ending zero, an abstract name its leading one.
    const std::size_t room = sizeof target.sun_path - 1;
    // A name too long for sun_path cannot be connected to, so it counts as absent rather than
    // being cut to some other name.
    if (address.name.empty() || address.name.size() > room) return BusAnswer::absent;
    std::size_t length = offsetof(sockaddr_un, sun_path);
    if (address.abstract) {
        std::memcpy(target.sun_path + 1, address.name.data(), address.name.size());
        // The length must be exact: in an abstract name every byte counted is part of the name, so
        // trailing zeros would name a different socket.
        length += 1 + address.name.size();
    } else {
        std::memcpy(target.sun_path, address.name.data(), address.name.size());
        length += address.name.size() + 1;
    }
    ProbeSocket socket;
    if (socket.fd() < 0) return BusAnswer::absent;
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&target), static_cast<socklen_t>(length)) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) return BusAnswer::absent;
        // A listener whose queue is full: it takes no one, and so answers no one.
        if (!probeWait(socket.fd(), POLLOUT, deadline)) return BusAnswer::silent;
        // Becoming writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return BusAnswer::absent;
    }
    // EXTERNAL takes the uid as decimal text with each character in hex: uid 1000 is sent as
    // "31303030".
    std::string uid = std::to_string(::geteuid());
    std::string hex;
    for (const char c : uid) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[(static_cast<unsigned char>(c) >> 4) & 0xf];
        hex += digits[static_cast<unsigned char>(c) & 0xf];
    }
    // The protocol wants one zero byte before the first command. It is added as a string of length
    // one because a literal would end at it.
    if (!probeSend(socket.fd(), std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n", deadline)) return BusAnswer::silent;
    std::string line;
    // A stream may deliver the reply in pieces, so they are gathered until the line ends, or until
    // more than 4096 bytes have come without one.
    while (line.find("\r\n") == std::string::npos) {
        const std::string some = probeReceive(socket.fd(), deadline);
        if (some.empty()) return BusAnswer::silent;
        line += some;
        if (line.size() > 4096) break;
    }
    // A bus that refuses this user still serves: the library's own attempt
    // tries its other ways, and tells why it failed.
    if (line.rfind("OK ", 0) != 0) return BusAnswer::answered;
    // BEGIN gets no reply of its own, so Hello can follow in the same send.
    if (!probeSend(socket.fd(), "BEGIN\r\n" + helloMessage(), deadline)) return BusAnswer::silent;
    return probeReceive(socket.fd(), deadline).empty() ? BusAnswer::silent : BusAnswer::answered;
}

} // namespace

BusAnswer probeBus(const std::string& address, std::chrono::milliseconds timeout) {
    bool others = false;
    const std::vector<UnixAddress> sockets = unixAddresses(address, others);
    // One deadline for all sockets together: an address with three entries still takes no longer
    // than `timeout` of waiting.
    const ProbeClock::time_point deadline = ProbeClock::now() + timeout;
    bool silent = false;
    for (const UnixAddress& socket : sockets) {
        switch (probeOne(socket, deadline)) {
        // The first socket that answers settles it; a silent or absent one only moves on to the
        // next entry.
        case BusAnswer::answered: return BusAnswer::answered;
        case BusAnswer::silent: silent = true; break;
        case BusAnswer::absent:
        case BusAnswer::unknown: break;
        }
    }
    // Entries that could not be tried outweigh silent and absent ones, since the library may still
    // get through by them.
    if (others || address.empty()) return BusAnswer::unknown;
    return silent ? BusAnswer::silent : BusAnswer::absent;
}

std::string sessionBusAddress() {
    const QByteArray set = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!set.isEmpty()) return set.toStdString();
    // The per-user bus where the session runs one, as the library looks for it.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const std::string path = runtime.toStdString() + "/bus";
        struct stat info {};
        // Only a real socket owned by this user is taken; a plain file or another user's socket at
        // that path is passed over.
        if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid())
            return "unix:path=" + path;
    }
    return {};
}

std::string systemBusAddress() {
    const QByteArray set = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!set.isEmpty()) return set.toStdString();
    return "unix:path=/var/run/dbus/system_bus_socket";
}

} // namespace tavrick
