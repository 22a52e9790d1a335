/*
 * Finds an app's icon from its executable's path, through an index of the icon names in desktop
 * entries. A watch reads the entries on a pool thread and hands each finished index to the cache,
 * which then forgets the icons it had found. Until the first index arrives, a lookup gives the
 * generic icon. Without an application object the entries are read once, while the cache is built,
 * and not watched.
 */
#include "Components/Processes/AppIcons.h"

#include "Components/Processes/DesktopEntryText.h"

#include "Components/Style/SymbolIcons.h"
#include "Support/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace tavrick {

namespace {

// Desktop files are small; one that is not is not read.
constexpr qint64 largestEntry = 256 * 1024;

// "/usr/bin/viewer" gives "viewer" and a path without a slash comes back whole. A path that ends
// in a slash gives an empty name, which `programName` turns into no name.
std::string baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

struct Entry {
    std::optional<std::string> exec;
    std::optional<std::string> tryExec;
    std::optional<std::string> icon;
    std::optional<std::string> windowClass;
};

Entry parse(const QByteArray& bytes) {
    Entry entry;
    forEachDesktopEntryKey(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                           [&entry](std::string_view key, std::string_view value) {
                               // A key that is handed over twice keeps its later value.
                               if (key == "Exec") entry.exec = std::string(value);
                               else if (key == "TryExec") entry.tryExec = std::string(value);
                               else if (key == "Icon") entry.icon = std::string(value);
                               else if (key == "StartupWMClass") entry.windowClass = std::string(value);
                           });
    return entry;
}

} // namespace

std::optional<std::string> DesktopEntryIndex::programName(const std::string& exec) {
    const std::optional<std::string> program = desktopEntryProgram(exec);
    if (!program) return std::nullopt;
    std::string name = baseName(*program);
    if (name.empty()) return std::nullopt;
    return name;
}

std::vector<std::string> DesktopEntryIndex::applicationFolders() {
    std::vector<std::string> folders;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        folders.push_back(folder.toStdString());
    return folders;
}

// The order of `applicationFolders` is the order of precedence, since a key that is already in the
// index is not replaced.
DesktopEntryIndex DesktopEntryIndex::read(const std::vector<std::string>& applicationFolders) {
    DesktopEntryIndex index;
    for (const std::string& folder : applicationFolders) {
        QDir dir(QString::fromStdString(folder));
        // Sorting by name settles which entry wins when two in one folder share a key: the first
        // by file name.
        const QFileInfoList files =
            dir.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& info : files) {
            if (info.size() > largestEntry) continue;
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly)) continue;
            // The limit is given again here because the file may have grown since its size was
            // checked.
            const Entry entry = parse(file.read(largestEntry));
            // An entry without an icon adds no keys at all, so it can't keep a later entry with
            // the same program from supplying one.
            if (!entry.icon || entry.icon->empty()) continue;
            // Earlier folders win: keep what is there.
            const auto add = [&index, &entry](const std::string& key) {
                if (!key.empty()) index.icons_.emplace(key, *entry.icon);
            };
            if (entry.exec)
                if (auto name = programName(*entry.exec)) add(*name);
            if (entry.tryExec)
                if (auto name = programName(*entry.tryExec)) add(*name);
            // Stored in lower case to match the second try in `iconName`; the other keys keep
            // their case.
            if (entry.windowClass) add(lowercased(*entry.windowClass));
            // Only the last suffix is dropped: "org.example.Viewer.desktop" is filed under
            // "org.example.Viewer".
            add(info.completeBaseName().toStdString());
        }
    }
    return index;
}

std::optional<std::string> DesktopEntryIndex::iconName(const std::string& executableName) const {
    // The exact name goes first, then its lower-case form: "Viewer" also finds an entry filed
    // under "viewer". A key with capitals is found only by its exact spelling.
    auto found = icons_.find(executableName);
    if (found == icons_.end()) found = icons_.find(lowercased(executableName));
    if (found == icons_.end()) return std::nullopt;
    return found->second;
}

// Reads the desktop entries on a thread of the pool, and again after any
// change in the applications folders (or the creation of one that did not
// exist), handing each reading to `done` on the object's thread.
class DesktopEntryWatch : public QObject {
public:
    using Done = std::function<void(std::shared_ptr<const DesktopEntryIndex>)>;
    // A burst of changes (a package installing many entries) is read once.
    static constexpr int settleMs = 500;

    DesktopEntryWatch(std::vector<std::string> folders, Done done, QObject* parent)
        : QObject(parent), folders_(std::move(folders)), done_(std::move(done)) {
        settle_.setSingleShot(true);
        settle_.setInterval(settleMs);
        connect(&settle_, &QTimer::timeout, this, &DesktopEntryWatch::read);
        // The folders are worked out anew because one may have appeared or gone. Each change
        // restarts the timer, so the reading begins 500 ms after the last of a burst.
        connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
            watchFolders();
            settle_.start();
        });
        // Watching starts before reading, so a change made during the first reading is still
        // noticed.
        watchFolders();
        read();
    }

private:
    // Each folder, or the nearest folder above it while it does not exist.
    void watchFolders() {
        QStringList wanted;
        for (const std::string& folder : folders_) {
            QFileInfo info(QString::fromStdString(folder));
            // With ".local/share/applications" missing, ".local/share" is watched instead.
            // Creating the folder changes its parent, and the next pass moves the watch down to
            // it. The climb stops after eight levels.
            for (int up = 0; up < 8 && !info.isDir() && !info.absolutePath().isEmpty(); ++up)
                info = QFileInfo(info.absolutePath());
            if (info.isDir()) wanted << info.absoluteFilePath();
        }
        wanted.removeDuplicates();
        // Asks the watcher itself instead of a remembered list, since it drops a directory that is
        // removed from disk.
        const QStringList watched = watcher_.directories();
        QStringList gone;
        for (const QString& path : watched)
            if (!wanted.contains(path)) gone << path;
        if (!gone.isEmpty()) watcher_.removePaths(gone);
        QStringList added;
        for (const QString& path : wanted)
            if (!watched.contains(path)) added << path;
        if (!added.isEmpty()) watcher_.addPaths(added);
    }

    // At most one reading runs at a time. Any number of requests during it lead to a single
    // further reading, so results reach `done_` in the order they were started.
    void read() {
        if (reading_) {
            again_ = true;
            return;
        }
        reading_ = true;
        again_ = false;
        using Index = std::shared_ptr<const DesktopEntryIndex>;
        auto* future = new QFutureWatcher<Index>(this);
        // Connected before `setFuture`, so that a quick finish can't be missed.
        connect(future, &QFutureWatcherBase::finished, this, [this, future] {
            // Deleted later because the object is still sending the signal handled here.
            future->deleteLater();
            reading_ = false;
            // A promise destroyed before it delivers finishes its future without a result, and
            // there is then nothing to take.
            if (future->future().resultCount() > 0) done_(future->future().result());
            if (again_) read();
        });
        // Shared because a QPromise can't be copied, while the pool's function object has to be
        // copyable.
        auto promise = std::make_shared<QPromise<Index>>();
        future->setFuture(promise->future());
        promise->start();
        // The task captures the promise and a copy of the folders but not `this`, so it may still
        // be running after the watch is destroyed.
        QThreadPool::globalInstance()->start([promise, folders = folders_] {
            promise->addResult(std::make_shared<const DesktopEntryIndex>(DesktopEntryIndex::read(folders)));
            promise->finish();
        });
    }

    std::vector<std::string> folders_;
    Done done_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    bool reading_ = false;
    bool again_ = false;
};

namespace {

std::optional<QIcon> desktopEntryIcon(const DesktopEntryIndex& index, const std::string& path) {
    const auto name = index.iconName(baseName(path));
    if (!name) return std::nullopt;
    const QString iconName = QString::fromStdString(*name);
    // An entry may name an icon file by its absolute path.
    if (iconName.startsWith(QLatin1Char('/'))) {
        QIcon icon(iconName);
        if (!icon.isNull()) return icon;
        return std::nullopt;
    }
    QIcon themed = QIcon::fromTheme(iconName);
    if (!themed.isNull()) return themed;
    return std::nullopt;
}

} // namespace

// With a lookup given, the cache is ready at once and neither reads nor watches desktop entries.
AppIconCache::AppIconCache(Lookup lookup) : lookup_(std::move(lookup)) {}

AppIconCache::AppIconCache(std::vector<std::string> applicationFolders) {
    if (applicationFolders.empty()) applicationFolders = DesktopEntryIndex::applicationFolders();
    // Checked only here: a cache built before the application object exists keeps its one index
    // and follows no later changes.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        // Nothing to read in the background with: read here, once.
        indexRead(std::make_shared<const DesktopEntryIndex>(DesktopEntryIndex::read(applicationFolders)));
        return;
    }
    // Ends with the application, before a cache kept to the end of the
    // program would be destroyed.
    watch_ = new DesktopEntryWatch(
        std::move(applicationFolders),
        [this](std::shared_ptr<const DesktopEntryIndex> index) { indexRead(std::move(index)); }, application);
}

AppIconCache::~AppIconCache() {
    // The watch's callback holds `this`, so the watch must not outlive the cache.
    delete watch_.data();
}

bool AppIconCache::isReady() const {
    return lookup_ || index_;
}

void AppIconCache::indexRead(std::shared_ptr<const DesktopEntryIndex> index) {
    index_ = std::move(index);
    ++readings_;
    // Icons found through the old entries may have changed or gone.
    cache_.clear();
}

// Nothing here is locked, so this must run on the thread where the watch hands over its index.
QIcon AppIconCache::icon(const std::optional<std::string>& path) {
    if (!path || path->empty()) return SymbolIcons::genericExecutable();
    // Nothing is kept before the entries are read: each path is looked up
    // again once they are.
    if (!isReady()) return SymbolIcons::genericExecutable();
    auto found = cache_.find(*path);
    if (found != cache_.end()) return found->second;
    QIcon image = (lookup_ ? lookup_(*path) : desktopEntryIcon(*index_, *path)).value_or(QIcon());
    // The generic icon is stored as well, so a path without an icon of its own isn't searched
    // again until the cache is cleared.
    if (image.isNull()) image = SymbolIcons::genericExecutable();
    // Everything is dropped at once instead of the oldest icon. The check precedes the insertion,
    // so the cache can hold one more than `mostEntries`.
    if (cache_.size() > mostEntries) cache_.clear();
    cache_.emplace(*path, image);
    return image;
}

AppIconCache& AppIconCache::shared() {
    // Built by the first call, so asking only `appIconsReady` is enough to get the cache built.
    static AppIconCache cache;
    return cache;
}

QIcon appIcon(const std::optional<std::string>& executable) {
    return AppIconCache::shared().icon(executable);
}

bool appIconsReady() {
    return AppIconCache::shared().isReady();
}

} // namespace tavrick
