/*
 * Asks the desktop's file manager over D-Bus to select an item, and opens the containing folder
 * when that fails. The call is asynchronous, so its outcome is handled later in the watcher's
 * callback.
 */
#include "Components/Support/ShowInFileManager.h"

#include "Support/Buses.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tavrick {

void showInFileManager(const QString& path) {
    showInFileManager(path, Buses::connection(Buses::Kind::session));
}

void showInFileManager(const QString& path, const QDBusConnection& bus) {
    if (path.isEmpty()) return;
    // Drops a trailing slash: "/a/b/" becomes "/a/b", whose absolutePath is "/a". With the slash
    // kept, it would be "/a/b" itself.
    const QString clean = QDir::cleanPath(path);
    const QUrl item = QUrl::fromLocalFile(clean);
    // Without the file manager's help nothing can be selected: the folder
    // that holds the item opens, never the item itself (a program would run).
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(clean).absolutePath());
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    // No answer within 5000 ms counts as an error too, and opens the folder.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* finished) {
        if (QDBusPendingReply<> reply = *finished; reply.isError()) QDesktopServices::openUrl(folder);
        // The watcher has no parent, so it must delete itself.
        finished->deleteLater();
    });
}

} // namespace tavrick
