#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// The keys of a freedesktop desktop entry's [Desktop Entry] group, in file
// order, each key and value trimmed and the value still escaped; false when
// the text has no such group.
bool forEachDesktopEntryKey(std::string_view text,
                            const std::function<void(std::string_view key, std::string_view value)>& visit);

// The program an Exec= or TryExec= line runs, as written (a path or a file
// name): its first word that is neither `env` nor an assignment, unquoted;
// none when that word is a field code such as %U.
std::optional<std::string> desktopEntryProgram(std::string_view exec);

} // namespace tavrick
