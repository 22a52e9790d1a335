/*
 * Finds an application's desktop entry on disk and reduces its text to a name, an icon and a
 * program. find tries the folders in the order given and calls read, which loads one file and
 * hands its text to parse; parse works on the text alone. Each step answers with nothing when it
 * fails, and no state is kept between calls.
 */
#include "App/Events/DesktopEntry.h"

#include "Components/Processes/DesktopEntryText.h"
#include "Support/Text.h"

#include <QLocale>

#include <fstream>
#include <system_error>

namespace tavrick {

namespace {

// A desktop entry string's escapes (\s, \n, \t, \r, \\) undone.
std::string unescapeValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it stands.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            switch (next) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            default: out += next; break;
            }
            continue;
        }
        out += value[i];
    }
    return out;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, std::string_view locale) {
    // "de_CH" gives "de"; without an underscore find returns npos and the whole locale is the
    // language.
    const std::string_view language = locale.substr(0, locale.find('_'));
    // Name[ll_CC] before Name[ll] before Name.
    std::optional<std::string> names[3];
    DesktopEntry entry;
    const bool seenMain = forEachDesktopEntryKey(text, [&](std::string_view key, std::string_view value) {
        // The 6 added to the locale's size below are "Name[" and "]": for "de_CH" the key must
        // have 11 characters.
        if (key == "Name") names[2] = unescapeValue(value);
        else if (!locale.empty() && key.size() == locale.size() + 6 && startsWith(key, "Name[") &&
                 key.substr(5, locale.size()) == locale && key.back() == ']')
            names[0] = unescapeValue(value);
        else if (!language.empty() && key.size() == language.size() + 6 && startsWith(key, "Name[") &&
                 key.substr(5, language.size()) == language && key.back() == ']')
            names[1] = unescapeValue(value);
        else if (key == "Icon") entry.icon = printable(unescapeValue(value), 4096);
        else if (key == "Exec") {
            const std::optional<std::string> program = desktopEntryProgram(value);
            entry.program = program ? std::optional<std::string>(printable(*program, 4096)) : std::nullopt;
        }
    });
    if (!seenMain) return std::nullopt;
    // A name that is blank once cleaned gives way to the next, so an empty Name[de] still leaves
    // Name.
    for (const auto& name : names) {
        if (!name) continue;
        std::string clean = printable(utf8Repaired(*name), 128);
        if (!trimmed(clean).empty()) {
            entry.name = std::string(trimmed(clean));
            break;
        }
    }
    if (entry.icon && entry.icon->empty()) entry.icon.reset();
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::read(const std::filesystem::path& file, std::string_view locale) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > largest) return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    // The file may have shrunk since its size was taken; the unread rest would stay in the text as
    // zero bytes.
    text.resize(static_cast<std::size_t>(stream.gcount()));
    auto entry = parse(text, locale);
    if (entry) entry->file = file;
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::find(std::string_view id, const std::vector<std::string>& folders,
                                               std::string_view locale) {
    // A slash could lead out of the folder.
    if (id.empty() || id.find('/') != std::string_view::npos || id.front() == '.') return std::nullopt;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        // An entry that cannot be read or parsed does not end the search; the next folder is
        // tried.
        if (auto entry = read(std::filesystem::path(folder) / (std::string(id) + ".desktop"), locale)) return entry;
    }
    return std::nullopt;
}

std::string DesktopEntry::currentLocale() { return QLocale().name().toStdString(); }

} // namespace tavrick
