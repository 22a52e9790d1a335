#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tavrick::test {

// logind of our own, for a private bus: hands out the write end of a pipe as
// each sleep lock and keeps the read end, so a test can tell when every copy
// of a lock is closed. Register it with ExportAllSlots.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogind() override;

    // "what/how" of each lock asked for, in order.
    std::vector<QString> modes;

    std::size_t inhibits() const { return readEnds_.size(); }
    // Whether the lock handed out at `index` has been let go.
    bool released(std::size_t index) const;
    // The same for the latest lock.
    bool released() const;

    // PrepareForSleep(true) before the machine sleeps, (false) once it woke.
    static void announce(const QDBusConnection& service, bool sleeping);

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& how);

private:
    std::vector<int> readEnds_;
};

// Bytes in the history's head files below `archive`: what has been written
// of the days being recorded.
std::uintmax_t headBytes(const std::filesystem::path& archive);

} // namespace tavrick::test
