#pragma once

#include "Support/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrick {

// One whole disk's traffic over a tick.
struct DiskReading {
    // The kernel's name of the disk ("nvme0n1", "sda"); the record's identity.
    std::string id;
    // The device's product name.
    std::optional<std::string> name;
    bool isExternal = false;
    double readBytesPerSecond = 0;
    double writeBytesPerSecond = 0;
    double readsPerSecond = 0;
    double writesPerSecond = 0;
    // Average seconds per operation over the tick; absent when none happened
    // (or the disk keeps no time for them).
    std::optional<double> readLatency;
    std::optional<double> writeLatency;
    // Cumulative bytes as the kernel counts them.
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;

    Json toJson() const;
    static DiskReading fromJson(const Json& json);
    bool operator==(const DiskReading&) const = default;
};

} // namespace tavrick
