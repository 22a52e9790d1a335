#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The desktop's own system monitor, found by its desktop entry and started
// from it: the menu footer's system monitor button.
class SystemMonitorLauncher {
public:
    // The desktop entries of the system monitors we know, in the order they
    // are preferred.
    static const std::vector<std::string>& knownEntries();

    // The folders applications' entries live in: $XDG_DATA_HOME (or
    // ~/.local/share), then $XDG_DATA_DIRS (or /usr/local/share:/usr/share).
    static std::vector<std::filesystem::path> dataFolders();

    // The first known entry in "applications/" of the folders that can be
    // started: readable, not hidden, with a command.
    static std::optional<std::filesystem::path> find(const std::vector<std::filesystem::path>& folders);

    // The command of an entry's Exec value as an argument vector: quoting
    // and escapes undone, field codes (%f, %U, ...) left out, "%%" a percent
    // sign. None when the value is malformed or names no program.
    static std::optional<std::vector<std::string>> commandOf(std::string_view exec);

    // Starts the entry's command, detached, without a shell.
    static bool launch(const std::filesystem::path& entry);
};

} // namespace tavrick
