#pragma once

#include "Support/FileSystemRoot.h"
#include "VolumeReading.h"

#include <vector>

namespace tavrick {

// The mounted local volumes with their space, sorted.
struct VolumeReader {
    static std::vector<VolumeReading> read(const FileSystemRoot& root);
};

} // namespace tavrick
