/*
 * Splits an "app-*" unit name into candidate desktop entry names, a pid hint and a name to show
 * when no entry is found. Dashes separate the parts, so the name is split first and unescaped
 * afterwards; a dash belonging to an entry name arrives escaped and survives the split.
 */
#include "App/Events/AppUnit.h"

#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <limits>

namespace tavrick {

namespace {

constexpr std::size_t longestUnit = 256;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A desktop entry name that can only name a file in an applications folder.
bool usableID(const std::string& id) {
    // Checked after unescaping, since an escape such as "\x2f" can bring in a slash that the raw
    // name did not show.
    return !id.empty() && id.find('/') == std::string::npos && id.find('\0') == std::string::npos &&
           id.front() != '.' && removingControlCharacters(id) == id;
}

} // namespace

// Turns each "\xNN" into one byte, so "My\x2dApp" becomes "My-App". An incomplete or malformed
// escape is copied as it stands.
std::string AppUnit::unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int high = hexDigit(text[i + 2]);
            const int low = hexDigit(text[i + 3]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<AppUnit> AppUnit::parse(std::string_view unitName) {
    if (unitName.size() > longestUnit || !startsWith(unitName, "app-")) return std::nullopt;
    std::string_view rest = unitName.substr(4);
    const bool scope = endsWith(rest, ".scope");
    const bool service = endsWith(rest, ".service");
    if (!scope && !service) return std::nullopt;
    rest.remove_suffix(scope ? 6 : 8);

    AppUnit unit;
    unit.unit = std::string(unitName);
    if (service) {
        if (const auto at = rest.find('@'); at != std::string_view::npos) rest = rest.substr(0, at);
    }
    std::vector<std::string_view> parts = split(rest, '-');
    if (scope && parts.size() > 1) {
        // The last part tells one launch from another.
        const std::string_view last = parts.back();
        if (auto number = parseDecimalInteger(last);
            number && *number > 0 && *number <= std::numeric_limits<std::int32_t>::max())
            unit.pidHint = static_cast<std::int32_t>(*number);
        parts.pop_back();
    }
    // Which part starts the entry name is unknown, so each is tried, longest first.
    // "app-gnome-org.example.Editor-4242.scope" gives the hint 4242 and the candidates
    // "gnome-org.example.Editor" and "org.example.Editor".
    for (std::size_t first = 0; first < parts.size(); ++first) {
        std::string joined;
        for (std::size_t i = first; i < parts.size(); ++i) {
            if (i > first) joined += '-';
            joined += parts[i];
        }
        std::string id = unescape(joined);
        if (usableID(id)) unit.desktopIDs.push_back(std::move(id));
    }
    if (unit.desktopIDs.empty()) return std::nullopt;

    const std::string& id = unit.desktopIDs.back();
    const std::vector<std::string_view> labels = split(id, '.');
    // The shortest candidate gives the name: "org.example.Editor" has three labels and becomes
    // "Editor", while "firefox" or a two-label name stays whole.
    std::string name = labels.size() > 2 && !labels.back().empty() ? std::string(labels.back()) : id;
    unit.fallbackName = printable(name, 128);
    if (unit.fallbackName.empty()) return std::nullopt;
    return unit;
}

} // namespace tavrick
