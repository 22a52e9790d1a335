#pragma once

#include "Support/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrick {

// The kernel's memory-pressure level. The raw values are the levels the
// readers report (there is no level 3 and no level 0).
enum class MemoryPressure : std::int64_t { normal = 1, warning = 2, critical = 4 };

// The level of a raw value; nothing for any value other than 1, 2 and 4.
std::optional<MemoryPressure> memoryPressureFromRaw(std::int64_t raw);
// "Normal", "Warning", "Critical" (not localised).
std::string displayName(MemoryPressure pressure);
// Levels order by raw value (the enumeration's own comparison does that).

template <>
struct JsonCoding<MemoryPressure> {
    static Json encode(MemoryPressure pressure);
    static MemoryPressure decode(const Json& json);
};

// Memory of the whole machine at one read. Amounts are bytes, rates are
// pages per second over the interval since the previous memory read; the
// rates are absent on the first read and whenever the interval is not
// positive.
struct MemoryReading {
    std::uint64_t total = 0;
    std::uint64_t used = 0; // app + wired + compressed
    std::uint64_t app = 0;
    std::uint64_t wired = 0;
    std::uint64_t compressed = 0;
    std::uint64_t cachedFiles = 0;
    std::uint64_t free = 0;
    std::optional<std::uint64_t> swapTotal;
    std::optional<std::uint64_t> swapUsed;
    std::optional<MemoryPressure> pressure;
    std::optional<double> available; // share of memory the kernel counts as available, 0 to 1
    std::optional<double> pageInsPerSecond;
    std::optional<double> pageOutsPerSecond;
    std::optional<double> swapInsPerSecond;
    std::optional<double> swapOutsPerSecond;
    std::optional<double> compressionsPerSecond;
    std::optional<double> decompressionsPerSecond;

    // used / total; 0 when total is 0.
    double usedFraction() const { return total == 0 ? 0 : static_cast<double>(used) / static_cast<double>(total); }
    // 1 - available; absent with available.
    std::optional<double> pressureFraction() const {
        if (!available) return std::nullopt;
        return 1 - *available;
    }

    Json toJson() const;
    static MemoryReading fromJson(const Json& json);
    bool operator==(const MemoryReading&) const = default;
};

} // namespace tavrick
