/*
 * Gives the sensor types their names, their JSON forms and the few figures derived from them.
 * Groups travel as words from one table, pressure levels as their integer values, and decoding
 * either throws on a value outside its set. The toJson and fromJson of a type share their key
 * strings, so both sides must change together.
 */
#include "Readings/Sensors/SensorsReading.h"
#include "Support/Json.h"

#include <algorithm>
#include <map>

namespace tavrick {

namespace {
struct GroupNames {
    SensorGroup group;
    const char* raw;
    const char* display;
};
// Searched from the front by group or by raw word. A new group needs a row here: without one,
// rawValue and displayName fall back to the names of other, and sensorGroupFromRaw can't return
// it.
constexpr GroupNames groupNames[] = {
    {SensorGroup::cpu, "cpu", "CPU"},           {SensorGroup::gpu, "gpu", "GPU"},
    {SensorGroup::memory, "memory", "Memory"},  {SensorGroup::storage, "storage", "Storage"},
    {SensorGroup::battery, "battery", "Battery"}, {SensorGroup::other, "other", "Other"},
};
// Indexed by the enum's integer value, so the order here must follow ThermalPressure from 0 to 4.
constexpr const char* pressureNames[] = {"Nominal", "Moderate", "Heavy", "Trapping", "Sleeping"};
} // namespace

std::string rawValue(SensorGroup group) {
    for (const auto& n : groupNames)
        if (n.group == group) return n.raw;
    return "other";
}

std::optional<SensorGroup> sensorGroupFromRaw(std::string_view raw) {
    // The match is exact: "cpu" finds its group, "CPU" gives nothing.
    for (const auto& n : groupNames)
        if (raw == n.raw) return n.group;
    return std::nullopt;
}

std::string displayName(SensorGroup group) {
    for (const auto& n : groupNames)
        if (n.group == group) return n.display;
    return "Other";
}

Json JsonCoding<SensorGroup>::encode(SensorGroup group) {
    return Json(rawValue(group));
}

SensorGroup JsonCoding<SensorGroup>::decode(const Json& json) {
    std::string raw = json::decode<std::string>(json);
    // An unknown word throws instead of turning into other, so a misspelt group doesn't pass as a
    // real one.
    if (auto group = sensorGroupFromRaw(raw)) return *group;
    throw DecodingError("Cannot initialize SensorGroup from invalid String value " + raw);
}

std::optional<ThermalPressure> thermalPressureFromRaw(std::int64_t raw) {
    // The range is checked before the cast, since displayName uses the level as an array index. 4
    // becomes sleeping; -1 and 5 give nothing.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<ThermalPressure>(raw);
}

std::string displayName(ThermalPressure level) { return pressureNames[static_cast<int>(level)]; }

Json JsonCoding<ThermalPressure>::encode(ThermalPressure level) {
    // The number itself is stored, heavy as 2, so renumbering the enum would change the meaning of
    // JSON already written.
    return Json(static_cast<std::int64_t>(level));
}

ThermalPressure JsonCoding<ThermalPressure>::decode(const Json& json) {
    auto raw = json::decode<std::int64_t>(json);
    if (auto level = thermalPressureFromRaw(raw)) return *level;
    throw DecodingError("Cannot initialize ThermalPressure from invalid Int value " + std::to_string(raw));
}

Json TemperatureSensor::toJson() const {
    Json j = Json::object();
    json::set(j, "key", key);
    json::set(j, "group", group);
    json::set(j, "celsius", celsius);
    json::setOptional(j, "label", label);
    return j;
}

TemperatureSensor TemperatureSensor::fromJson(const Json& j) {
    // The values fill the struct by position, so their order must follow the field order in the
    // header.
    return {json::required<std::string>(j, "key"), json::required<SensorGroup>(j, "group"),
            json::required<double>(j, "celsius"), json::optional<std::string>(j, "label")};
}

std::vector<SensorGroupReading> SensorGroupReading::groups(const std::vector<TemperatureSensor>& sensors) {
    // The map sorts by enum value, which puts the rows in group order whatever order the sensors
    // came in.
    std::map<SensorGroup, std::vector<double>> byGroup;
    for (const auto& s : sensors)
        if (s.group != SensorGroup::other) byGroup[s.group].push_back(s.celsius);
    std::vector<SensorGroupReading> rows;
    for (const auto& [group, values] : byGroup) {
        double sum = 0;
        for (double v : values) sum += v;
        // A group enters the map only together with a value, so the list is never empty here and
        // neither the maximum nor the division can fail. Values 40, 50 and 60 give maximum 60,
        // average 50 and 3 sensors.
        rows.push_back({group, *std::max_element(values.begin(), values.end()),
                        sum / static_cast<double>(values.size()), static_cast<std::int64_t>(values.size())});
    }
    return rows;
}

Json SensorGroupReading::toJson() const {
    Json j = Json::object();
    json::set(j, "group", group);
    json::set(j, "maximum", maximum);
    json::set(j, "average", average);
    json::set(j, "sensors", sensors);
    return j;
}

SensorGroupReading SensorGroupReading::fromJson(const Json& j) {
    return {json::required<SensorGroup>(j, "group"), json::required<double>(j, "maximum"),
            json::required<double>(j, "average"), json::required<std::int64_t>(j, "sensors")};
}

std::optional<double> FanReading::fraction() const {
    // Equal limits are turned away too, as they would make the divisor below zero.
    if (!minimum || !maximum || !(*minimum < *maximum)) return std::nullopt;
    double f = (rpm - *minimum) / (*maximum - *minimum);
    // With limits 1000 and 5000, 3000 rpm gives 0.5; 800 rpm gives -0.05, which is raised to 0.
    return std::clamp(f, 0.0, 1.0);
}

Json FanReading::toJson() const {
    Json j = Json::object();
    json::set(j, "id", id);
    json::set(j, "rpm", rpm);
    json::setOptional(j, "target", target);
    json::setOptional(j, "minimum", minimum);
    json::setOptional(j, "maximum", maximum);
    return j;
}

FanReading FanReading::fromJson(const Json& j) {
    return {json::required<std::int64_t>(j, "id"), json::required<double>(j, "rpm"),
            json::optional<double>(j, "target"), json::optional<double>(j, "minimum"),
            json::optional<double>(j, "maximum")};
}

std::optional<SensorGroupReading> SensorsReading::group(SensorGroup g) const {
    // Returns a copy of the first matching row; a group without sensors has none.
    for (const auto& row : groups)
        if (row.group == g) return row;
    return std::nullopt;
}

Json SensorsReading::toJson() const {
    Json j = Json::object();
    json::set(j, "groups", groups);
    json::set(j, "sensors", sensors);
    json::set(j, "fans", fans);
    json::setOptional(j, "thermalPressure", thermalPressure);
    return j;
}

SensorsReading SensorsReading::fromJson(const Json& j) {
    // The group rows are taken as stored, not worked out again from the sensors.
    return {json::required<std::vector<SensorGroupReading>>(j, "groups"),
            json::required<std::vector<TemperatureSensor>>(j, "sensors"),
            json::required<std::vector<FanReading>>(j, "fans"),
            json::optional<ThermalPressure>(j, "thermalPressure")};
}

} // namespace tavrick
