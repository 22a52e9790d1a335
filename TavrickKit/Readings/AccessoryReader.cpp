/*
 * Answers with an empty list, without looking at the root.
 */
#include "AccessoryReader.h"

namespace tavrick {

std::vector<AccessoryBattery> AccessoryReader::read(const FileSystemRoot&) { return {}; }

} // namespace tavrick
