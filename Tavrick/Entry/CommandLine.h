#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The entry's command line in the manner of Qt programs: --help prints the
// usage and --version the version, both to standard output; an unknown
// option prints the usage to standard error. The answer is the status to
// exit with at once, or nothing when the program should go on.
std::optional<int> answerCommandLine(const std::vector<std::string>& arguments, const char* version);

} // namespace tavrick
