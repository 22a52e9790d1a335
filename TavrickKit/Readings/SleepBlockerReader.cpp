#include "SleepBlockerReader.h"

namespace tavrick {

std::vector<SleepBlocker> SleepBlockerReader::read(const FileSystemRoot&) { return {}; }

} // namespace tavrick
