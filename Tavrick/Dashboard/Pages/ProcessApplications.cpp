/*
 * Gives a process the name of the desktop application that runs its executable. Entry files are
 * parsed into two maps, one keyed by full program path and one by bare file name, and a lookup
 * tries the path first. The loader fills the maps once in a low-priority task and publishes them
 * through an atomic flag, so callers get null until then and have to ask again. The shared loader
 * collects the languages before its task starts and hands them along.
 */
#include "Dashboard/Pages/ProcessApplications.h"

#include "Components/Formatting/OutsideText.h"
#include "Components/Processes/AppIcons.h"
#include "Components/Processes/DesktopEntryText.h"
#include "Support/LowPriority.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace tavrick {

namespace {

constexpr qint64 largestEntry = 256 * 1024;

std::string baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A localestring value's escapes: \s \n \t \r \\.
std::string unescaped(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and stays as text. An unknown
        // escape such as \q falls to the default branch and loses only its backslash.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's': text += ' '; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        default: text += next; break;
        }
    }
    return text;
}

} // namespace

// Gathers the keys first and judges them afterwards, because they may come in any order and a
// localized name can only be chosen against the whole language list.
std::optional<ApplicationEntries::Entry> ApplicationEntries::parse(std::string_view text,
                                                                   const std::vector<std::string>& languages) {
    std::optional<std::string> name;
    std::map<std::string, std::string, std::less<>> localized;
    std::optional<std::string> exec;
    std::optional<std::string> tryExec;
    bool application = false;
    bool hidden = false;
    const bool found = forEachDesktopEntryKey(text, [&](std::string_view key, std::string_view value) {
        if (key == "Name") name = unescaped(value);
        else if (key.starts_with("Name[") && key.ends_with("]"))
            localized.emplace(std::string(key.substr(5, key.size() - 6)), unescaped(value));
        else if (key == "Exec") exec = std::string(value);
        else if (key == "TryExec") tryExec = std::string(value);
        else if (key == "Type") application = value == "Application";
        else if (key == "Hidden") hidden = value == "true";
    });
    if (!found || !application || hidden || !name) return std::nullopt;
    Entry entry;
    std::string chosen = *name;
    for (const std::string& language : languages) {
        auto match = localized.find(language);
        if (match != localized.end() && !match->second.empty()) {
            chosen = match->second;
            break;
        }
    }
    entry.name = outsideText(chosen, 128);
    if (entry.name.isEmpty()) return std::nullopt;
    if (exec) entry.program = desktopEntryProgram(*exec);
    if (tryExec) entry.tryProgram = desktopEntryProgram(*tryExec);
    // Either program is enough to match a process by; with neither, the name could never be looked
    // up.
    if (!entry.program && !entry.tryProgram) return std::nullopt;
    return entry;
}

ApplicationEntries ApplicationEntries::read(const std::vector<std::string>& applicationFolders,
                                            const std::vector<std::string>& languages) {
    ApplicationEntries entries;
    for (const std::string& folder : applicationFolders) {
        QDir dir(QString::fromStdString(folder));
        const QFileInfoList files =
            dir.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& info : files) {
            // Skips a large file unopened; the bounded read below still caps one that has grown
            // since the listing.
            if (info.size() > largestEntry) continue;
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.read(largestEntry);
            const auto entry =
                parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), languages);
            if (!entry) continue;
            // One entry can add two keys that lead to the same name. A program /usr/bin/foo goes
            // whole into byPath_, while foo goes into byName_.
            for (const auto& program : {entry->program, entry->tryProgram}) {
                if (!program || program->empty()) continue;
                // Earlier folders win: keep what is there.
                if (program->front() == '/') entries.byPath_.emplace(*program, entry->name);
                else entries.byName_.emplace(baseName(*program), entry->name);
            }
        }
    }
    return entries;
}

std::vector<std::string> ApplicationEntries::userLanguages() {
    // "de_CH" then "de": the forms a desktop entry's Name[...] keys take.
    std::vector<std::string> languages;
    for (const QString& tag : QLocale().uiLanguages()) {
        QString name = tag;
        name.replace(QLatin1Char('-'), QLatin1Char('_'));
        const std::string full = name.toStdString();
        // The order is the preference, so a repeat keeps its earlier place: de-CH and en-US give
        // de_CH, de, en_US, en. A tag without a region equals its own language and is added once.
        if (std::find(languages.begin(), languages.end(), full) == languages.end()) languages.push_back(full);
        const std::string language = full.substr(0, full.find('_'));
        if (std::find(languages.begin(), languages.end(), language) == languages.end()) languages.push_back(language);
    }
    return languages;
}

ApplicationEntriesLoader::ApplicationEntriesLoader(Read read) : read_(std::move(read)) {}

void ApplicationEntriesLoader::start() {
    std::call_once(state_->started, [this] {
        // The task owns copies of the state pointer and the reader, so it never touches the loader
        // itself and may outlive it.
        runAtLowPriority([state = state_, read = read_] {
            state->entries = read();
            // Comes after the write to entries and pairs with the acquire load in entries():
            // whoever sees true also sees the finished maps, which are not written again.
            state->ready.store(true, std::memory_order_release);
        });
    });
}

const ApplicationEntries* ApplicationEntriesLoader::entries() {
    start();
    return state_->ready.load(std::memory_order_acquire) ? &state_->entries : nullptr;
}

ApplicationEntriesLoader& ApplicationEntriesLoader::shared() {
    // The user's languages are the locale's, read here on the main thread.
    static ApplicationEntriesLoader loader(
        [languages = ApplicationEntries::userLanguages()] {
            return ApplicationEntries::read(DesktopEntryIndex::applicationFolders(), languages);
        });
    return loader;
}

std::optional<QString> ApplicationEntries::applicationName(const std::optional<std::string>& executable,
                                                           std::optional<std::uint32_t> uid,
                                                           std::uint32_t ownUid) const {
    // A process whose user is unknown gets no name, just like one of another user.
    if (!executable || executable->empty() || !uid || *uid != ownUid) return std::nullopt;
    auto exact = byPath_.find(*executable);
    if (exact != byPath_.end()) return exact->second;
    auto named = byName_.find(baseName(*executable));
    if (named != byName_.end()) return named->second;
    return std::nullopt;
}

} // namespace tavrick
