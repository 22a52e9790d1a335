#pragma once

#include <filesystem>

namespace tavrick {

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share, else the temporary folder when there is no home at all.
std::filesystem::path userDataHome();

// Where the application keeps its files: userDataHome()/Tavrick.
std::filesystem::path applicationDataFolder();

} // namespace tavrick
