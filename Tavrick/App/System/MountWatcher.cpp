/*
 * Turns the kernel's mark on an open mount table into the changed signal, rereading the file each
 * time to clear the mark; when the file cannot be opened, the object stays idle.
 */
#include "App/System/MountWatcher.h"

#include "App/AppLog.h"

#include <fcntl.h>
#include <unistd.h>

namespace tavrick {

MountWatcher::MountWatcher(const std::filesystem::path& file, QObject* parent) : QObject(parent) {
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        qCDebug(logMonitor) << "The mount table cannot be watched:" << QString::fromStdString(file.string());
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Exception);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &MountWatcher::onException);
}

MountWatcher::~MountWatcher() {
    // The notifier goes first, so that it never watches a closed descriptor.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void MountWatcher::onException() {
    // The mark stays until the table is read again from its start.
    char buffer[4096];
    ::lseek(fd_, 0, SEEK_SET);
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
    emit changed();
}

} // namespace tavrick
