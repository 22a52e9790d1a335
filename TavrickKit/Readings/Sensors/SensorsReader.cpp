/*
 * Builds one sensors reading in four steps: accepted temperatures, fans, the group rows worked out
 * from those temperatures, and the thermal level. A key that can't be read or holds an unlikely
 * value is left out and the rest goes on, so missing hardware shows as shorter lists. The group
 * rows must come after the temperature loop because they summarise the list it fills.
 */
#include "Readings/Sensors/SensorsReader.h"

#include <cmath>

namespace tavrick {

SensorGroup sensorGroup(std::string_view key, bool hasBattery) {
    std::string_view prefix = key.substr(0, 2);
    // Matching is case-sensitive: "TH" is storage, while "Th" would fall through to other.
    if (prefix == "Tp" || prefix == "Te") return SensorGroup::cpu;
    if (prefix == "Tg") return SensorGroup::gpu;
    if (prefix == "Tm") return SensorGroup::memory;
    if (prefix == "TH") return SensorGroup::storage;
    if (prefix == "TB") return hasBattery ? SensorGroup::battery : SensorGroup::other;
    return SensorGroup::other;
}

std::optional<SensorsReading> readSensors(SMC& smc, const ThermalPressureReader* thermal, bool allSensors,
                                          bool hasBattery) {
    smc.refresh();
    SensorsReading reading;
    for (const SMCKey& key : smc.temperatures()) {
        const std::string text = fourCharText(key.key);
        const SensorGroup group = sensorGroup(text, hasBattery);
        // Keys outside the named groups cost a read each: only when asked.
        // A battery key is read even where it counts as other.
        if (group == SensorGroup::other && !allSensors && text.substr(0, 2) != "TB") continue;
        auto bytes = smc.read(key);
        if (!bytes) continue;
        auto value = smc::floatBits(*bytes);
        // The lower bound is exclusive and the upper inclusive: 1.0 is dropped, 150.0 is kept.
        if (!value || !std::isfinite(*value) || !(*value > 1.0f) || !(*value <= 150.0f)) continue;
        reading.sensors.push_back({text, group, static_cast<double>(*value), smc.label(key)});
    }
    for (const SMC::Fan& fan : smc.fans()) {
        auto bytes = smc.read(fan.actual);
        auto rpm = bytes ? smc::floatBits(*bytes) : std::nullopt;
        // The actual speed decides whether a fan is listed; a missing target or limit only leaves
        // that field empty.
        if (!rpm || !std::isfinite(*rpm)) continue;
        auto value = [&](const std::optional<SMCKey>& key) -> std::optional<double> {
            return key ? smc.floatValue(*key) : std::nullopt;
        };
        reading.fans.push_back(
            {fan.id, static_cast<double>(*rpm), value(fan.target), value(fan.minimum), value(fan.maximum)});
    }
    reading.groups = SensorGroupReading::groups(reading.sensors);
    if (thermal)
        if (auto state = thermal->state()) reading.thermalPressure = thermalPressureFromRaw(*state);
    return reading;
}

} // namespace tavrick
