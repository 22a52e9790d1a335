#pragma once

#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The machine's device properties, read from sysfs and the device tree.
// A property is a file; like a registry property it is either text or data.

// The property as text: the bytes before the first zero byte (all of them
// when there is none), decoded as UTF-8 with invalid sequences replaced, one
// trailing line end removed. Nothing when the file cannot be read.
std::optional<std::string> registryString(const FileSystemRoot& root, std::string_view path);

// A device-tree list of texts (zero-separated), such as "compatible".
std::vector<std::string> registryStrings(const FileSystemRoot& root, std::string_view path);

// The property as an integer: decimal (or 0x-prefixed hexadecimal) text; or,
// for binary data of at least 4 bytes (a device-tree cell), its first 4 bytes
// as a big-endian unsigned 32-bit value, as the device tree stores cells.
// Nothing for anything else.
std::optional<std::int64_t> registryInt(const FileSystemRoot& root, std::string_view path);

// The names of a sysfs class's devices ("/sys/class/power_supply"), sorted.
std::vector<std::string> registryServices(const FileSystemRoot& root, std::string_view classPath);

} // namespace tavrick
