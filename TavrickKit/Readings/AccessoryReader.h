#pragma once

#include "AccessoryBattery.h"
#include "Support/FileSystemRoot.h"

#include <vector>

namespace tavrick {

// Batteries of connected accessories (mice, keyboards, headphones).
struct AccessoryReader {
    static std::vector<AccessoryBattery> read(const FileSystemRoot& root);
};

} // namespace tavrick
