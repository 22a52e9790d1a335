#pragma once

#include "SleepBlocker.h"
#include "Support/FileSystemRoot.h"

#include <vector>

namespace tavrick {

// What keeps the machine or its display awake, sorted.
struct SleepBlockerReader {
    static std::vector<SleepBlocker> read(const FileSystemRoot& root);
};

} // namespace tavrick
