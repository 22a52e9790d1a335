#pragma once

#include "Readings/SampleParts.h"

namespace tavrick {

// What a view (or a watching machine) needs sampled while it is shown: the
// parts it reads and whether it wants a tick every second.
struct Demand {
    SampleParts parts;
    bool fast = false;

    bool operator==(const Demand&) const = default;
};

} // namespace tavrick
