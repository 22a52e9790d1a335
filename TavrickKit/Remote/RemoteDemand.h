#pragma once

#include "Readings/SampleParts.h"
#include "Support/JsonFwd.h"

#include <cstdint>

namespace tavrick {

// What a watcher wants the sharing machine to read at each tick.
struct RemoteDemand {
    // The raw value of the parts, as sent.
    std::int64_t parts = 0;

    // The parts masked to what a watcher may ask for.
    SampleParts sampleParts() const;

    // {"parts"}
    Json toJson() const;
    static RemoteDemand fromJson(const Json& json);
    bool operator==(const RemoteDemand&) const = default;
};

} // namespace tavrick
