#pragma once

#include "Readings/Sensors/SMC.h"
#include "Readings/Sensors/SensorsReading.h"
#include "Readings/Sensors/ThermalPressureReader.h"

#include <optional>

namespace tavrick {

// The sensors part of a reading from the controller's kept keys and the
// thermal level. Temperatures of the named groups are always read, the
// others only with `allSensors`; a temperature counts when it is finite,
// above 1 °C and at most 150 °C. Battery keys ("TB…") fall into the battery
// group only on a machine with a battery. Always a part, possibly with
// empty lists. The controller is refreshed first, so chips that came or
// went since the last read are seen.
std::optional<SensorsReading> readSensors(SMC& smc, const ThermalPressureReader* thermal, bool allSensors,
                                          bool hasBattery);

// The group a temperature key's first two characters put it in.
SensorGroup sensorGroup(std::string_view key, bool hasBattery);

} // namespace tavrick
