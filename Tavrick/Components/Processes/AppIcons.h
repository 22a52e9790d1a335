#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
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

class DesktopEntryWatch;

// The icon to show for an executable, cached by path: the icon of the
// desktop entry that runs it, from the icon theme (or a file the entry names),
// else the generic program icon. A path is only ever matched by its file
// name: nothing on the file system is looked at for it, so paths from
// another machine are safe to ask about.
//
// Over the desktop entries, the entries are read on a thread of the pool,
// never on the caller's: once at first use, and again whenever an
// applications folder changes (an app installed or removed). Until the
// first reading is done every program shows the generic icon, and nothing
// is kept; a new reading empties the cache.
class AppIconCache {
public:
    // Past this many paths the cache is emptied before the next is stored.
    static constexpr std::size_t mostEntries = 2000;

    using Lookup = std::function<std::optional<QIcon>(const std::string& path)>;

    // A cache over a lookup of its own (tests), always ready.
    explicit AppIconCache(Lookup lookup);
    // Over the desktop entries of these "applications" folders (the
    // environment's when empty). Needs the application object; its reading
    // and watching end with it.
    explicit AppIconCache(std::vector<std::string> applicationFolders = {});
    ~AppIconCache();
    AppIconCache(const AppIconCache&) = delete;
    AppIconCache& operator=(const AppIconCache&) = delete;

    QIcon icon(const std::optional<std::string>& path);
    std::size_t size() const { return cache_.size(); }
    // Whether the desktop entries have been read (a lookup: always).
    bool isReady() const;
    // How many readings of the entries have been taken in (tests wait for it).
    std::size_t readings() const { return readings_; }

    // The application's one cache.
    static AppIconCache& shared();

private:
    void indexRead(std::shared_ptr<const DesktopEntryIndex> index);

    Lookup lookup_;
    std::map<std::string, QIcon> cache_;
    QPointer<DesktopEntryWatch> watch_;
    std::shared_ptr<const DesktopEntryIndex> index_;
    std::size_t readings_ = 0;
};

// The icon of an executable, from the shared cache.
QIcon appIcon(const std::optional<std::string>& executable);
// Whether the shared cache has read the desktop entries.
bool appIconsReady();

} // namespace tavrick
