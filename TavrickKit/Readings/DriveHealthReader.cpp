/*
 * Returns an empty list of drives without consulting the root.
 */
#include "DriveHealthReader.h"

namespace tavrick {

std::vector<DriveHealth> DriveHealthReader::read(const FileSystemRoot&) { return {}; }

} // namespace tavrick
