#pragma once

#include <QDBusConnection>
#include <QString>

namespace tavrick {

// Opens the desktop's file manager with a file or folder selected in the
// folder that holds it: through org.freedesktop.FileManager1's ShowItems on
// the session bus, else (no bus, no such service, or it failed) by opening
// that folder. Returns at once.
void showInFileManager(const QString& path);
// The same over the bus given.
void showInFileManager(const QString& path, const QDBusConnection& bus);

} // namespace tavrick
