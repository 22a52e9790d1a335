#pragma once

#include <QIcon>
#include <QString>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The icon names of installed programs, read from the freedesktop desktop
// entries in $XDG_DATA_HOME/applications and each $XDG_DATA_DIRS/applications
// (earlier folders win), keyed by the names a running program shows: the
// file name of its Exec= and TryExec= programs, the entry's own name and
// its StartupWMClass.
class DesktopEntryIndex {
public:
    // Reads the entries under these folders (each an "applications" folder).
    static DesktopEntryIndex read(const std::vector<std::string>& applicationFolders);
    // The folders the environment names, in order.
    static std::vector<std::string> applicationFolders();

    // The Icon= value for an executable's file name, if an entry names it.
    std::optional<std::string> iconName(const std::string& executableName) const;
    std::size_t size() const { return icons_.size(); }

    // The program an Exec= line runs: its first word that is not an
    // environment assignment or the "env" wrapper, as a file name.
    static std::optional<std::string> programName(const std::string& exec);

private:
    std::map<std::string, std::string> icons_;
};

// The icon to show for an executable, cached by path: the icon of the
// desktop entry that runs it, from the icon theme (or a file the entry names),
// else the generic program icon. A path is only ever matched by its file
// name: nothing on the file system is looked at for it, so paths from
// another machine are safe to ask about.
class AppIconCache {
public:
    // Past this many paths the cache is emptied before the next is stored.
    static constexpr std::size_t mostEntries = 2000;

    using Lookup = std::function<std::optional<QIcon>(const std::string& path)>;

    // A cache over a lookup of its own (tests), or over the desktop entries.
    explicit AppIconCache(Lookup lookup);
    AppIconCache();

    QIcon icon(const std::optional<std::string>& path);
    std::size_t size() const { return cache_.size(); }

    // The application's one cache.
    static AppIconCache& shared();

private:
    Lookup lookup_;
    std::map<std::string, QIcon> cache_;
};

// The icon of an executable, from the shared cache.
QIcon appIcon(const std::optional<std::string>& executable);

} // namespace tavrick
