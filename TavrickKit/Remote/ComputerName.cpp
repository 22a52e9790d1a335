/*
 * Picks the first source that gives a usable name, passing each through printable before judging
 * it. The machine-info text is read line by line, and its value is unquoted much as a shell would
 * do it.
 */
#include "Remote/ComputerName.h"

#include "Support/Text.h"

namespace tavrick::RemoteWire {

namespace {

// The value of a shell-style assignment: single quotes keep everything,
// double quotes and bare words take backslash escapes.
std::string unquoted(std::string_view value) {
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (quote == '\'') {
            if (c == '\'') quote = 0;
            else out.push_back(c);
        } else if (c == '\\' && i + 1 < value.size()) {
            // Takes the next character as it is, so \" does not end the quotes. A backslash at the
            // very end has nothing to escape and is kept.
            out.push_back(value[++i]);
        } else if (quote == '"') {
            if (c == '"') quote = 0;
            else out.push_back(c);
        } else if (c == '"' || c == '\'') {
            // Quotes may open in mid-value: a"b c"d gives ab cd.
            quote = c;
        } else if (c == '#' && out.empty()) {
            break;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

std::optional<std::string> prettyHostName(std::string_view machineInfo) {
    std::optional<std::string> found;
    for (auto line : split(machineInfo, '\n')) {
        line = trimmed(line);
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (!startsWith(line, key)) continue;
        std::string value = unquoted(line.substr(key.size()));
        // The last assignment wins, and an empty one cancels an earlier name.
        found = value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
    return found;
}

std::string computerName(const FileSystemRoot& root) {
    if (auto info = root.readText("/etc/machine-info", 64 * 1024)) {
        if (auto pretty = prettyHostName(*info)) {
            std::string name = printable(*pretty, 256);
            if (!trimmed(name).empty()) return name;
        }
    }
    if (auto host = root.readLine("/proc/sys/kernel/hostname")) {
        std::string name = printable(*host, 256);
        // "(none)" is the Linux kernel's host name until one is set.
        if (!name.empty() && name != "(none)") return name;
    }
    return "Computer";
}

} // namespace tavrick::RemoteWire
