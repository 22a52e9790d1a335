#pragma once

#include "SMC.h"
#include "SensorsReading.h"
#include "ThermalPressureReader.h"

#include <optional>

namespace tavrick {

// The sensors part of a reading from the controller and the thermal level.
// `allSensors` adds the temperatures outside the named groups.
std::optional<SensorsReading> readSensors(const SMC& smc, const ThermalPressureReader* thermal, bool allSensors,
                                          bool hasBattery);

} // namespace tavrick
