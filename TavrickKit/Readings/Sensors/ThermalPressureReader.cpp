/*
 * Finds the thermal zones and cooling devices once at creation, then rates them on each call of
 * state, which keeps the highest level met. Files are opened on first use and kept, and trip point
 * paths are remembered per zone. Both caches are filled from const methods, so calls on one reader
 * must not overlap.
 */
#include "Readings/Sensors/ThermalPressureReader.h"

#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <algorithm>

namespace tavrick {

namespace {

constexpr const char* thermalClass = "/sys/class/thermal";

bool throttles(std::string type) {
    type = lowercased(trimmed(type));
    // The type is lowercased first, so "Fan" and "fan" are both ruled out.
    if (type.find("fan") != std::string::npos) return false;
    // Intel's TCC offset is a setting, not a reaction to heat.
    if (type == "tcc offset") return false;
    return true;
}

} // namespace

std::unique_ptr<ThermalPressureReader> ThermalPressureReader::create(const FileSystemRoot& root) {
    std::vector<std::string> zones, devices;
    for (const auto& entry : root.list(thermalClass)) {
        const std::string dir = std::string(thermalClass) + "/" + entry;
        if (startsWith(entry, "thermal_zone") && root.exists(dir + "/temp"))
            zones.push_back(dir);
        else if (startsWith(entry, "cooling_device") && root.exists(dir + "/max_state"))
            devices.push_back(dir);
    }
    // A null result is a valid outcome: readSensors takes a null reader and leaves the pressure
    // empty.
    if (zones.empty() && devices.empty()) return nullptr;
    return std::unique_ptr<ThermalPressureReader>(
        new ThermalPressureReader(root, std::move(zones), std::move(devices)));
}

std::optional<std::string_view> ThermalPressureReader::line(const std::string& path) const {
    auto it = files_.find(path);
    if (it == files_.end()) it = files_.emplace(path, KeptFile(root_, path)).first;
    auto text = it->second.read(64 * 1024);
    if (!text) return std::nullopt;
    // Without a line break, find returns npos and substr keeps the whole text.
    return trimmed(text->substr(0, text->find('\n')));
}

std::optional<std::int64_t> ThermalPressureReader::number(const std::string& path) const {
    auto text = line(path);
    if (!text) return std::nullopt;
    return parseWholeNumber<std::int64_t>(*text);
}

const std::vector<std::string>& ThermalPressureReader::trips(const std::string& zone) const {
    // References to map elements survive later insertions, so the returned list stays valid when
    // other zones are added.
    auto& trips = trips_[zone];
    if (trips.empty())
        for (const auto& file : root_.list(zone))
            if (startsWith(file, "trip_point_") && endsWith(file, "_type"))
                trips.push_back(zone + "/" + file.substr(0, file.size() - 5));
    return trips;
}

std::optional<int> ThermalPressureReader::state() const {
    int level = 0;
    bool read = false;
    for (const auto& zone : zones_) {
        // A zone without a readable mode file counts as enabled.
        if (auto mode = line(zone + "/mode"); mode && *mode == "disabled") continue;
        auto temp = number(zone + "/temp");
        if (!temp) continue;
        // Set before the trips are looked at, so a cool zone yields level 0 instead of nothing.
        read = true;
        for (const auto& trip : trips(zone)) {
            auto type = line(trip + "_type");
            auto at = number(trip + "_temp");
            // Unset trip points read as 0 or less on some firmware.
            if (!type || !at || *at <= 0 || *temp < *at) continue;
            if (*type == "critical")
                level = std::max(level, 4);
            else if (*type == "hot")
                level = std::max(level, 3);
            else if (*type == "passive")
                level = std::max(level, 1);
        }
    }
    for (const auto& device : devices_) {
        auto type = line(device + "/type");
        if (!type || !throttles(std::string(*type))) continue;
        auto current = number(device + "/cur_state");
        auto maximum = number(device + "/max_state");
        if (!current || !maximum || *maximum <= 0) continue;
        // An idle device still proves that something could be read, so this comes before the idle
        // check.
        read = true;
        // An idle clamp reads -1.
        if (*current <= 0) continue;
        // Doubling avoids a rounded half: with a maximum of 5, state 3 gives 6 >= 5 and level 2,
        // state 2 gives 4 and level 1.
        level = std::max(level, *current * 2 >= *maximum ? 2 : 1);
    }
    if (!read) return std::nullopt;
    return level;
}

} // namespace tavrick
