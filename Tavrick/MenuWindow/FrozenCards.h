#pragma once

#include "History/History.h"
#include "Readings/MacFacts.h"
#include "Readings/SystemReading.h"

#include <optional>

namespace tavrick {

class Monitor;

// What the menu's cards read while the window is hidden: the reading and the
// facts of the moment it was hidden and, of the history, only the newest
// points a card charts. Never a copy of the monitor: its day of minutes, its
// busiest apps and its events stay where they are.
struct FrozenCards {
    std::optional<SystemReading> reading;
    std::optional<MacFacts> facts;
    History recent;

    static FrozenCards of(const Monitor& monitor);
};

} // namespace tavrick
