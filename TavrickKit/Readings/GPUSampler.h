#pragma once

#include "GPUReading.h"
#include "IOReportChannel.h"
#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tavrick {

// GPU load, frequency and memory of the machine's graphics device.
class GPUSampler {
public:
    // Nothing on a machine without a graphics device.
    static std::unique_ptr<GPUSampler> create(const FileSystemRoot& root);

    std::optional<std::int64_t> cores() const { return cores_; }
    GPUReading read(const std::vector<IOReportChannel>& channels, const std::vector<double>& table);

private:
    explicit GPUSampler(FileSystemRoot root) : root_(std::move(root)) {}
    FileSystemRoot root_;
    std::optional<std::int64_t> cores_;
};

} // namespace tavrick
