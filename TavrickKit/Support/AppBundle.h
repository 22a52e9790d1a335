#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// The app bundle folder that holds an executable: the path up to and
// including its first component ending in ".app" (case-sensitive), so an
// absolute path stays absolute. Nothing when no component ends so. Processes,
// sleep blockers and the busiest-app lists all name an app after it.
std::optional<std::string> appBundlePath(std::string_view executablePath);

} // namespace tavrick
