#pragma once

#include "Support/JsonFwd.h"

#include <cstdint>
#include <optional>

namespace tavrick {

// The GPU over the interval; every field is absent when its source is.
struct GPUReading {
    std::optional<std::int64_t> cores;
    std::optional<double> utilization; // 0 to 1
    std::optional<double> renderer;    // 0 to 1
    std::optional<double> tiler;       // 0 to 1
    std::optional<double> active;      // share of residency in a non-idle state
    std::optional<double> mhz;
    std::optional<double> maxMHz;
    std::optional<std::uint64_t> memoryUsed;      // bytes
    std::optional<std::uint64_t> memoryAllocated; // bytes

    Json toJson() const;
    static GPUReading fromJson(const Json& json);
    bool operator==(const GPUReading&) const = default;
};

} // namespace tavrick
