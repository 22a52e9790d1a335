#pragma once

#include "Support/FileSystemRoot.h"

namespace tavrick::shim {

// The folder a shim call reads the machine's /sys, /proc and /dev under, as
// its caller passed it: a null or empty text means the machine itself.
inline FileSystemRoot rootOf(const char* root) { return FileSystemRoot((root && *root) ? root : "/"); }

} // namespace tavrick::shim
