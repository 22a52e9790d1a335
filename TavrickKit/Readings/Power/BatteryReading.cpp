/*
 * Turns a battery reading into JSON and back, each field under its own name. The charge and the
 * four flags are written with json::set and asked for with json::required; the other fields may be
 * absent and go through the optional helpers. A new field needs a line with the same key in both
 * functions, or its value is lost on the way.
 */
#include "Readings/Power/BatteryReading.h"
#include "Support/Json.h"

namespace tavrick {

Json BatteryReading::toJson() const {
    Json j = Json::object();
    json::set(j, "charge", charge);
    json::setOptional(j, "health", health);
    json::setOptional(j, "cycles", cycles);
    json::setOptional(j, "designCapacity", designCapacity);
    json::setOptional(j, "maxCapacity", maxCapacity);
    json::setOptional(j, "temperature", temperature);
    json::set(j, "isCharging", isCharging);
    json::set(j, "isFullyCharged", isFullyCharged);
    json::set(j, "externalPower", externalPower);
    json::setOptional(j, "timeRemaining", timeRemaining);
    json::setOptional(j, "voltage", voltage);
    json::setOptional(j, "amperage", amperage);
    // dischargingOnAdapter() is not stored, since it follows from this value and externalPower:
    // with external power and -3.5 W, the reading that comes back answers true again.
    json::setOptional(j, "watts", watts);
    json::setOptional(j, "adapterWatts", adapterWatts);
    json::setOptional(j, "adapterName", adapterName);
    json::setOptional(j, "adapterInputWatts", adapterInputWatts);
    json::setOptional(j, "notChargingReason", notChargingReason);
    json::set(j, "lowPowerMode", lowPowerMode);
    return j;
}

BatteryReading BatteryReading::fromJson(const Json& j) {
    BatteryReading b;
    // The charge is not clamped here, in keeping with the field's rule, so 1.02 stays 1.02.
    b.charge = json::required<double>(j, "charge");
    b.health = json::optional<double>(j, "health");
    b.cycles = json::optional<std::int64_t>(j, "cycles");
    b.designCapacity = json::optional<std::int64_t>(j, "designCapacity");
    b.maxCapacity = json::optional<std::int64_t>(j, "maxCapacity");
    b.temperature = json::optional<double>(j, "temperature");
    b.isCharging = json::required<bool>(j, "isCharging");
    b.isFullyCharged = json::required<bool>(j, "isFullyCharged");
    b.externalPower = json::required<bool>(j, "externalPower");
    b.timeRemaining = json::optional<std::int64_t>(j, "timeRemaining");
    b.voltage = json::optional<double>(j, "voltage");
    b.amperage = json::optional<double>(j, "amperage");
    b.watts = json::optional<double>(j, "watts");
    b.adapterWatts = json::optional<double>(j, "adapterWatts");
    b.adapterName = json::optional<std::string>(j, "adapterName");
    b.adapterInputWatts = json::optional<double>(j, "adapterInputWatts");
    b.notChargingReason = json::optional<std::int64_t>(j, "notChargingReason");
    b.lowPowerMode = json::required<bool>(j, "lowPowerMode");
    return b;
}

} // namespace tavrick
