#pragma once

#include "MemoryReading.h"
#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <optional>

namespace tavrick {

// Memory use, pressure and paging rates.
class MemorySampler {
public:
    MemorySampler(FileSystemRoot root, std::uint64_t total) : root_(std::move(root)), total_(total) {}

    // `seconds` is the time since the previous memory read (0 on the first).
    std::optional<MemoryReading> read(double seconds);

private:
    FileSystemRoot root_;
    std::uint64_t total_;
};

} // namespace tavrick
