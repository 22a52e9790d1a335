#pragma once

#include <filesystem>
#include <optional>

namespace tavrick {

// The help the package installs: one HTML page, opened in the desktop's
// browser by "Tavrick Help". A Tavrick run from its build folder has the
// build's copy beside its program; an installed one, the page installed
// with it.
struct HelpPage {
    static constexpr const char* fileName = "tavrick-help.html";

    // The copy beside the program in `programFolder` when there is one, else
    // `installed` when it exists; nothing when neither does.
    static std::optional<std::filesystem::path> find(const std::filesystem::path& programFolder,
                                                     const std::filesystem::path& installed);
    // Where the installed page is.
    static std::filesystem::path installed();

    // Opens this program's help in the desktop's browser; false (and a line
    // in the log) when there is none to open or nothing opened it.
    static bool open();
    // The same with the page found as find() finds it.
    static bool open(const std::filesystem::path& programFolder, const std::filesystem::path& installed);
};

} // namespace tavrick
