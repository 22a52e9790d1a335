#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavrick {

// The program that installs and removes the helper, run as root through
// pkexec. An installed Tavrick has it installed with it. A Tavrick run from
// its build folder finds the one the build leaves beside it, which first
// copies that build's programs into their installed, root-owned places (the
// helper serves no other Tavrick) and then enables the helper.
struct HelperSetupProgram {
    static constexpr const char* fileName = "tavrick-helper-setup";

    // How a run of it went: the sentence the settings show when it failed.
    struct Result {
        bool ok = false;
        std::string error;
    };

    // Where it is; nothing when it is missing, `error` then says where it
    // was looked for.
    std::optional<std::filesystem::path> path;
    std::string error;

    // The one beside the running program comes first: a build installs
    // itself even over a copy installed before, whose setup would only
    // enable that older copy again.
    static HelperSetupProgram find(const std::filesystem::path& programFolder, const std::filesystem::path& installed);
};

} // namespace tavrick
