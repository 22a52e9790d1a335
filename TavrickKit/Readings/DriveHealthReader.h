#pragma once

#include "DriveHealth.h"
#include "Support/FileSystemRoot.h"

#include <vector>

namespace tavrick {

// The health of the machine's solid-state drives.
struct DriveHealthReader {
    static std::vector<DriveHealth> read(const FileSystemRoot& root);
};

} // namespace tavrick
