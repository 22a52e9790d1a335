#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <filesystem>
#include <memory>

namespace tavrick {

// Tells when the mount table changes (a volume mounted or unmounted): the
// kernel marks /proc/self/mountinfo with POLLPRI on every change, which a
// QSocketNotifier of type Exception sees. No root, no D-Bus.
class MountWatcher : public QObject {
    Q_OBJECT
public:
    explicit MountWatcher(const std::filesystem::path& file = "/proc/self/mountinfo", QObject* parent = nullptr);
    ~MountWatcher() override;
    bool isWatching() const { return fd_ >= 0; }

signals:
    void changed();

private:
    void onException();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace tavrick
