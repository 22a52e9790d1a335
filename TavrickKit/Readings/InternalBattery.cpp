/*
 * Reports no battery for any root, without looking at it.
 */
#include "InternalBattery.h"

namespace tavrick {

std::optional<BatteryReading> readBattery(const FileSystemRoot&) { return std::nullopt; }

} // namespace tavrick
