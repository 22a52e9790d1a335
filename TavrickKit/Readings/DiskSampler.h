#pragma once

#include "DiskReading.h"
#include "Support/FileSystemRoot.h"

#include <vector>

namespace tavrick {

// Throughput of each physical disk.
class DiskSampler {
public:
    explicit DiskSampler(FileSystemRoot root) : root_(std::move(root)) {}

    // `seconds` since the previous disk read (0 on the first); `now` on the
    // monotonic clock.
    std::vector<DiskReading> read(double seconds, double now);

private:
    FileSystemRoot root_;
};

} // namespace tavrick
