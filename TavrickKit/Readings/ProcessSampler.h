#pragma once

#include "ProcessesReading.h"
#include "RawProcessUsage.h"
#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <map>
#include <optional>

namespace tavrick {

// Per-process usage of every process this user can see, with the helper's
// rows for the rest.
class ProcessSampler {
public:
    explicit ProcessSampler(FileSystemRoot root) : root_(std::move(root)) {}

    std::optional<ProcessesReading> read(double seconds,
                                         const std::optional<std::map<std::int32_t, RawProcessUsage>>& privileged);

private:
    FileSystemRoot root_;
};

} // namespace tavrick
