#pragma once

#include "Readings/Sensors/SensorsReading.h"

#include <QString>

#include <optional>

namespace tavrick {

// The sentence under the temperatures while thermal pressure is above
// nominal; nothing at nominal.
std::optional<QString> thermalPressureNotice(ThermalPressure pressure);

} // namespace tavrick
