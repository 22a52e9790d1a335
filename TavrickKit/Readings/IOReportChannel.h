#pragma once

#include <string>

namespace tavrick {

// One channel of an energy or performance-state sample over an interval.
// Its values arrive with the channel readers.
struct IOReportChannel {
    std::string group;
    std::string name;
};

} // namespace tavrick
