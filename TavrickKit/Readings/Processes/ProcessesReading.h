#pragma once

#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// One process's row in a tick.
struct ProcessUsage {
    std::int32_t pid = 0;
    std::string name;
    // The process's executable.
    std::optional<std::string> path;
    // CPU seconds per second of the interval: 1.0 is one core fully busy.
    double cpu = 0;
    // Bytes: the memory the process alone holds for exact rows (anonymous
    // pages, resident or swapped), the resident size for estimated rows.
    std::uint64_t memory = 0;
    std::optional<double> diskReadPerSecond;
    std::optional<double> diskWritePerSecond;
    std::optional<double> watts;
    // GPU seconds per second of the interval.
    std::optional<double> gpu;
    std::optional<double> wakeupsPerSecond;
    std::optional<std::int64_t> threads;
    // The first process of the app this one belongs to.
    std::optional<std::int32_t> responsiblePID;
    std::optional<std::uint32_t> uid;
    // True when read from the process's own counters, false when estimated
    // from the process-status tool.
    bool isExact = false;
    // Present only for a process that started after the sampler's previous read.
    std::optional<Date> started;

    std::int32_t id() const { return pid; }

    Json toJson() const;
    static ProcessUsage fromJson(const Json& json);
    bool operator==(const ProcessUsage&) const = default;
};

// The processes part of a reading.
struct ProcessesReading {
    std::vector<ProcessUsage> processes;
    // Every process the system listed, with a row or not.
    std::int64_t count = 0;
    // The total of the rows' thread counts; absent when below 1.
    std::optional<std::int64_t> threads;

    // At most `count` rows, heaviest first by `measure`; rows of equal weight
    // keep their order. `count` must not be negative.
    std::vector<ProcessUsage> top(const std::function<double(const ProcessUsage&)>& measure,
                                  std::int64_t count) const;

    Json toJson() const;
    static ProcessesReading fromJson(const Json& json);
    bool operator==(const ProcessesReading&) const = default;
};

} // namespace tavrick
