/*
 * Returns no sensors part, whatever arguments it is given.
 */
#include "SensorsReader.h"

namespace tavrick {

std::optional<SensorsReading> readSensors(const SMC&, const ThermalPressureReader*, bool, bool) {
    return std::nullopt;
}

} // namespace tavrick
