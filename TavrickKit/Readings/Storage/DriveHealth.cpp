/*
 * Converts a drive's health record to a JSON object and back. Only model and temperature are
 * optional; the other fields are required when reading, so a key renamed or added in one direction
 * has to change in the other as well.
 */
#include "Readings/Storage/DriveHealth.h"
#include "Support/Json.h"

namespace tavrick {

Json DriveHealth::toJson() const {
    Json j = Json::object();
    json::set(j, "id", id);
    json::setOptional(j, "model", model);
    // These three are fractions, not percentages: 3 % used is stored as 0.03. The result of
    // health() is not written, as it follows from used: 0.03 gives 0.97 again after reading.
    json::set(j, "used", used);
    json::set(j, "availableSpare", availableSpare);
    json::set(j, "spareThreshold", spareThreshold);
    json::set(j, "hasWarning", hasWarning);
    json::setOptional(j, "temperature", temperature);
    json::set(j, "bytesRead", bytesRead);
    json::set(j, "bytesWritten", bytesWritten);
    json::set(j, "powerOnHours", powerOnHours);
    json::set(j, "powerCycles", powerCycles);
    json::set(j, "unsafeShutdowns", unsafeShutdowns);
    json::set(j, "mediaErrors", mediaErrors);
    return j;
}

DriveHealth DriveHealth::fromJson(const Json& j) {
    DriveHealth d;
    d.id = json::required<std::string>(j, "id");
    d.model = json::optional<std::string>(j, "model");
    d.used = json::required<double>(j, "used");
    d.availableSpare = json::required<double>(j, "availableSpare");
    d.spareThreshold = json::required<double>(j, "spareThreshold");
    d.hasWarning = json::required<bool>(j, "hasWarning");
    // Absent stays apart from 0, which is a real temperature in °C.
    d.temperature = json::optional<double>(j, "temperature");
    d.bytesRead = json::required<double>(j, "bytesRead");
    d.bytesWritten = json::required<double>(j, "bytesWritten");
    d.powerOnHours = json::required<double>(j, "powerOnHours");
    d.powerCycles = json::required<double>(j, "powerCycles");
    d.unsafeShutdowns = json::required<double>(j, "unsafeShutdowns");
    d.mediaErrors = json::required<double>(j, "mediaErrors");
    return d;
}

} // namespace tavrick
