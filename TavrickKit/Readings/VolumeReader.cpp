/*
 * Gives an empty volume list, whatever root is passed.
 */
#include "VolumeReader.h"

namespace tavrick {

std::vector<VolumeReading> VolumeReader::read(const FileSystemRoot&) { return {}; }

} // namespace tavrick
