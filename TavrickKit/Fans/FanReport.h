#pragma once

#include "Support/FileSystemRoot.h"

#include <string>

namespace tavrick {

// A plain-text report of what the controller says about the fans: the
// machine's model and system version, the number of keys, and every key
// whose name begins with "F" with its type, size, attributes, raw bytes and
// decoded value. It opens a connection of its own and closes it before it
// returns; every problem becomes a line of the report. Lines are joined by
// line feeds, with none after the last.
namespace FanReport {
std::string make(const FileSystemRoot& root);
}

} // namespace tavrick
