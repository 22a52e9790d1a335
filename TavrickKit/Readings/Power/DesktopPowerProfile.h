#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace tavrick {

// The power profile the desktop's power-profiles service has active
// ("power-saver", "balanced", "performance"), as last heard from it: set by
// whatever follows the service, read by the sampler on its own thread, so
// that reading it never waits on the bus. Nothing while no such service runs
// or before it answered.
class DesktopPowerProfile {
public:
    void set(std::optional<std::string> profile);
    std::optional<std::string> get() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> profile_;
};

} // namespace tavrick
