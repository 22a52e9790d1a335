/*
 * Finds a desktop entry of a known system monitor and starts the program it names. The search goes
 * through the data folders in order and accepts an entry only if its Exec line can be split into a
 * command. Starting reads the entry again from its path and splits the line with the same parser,
 * so nothing is kept between the two steps. File and parsing failures come back as empty results
 * or false.
 */
#include "MenuWindow/SystemMonitorLauncher.h"

#include "Components/Processes/DesktopEntryText.h"
#include "Support/Buses.h"
#include "Support/Log.h"
#include "Support/Text.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <fstream>
#include <sstream>

namespace tavrick {

namespace {

// Entries are small; anything larger is not one.
constexpr std::uintmax_t largestEntry = 256 * 1024;

// Gives nothing for a missing path, a folder, a file over the limit or one that can't be opened.
// The size is checked before reading, so a huge file is never loaded: 262144 bytes still pass,
// 262145 don't. The error_code overloads report failures without throwing.
std::optional<std::string> readEntry(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > largestEntry) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A missing Exec key leaves exec unset, which differs from an empty value; commandOf turns the
// empty one down later.
struct EntryFields {
    std::optional<std::string> exec;
    bool hidden = false;
};

// If the callback gets Exec more than once, the last value stays. Hidden counts only when spelled
// exactly "true", and a later value doesn't take it back.
std::optional<EntryFields> fieldsOf(const std::filesystem::path& path) {
    const std::optional<std::string> text = readEntry(path);
    if (!text) return std::nullopt;
    EntryFields fields;
    const bool isEntry = forEachDesktopEntryKey(*text, [&](std::string_view key, std::string_view value) {
        if (key == "Exec") fields.exec = std::string(value);
        if (key == "Hidden" && value == "true") fields.hidden = true;
    });
    if (!isEntry) return std::nullopt;
    return fields;
}

// The fallback stands in only for an unset or empty variable. With "/a:share::/b" the result is /a
// and /b; a list of relative folders alone gives an empty result.
std::vector<std::filesystem::path> foldersOf(const QByteArray& value, const char* fallback) {
    std::vector<std::filesystem::path> folders;
    const QString list = value.isEmpty() ? QString::fromLatin1(fallback) : QString::fromLocal8Bit(value);
    for (const QString& folder : list.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        // Relative folders are ignored, as the base directory rules say.
        if (folder.startsWith(QLatin1Char('/'))) folders.emplace_back(folder.toStdString());
    return folders;
}

} // namespace

// The order is the order of preference in find. The list is built once and the reference stays
// good for the rest of the run.
const std::vector<std::string>& SystemMonitorLauncher::knownEntries() {
    static const std::vector<std::string> entries = {
        "org.gnome.SystemMonitor.desktop",     "gnome-system-monitor.desktop", "org.kde.plasma-systemmonitor.desktop",
        "xfce4-taskmanager.desktop",           "mate-system-monitor.desktop",
    };
    return entries;
}

// The user's own folder comes first, so an entry there takes precedence over the system's copy of
// the same name. A relative XDG_DATA_HOME is passed over for the default under the home folder.
std::vector<std::filesystem::path> SystemMonitorLauncher::dataFolders() {
    std::vector<std::filesystem::path> folders;
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    if (!home.isEmpty() && home.startsWith('/'))
        folders.emplace_back(QString::fromLocal8Bit(home).toStdString());
    else
        folders.emplace_back((QDir::homePath() + QStringLiteral("/.local/share")).toStdString());
    for (auto& folder : foldersOf(qgetenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        folders.push_back(std::move(folder));
    return folders;
}

// Names are the outer loop: the first known name in the last folder still wins over the second
// name in the first folder.
std::optional<std::filesystem::path> SystemMonitorLauncher::find(const std::vector<std::filesystem::path>& folders) {
    for (const std::string& name : knownEntries())
        for (const auto& folder : folders) {
            const std::filesystem::path path = folder / "applications" / name;
            std::error_code error;
            if (!std::filesystem::exists(path, error)) continue;
            // The first folder that has the entry decides, even when it hides
            // it or cannot be read: the others' copies are shadowed.
            const std::optional<EntryFields> fields = fieldsOf(path);
            // Splitting the command here keeps an entry whose Exec line can't be parsed from being
            // offered.
            if (fields && !fields->hidden && fields->exec && commandOf(*fields->exec)) return path;
            break;
        }
    return std::nullopt;
}

// Splits an Exec line into the program and its arguments, one character at a time. For example,
// foo --name "a b" %U gives foo, --name and a b. An unclosed quote, a lone percent sign at the end
// or an empty program name gives nothing.
std::optional<std::vector<std::string>> SystemMonitorLauncher::commandOf(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inWord = false;
    bool quoted = false;
    // True while the current word began with a field code and no plain character has followed;
    // such a word is dropped when it ends.
    bool fieldOnly = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                // The backslash is dropped and the character after it taken as it is, so an
                // escaped quote doesn't end the quoted part. Before other characters the backslash
                // stays in the text.
                current += exec[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inWord && !fieldOnly) arguments.push_back(current);
            current.clear();
            inWord = false;
            fieldOnly = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
            // Marks the word as begun even if nothing stands between the quotes, so "" becomes an
            // empty argument.
            inWord = true;
            continue;
        }
        if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            if (code == '%') {
                current += '%';
                inWord = true;
                continue;
            }
            // A field code: a word that is only one goes, as the menu starts it with no files.
            if (!inWord) fieldOnly = true;
            // A code inside a word only loses its own two characters: --file=%f leaves --file= as
            // the argument.
            inWord = true;
            continue;
        }
        if (c == '%') return std::nullopt;
        current += c;
        inWord = true;
        // Plain text after a leading code makes the word worth keeping: %fx gives x.
        if (fieldOnly) fieldOnly = false;
    }
    if (quoted) return std::nullopt;
    if (inWord && !fieldOnly) arguments.push_back(current);
    // A line of field codes alone, such as %U, ends here, since no program is left to start.
    if (arguments.empty() || arguments.front().empty()) return std::nullopt;
    return arguments;
}

// False means that the entry can't be read, has no usable Exec line or that the process didn't
// start. The file may have changed since find, so its checks on Exec are made again.
bool SystemMonitorLauncher::launch(const std::filesystem::path& entry) {
    const std::optional<EntryFields> fields = fieldsOf(entry);
    if (!fields || !fields->exec) return false;
    const auto command = commandOf(*fields->exec);
    if (!command) return false;
    QStringList arguments;
    // Starts at 1, as the first element is the program itself. The arguments go over as a list
    // without a shell, so one with spaces stays whole.
    for (std::size_t i = 1; i < command->size(); ++i) arguments << QString::fromStdString((*command)[i]);
    QProcess process;
    process.setProgram(QString::fromStdString(command->front()));
    process.setArguments(arguments);
    // The session bus's own address, even while it is hidden from Qt's parts.
    process.setProcessEnvironment(Buses::launchEnvironment());
    // Uses the program, arguments and environment set above. The detached process lives on after
    // the local QProcess is gone.
    const bool started = process.startDetached();
    if (!started) qCWarning(logApp, "The system monitor of %s did not start", entry.c_str());
    return started;
}

} // namespace tavrick
