#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// A unit of the user's service manager that holds one launched application:
// desktop launchers start each app in a transient unit named
// "app[-<launcher>]-<app id>-<random>.scope" or
// "app[-<launcher>]-<app id>[@<random>].service", the app id being the name
// of its desktop entry with "-" escaped as "\x2d".
struct AppUnit {
    std::string unit;
    // The desktop entry names the unit may stand for, the longest first
    // (the launcher's name may or may not be part of the app id).
    std::vector<std::string> desktopIDs;
    // A name to show when no desktop entry is found: the app id, or the last
    // part of a reverse-domain one ("org.gnome.Terminal" gives "Terminal").
    std::string fallbackName;
    // A scope whose name ends in a number: launchers put the pid there.
    std::optional<std::int32_t> pidHint;

    // Nothing for a unit that is not an app's, or that names nothing usable.
    static std::optional<AppUnit> parse(std::string_view unitName);
    // A unit name's escapes ("\xNN") undone.
    static std::string unescape(std::string_view text);
};

} // namespace tavrick
