#include "Fans/HelperConstants.h"

#include <algorithm>

namespace tavrick::HelperConstants {

std::vector<std::string> powerRelayArguments(std::int64_t milliseconds) {
    // No caller passes 0 or less; the division must still mean something.
    milliseconds = std::max<std::int64_t>(milliseconds, 1);
    const std::int64_t count = std::max<std::int64_t>(600000 / milliseconds, 1);
    return {"-i", std::to_string(milliseconds), "-n", std::to_string(count), "-s", "cpu_power"};
}

std::int64_t clampedInterval(std::int64_t milliseconds) { return std::clamp<std::int64_t>(milliseconds, 1000, 60000); }

} // namespace tavrick::HelperConstants
