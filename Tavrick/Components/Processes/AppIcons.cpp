#include "Components/Processes/AppIcons.h"

#include "Components/Processes/DesktopEntryText.h"

#include "Components/Style/SymbolIcons.h"
#include "Support/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

namespace tavrick {

namespace {

// Desktop files are small; one that is not is not read.
constexpr qint64 largestEntry = 256 * 1024;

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

DesktopEntryIndex DesktopEntryIndex::read(const std::vector<std::string>& applicationFolders) {
    DesktopEntryIndex index;
    for (const std::string& folder : applicationFolders) {
        QDir dir(QString::fromStdString(folder));
        const QFileInfoList files =
            dir.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& info : files) {
            if (info.size() > largestEntry) continue;
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly)) continue;
            const Entry entry = parse(file.read(largestEntry));
            if (!entry.icon || entry.icon->empty()) continue;
            // Earlier folders win: keep what is there.
            const auto add = [&index, &entry](const std::string& key) {
                if (!key.empty()) index.icons_.emplace(key, *entry.icon);
            };
            if (entry.exec)
                if (auto name = programName(*entry.exec)) add(*name);
            if (entry.tryExec)
                if (auto name = programName(*entry.tryExec)) add(*name);
            if (entry.windowClass) add(lowercased(*entry.windowClass));
            add(info.completeBaseName().toStdString());
        }
    }
    return index;
}

std::optional<std::string> DesktopEntryIndex::iconName(const std::string& executableName) const {
    auto found = icons_.find(executableName);
    if (found == icons_.end()) found = icons_.find(lowercased(executableName));
    if (found == icons_.end()) return std::nullopt;
    return found->second;
}

AppIconCache::AppIconCache(Lookup lookup) : lookup_(std::move(lookup)) {}

AppIconCache::AppIconCache()
    : lookup_([index = std::shared_ptr<DesktopEntryIndex>()](const std::string& path) mutable -> std::optional<QIcon> {
          if (!index) index = std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::read(DesktopEntryIndex::applicationFolders()));
          const auto name = index->iconName(baseName(path));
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
      }) {}

QIcon AppIconCache::icon(const std::optional<std::string>& path) {
    if (!path || path->empty()) return SymbolIcons::genericExecutable();
    auto found = cache_.find(*path);
    if (found != cache_.end()) return found->second;
    QIcon image = lookup_ ? lookup_(*path).value_or(QIcon()) : QIcon();
    if (image.isNull()) image = SymbolIcons::genericExecutable();
    if (cache_.size() > mostEntries) cache_.clear();
    cache_.emplace(*path, image);
    return image;
}

AppIconCache& AppIconCache::shared() {
    static AppIconCache cache;
    return cache;
}

QIcon appIcon(const std::optional<std::string>& executable) {
    return AppIconCache::shared().icon(executable);
}

} // namespace tavrick
