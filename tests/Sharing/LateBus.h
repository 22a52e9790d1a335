#pragma once

// A bus behind a door: a symbolic link at the address a program is given,
// which first leads to a socket that takes connections and never answers,
// and later to a bus that serves.

#include "TestSupport.h"

#include <QByteArray>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrick::test {

// The socket of a "unix:path=..." address.
inline std::optional<std::string> socketOf(const QByteArray& address) {
    const std::string text = address.toStdString();
    const std::size_t at = text.find("unix:path=");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + std::strlen("unix:path=");
    return text.substr(start, text.find_first_of(",;", start) - start);
}

class LateBus {
public:
    LateBus() : door_(dir_.path() / "bus") {
        const std::string silent = (dir_.path() / "silent").string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, silent.c_str(), std::min(silent.size() + 1, sizeof address.sun_path - 1));
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Listening, never accepting: connections are taken and never answered.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 || ::symlink(silent.c_str(), door_.c_str()) != 0) {
            if (listener_ >= 0) ::close(listener_);
            listener_ = -1;
        }
    }
    ~LateBus() {
        if (listener_ >= 0) ::close(listener_);
    }
    LateBus(const LateBus&) = delete;
    LateBus& operator=(const LateBus&) = delete;

    bool ready() const { return listener_ >= 0; }
    QByteArray address() const { return QByteArray("unix:path=") + QByteArray::fromStdString(door_.string()); }

    // From now on the door leads to the bus at `socket`.
    bool answerWith(const std::string& socket) {
        const std::string next = door_.string() + ".next";
        return ::symlink(socket.c_str(), next.c_str()) == 0 && ::rename(next.c_str(), door_.c_str()) == 0;
    }

private:
    test::TempDir dir_;
    std::filesystem::path door_;
    int listener_ = -1;
};

} // namespace tavrick::test
