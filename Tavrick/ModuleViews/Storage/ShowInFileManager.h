#pragma once

#include <QString>

namespace tavrick {

// Opens the desktop's file manager with a folder selected: through the
// session bus's org.freedesktop.FileManager1 ShowItems, else (no such
// service, or it failed) by opening the folder itself. Returns at once.
void showInFileManager(const QString& path);

} // namespace tavrick
