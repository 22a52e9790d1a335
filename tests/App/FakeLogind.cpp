/*
 * Plays logind's sleep locks on a private bus. Inhibit hands out a pipe's write end and keeps its
 * read end, which released() later polls for a hang-up; announce() sends PrepareForSleep.
 * headBytes() separately sums the .head files of a folder.
 */
#include "App/FakeLogind.h"

#include <QDBusMessage>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tavrick::test {

FakeLogind::~FakeLogind() {
    for (int end : readEnds_) ::close(end);
}

bool FakeLogind::released(std::size_t index) const {
    pollfd entry{readEnds_.at(index), POLLIN, 0};
    // POLLHUP shows up once the last copy of the write end is closed; the zero timeout makes this
    // a look, not a wait.
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP);
}

bool FakeLogind::released() const { return !readEnds_.empty() && released(readEnds_.size() - 1); }

void FakeLogind::announce(const QDBusConnection& service, bool sleeping) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    QDBusConnection(service).send(signal);
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who, const QString& why,
                                            const QString& how) {
    (void)who;
    (void)why;
    modes.push_back(what + QLatin1Char('/') + how);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    readEnds_.push_back(ends[0]);
    // The descriptor object holds its own duplicate, so our write end is closed as well, or the
    // pipe would never hang up.
    QDBusUnixFileDescriptor handed(ends[1]);
    ::close(ends[1]);
    return handed;
}

std::uintmax_t headBytes(const std::filesystem::path& archive) {
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(archive, error))
        if (entry.path().extension() == ".head") bytes += entry.file_size(error);
    return bytes;
}

} // namespace tavrick::test
