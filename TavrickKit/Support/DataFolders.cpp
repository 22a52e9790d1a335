/*
 * Derives both folders from the environment anew on each call, and creates neither.
 */
#include "Support/DataFolders.h"

#include <cstdlib>

namespace tavrick {

std::filesystem::path userDataHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
    // Unlike XDG_DATA_HOME, HOME is accepted even when it is not absolute.
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local" / "share";
    return std::filesystem::temp_directory_path();
}

std::filesystem::path applicationDataFolder() { return userDataHome() / "Tavrick"; }

} // namespace tavrick
