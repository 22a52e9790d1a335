#pragma once

#include "Support/JsonFwd.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <cstddef>

namespace tavrick {

// The identity of a process's executable image, 16 bytes shown as a UUID.
using ImageID = std::array<std::uint8_t, 16>;

// "8-4-4-4-12" upper-case hexadecimal digits.
std::string imageIDText(const ImageID& id);
std::optional<ImageID> imageIDFromText(std::string_view text);

// One process's raw counters as the kernel keeps them. Times are nanoseconds
// of the boot-time clock (the machine's time unit here); the privileged
// helper returns these as JSON for processes of other users.
struct RawProcessUsage {
    std::int32_t pid = 0;
    // When the process started, since boot.
    std::uint64_t start = 0;
    // User plus system CPU time.
    std::uint64_t cpuTicks = 0;
    // Memory the process alone holds, in bytes.
    std::uint64_t footprint = 0;
    // Bytes read from and written to storage.
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    // Energy in nanojoules and wake-ups: the kernel counts neither, so 0.
    std::uint64_t energy = 0;
    std::uint64_t wakeups = 0;
    // The executable's identity (its file's inode, device and change time).
    ImageID image{};
    std::optional<std::int32_t> threads;

    Json toJson() const;
    static RawProcessUsage fromJson(const Json& json);
    bool operator==(const RawProcessUsage&) const = default;
};

} // namespace tavrick

template <>
struct std::hash<tavrick::RawProcessUsage> {
    std::size_t operator()(const tavrick::RawProcessUsage& usage) const noexcept;
};
