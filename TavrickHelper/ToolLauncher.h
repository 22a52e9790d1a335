#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrick {

// Starts and stops the helper's child tools. Handles are never reused.
class ToolLauncher {
public:
    struct Launch {
        // 0 when the tool did not start; `error` then says why.
        std::uint64_t handle = 0;
        std::string error;
    };

    virtual ~ToolLauncher() = default;
    virtual Launch launch(const std::string& path, const std::vector<std::string>& arguments) = 0;
    // Asks the tool to end; one that does not is killed a little later.
    virtual void terminate(std::uint64_t handle) = 0;
    // Whether the tool has not ended yet.
    virtual bool isRunning(std::uint64_t handle) const = 0;

    // Told of each tool's end, with its exit status (or the number of the
    // signal that ended it), on the thread that runs the event loop.
    std::function<void(std::uint64_t handle, int status)> onEnded;
};

} // namespace tavrick
