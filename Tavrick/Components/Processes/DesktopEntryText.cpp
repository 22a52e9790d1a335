/*
 * Reads the text of desktop entries in two independent steps: one walks the lines and hands over
 * the keys of the main group, the other picks the program out of a command line.
 */
#include "Components/Processes/DesktopEntryText.h"

#include "Support/Text.h"

namespace tavrick {

bool forEachDesktopEntryKey(std::string_view text,
                            const std::function<void(std::string_view key, std::string_view value)>& visit) {
    bool inMain = false;
    bool seenMain = false;
    for (std::string_view line : split(text, '\n')) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Each header switches the state again, so keys of later groups such as [Desktop
            // Action New] are skipped.
            inMain = line == "[Desktop Entry]";
            seenMain = seenMain || inMain;
            continue;
        }
        if (!inMain) continue;
        // Splits at the first '=' only, so a value may hold more of them.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        visit(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
    }
    return seenMain;
}

std::optional<std::string> desktopEntryProgram(std::string_view exec) {
    for (std::string_view word : splitWhitespace(exec)) {
        std::string token(word);
        if (!token.empty() && (token.front() == '"' || token.front() == '\'')) token.erase(0, 1);
        if (!token.empty() && (token.back() == '"' || token.back() == '\'')) token.pop_back();
        // Thus `env LANG=C "/usr/bin/foo" %U` passes over two words and gives /usr/bin/foo.
        if (token.empty() || token == "env" || token.find('=') != std::string::npos) continue;
        if (token.front() == '%') return std::nullopt;
        return token;
    }
    return std::nullopt;
}

} // namespace tavrick
