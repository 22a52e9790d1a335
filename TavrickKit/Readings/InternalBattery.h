#pragma once

#include "BatteryReading.h"
#include "Support/FileSystemRoot.h"

#include <optional>

namespace tavrick {

// The internal battery and the power adapter; nothing without a battery.
std::optional<BatteryReading> readBattery(const FileSystemRoot& root);

} // namespace tavrick
