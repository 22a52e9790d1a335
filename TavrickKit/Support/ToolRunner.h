#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tavrick {

struct ToolLimits {
    // A tool still running after this long is killed and gives nothing.
    std::chrono::milliseconds deadline{10'000};
    // Output past this many bytes is read and dropped, so a chatty tool can
    // neither fill memory nor block on a full pipe.
    std::size_t maxOutput = 16u << 20;
};

// Runs the executable at `path` with `arguments` (never through a shell), in
// an environment of exactly LC_ALL=C, LANG=C and PATH=/usr/bin:/bin:/usr/sbin:/sbin,
// standard error to the null device and standard input from the null device.
// Returns its standard output decoded as UTF-8 (invalid sequences replaced)
// when it exits with status 0 before the deadline; nothing when it cannot be
// started, exits otherwise, is killed by a signal or misses the deadline.
// Blocks the caller until the child is gone. A stop requested through `stop`
// kills the child (and what it started) at once and gives nothing, so that
// whoever waits for the calling thread (an application quitting) need not
// wait for the deadline.
std::optional<std::string> runTool(const std::string& path, const std::vector<std::string>& arguments,
                                   const ToolLimits& limits = {}, std::stop_token stop = {});

// Where the executable `name` is: itself when it holds a slash, else the
// first folder of `searchPath` (a colon-separated list, the process's PATH
// when not given) that holds it as an executable file; nothing when none does.
std::optional<std::string> findTool(const std::string& name,
                                    const std::optional<std::string>& searchPath = std::nullopt);

} // namespace tavrick
