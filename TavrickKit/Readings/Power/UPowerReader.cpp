/*
 * Fetches the charge of peripherals from UPower over the bus and turns it into JSON power-source
 * descriptions. devices() asks for the list of object paths, then device() fetches the properties
 * of each path in a call of its own, with readProperty() handling one dictionary entry at a time.
 * descriptions() needs no bus: it drops what isAccessory() refuses and writes the rest as JSON. A
 * bus message has to be read strictly in order, so a failed read gives up that reply instead of
 * going on in the middle of it.
 */
#include "Readings/Power/UPowerReader.h"
#include "Support/Json.h"

#include "Support/Log.h"
#include "Support/Text.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace tavrick {

namespace {

constexpr const char* service = "org.freedesktop.UPower";

// Reads one {sv} entry's value into the device when it is a property we use;
// skips it otherwise. Negative on a malformed message.
int readProperty(sd_bus_message* m, std::string_view key, UPowerDevice& device) {
    char type = 0;
    const char* contents = nullptr;
    // Peeking gives the type inside the variant without moving the read position, so the value can
    // still be read or skipped afterwards. A result of 0 means nothing is left to read, which
    // counts as malformed here.
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r <= 0 || type != SD_BUS_TYPE_VARIANT || !contents) return r < 0 ? r : -EBADMSG;
    const std::string_view signature(contents);

    auto text = [&](std::string& out) {
        // The string read here belongs to the message, so the device gets its own copy, repaired
        // to valid UTF-8.
        const char* value = nullptr;
        const int read = sd_bus_message_read(m, "v", "s", &value);
        if (read > 0 && value) out = utf8Repaired(value);
        return read;
    };
    auto number = [&](std::uint32_t& out) { return sd_bus_message_read(m, "v", "u", &out); };
    auto flag = [&](bool& out) {
        // sd-bus writes a boolean through an int pointer; given the address of a bool it would
        // write past it.
        int value = 0;
        const int read = sd_bus_message_read(m, "v", "b", &value);
        if (read > 0) out = value != 0;
        return read;
    };

    // The signature is tested along with the name, so a known property with an unexpected type
    // falls through to the skip at the end and its field keeps its default.
    if (key == "NativePath" && signature == "s") return text(device.nativePath);
    if (key == "Model" && signature == "s") return text(device.model);
    if (key == "Serial" && signature == "s") return text(device.serial);
    if (key == "Type" && signature == "u") return number(device.type);
    if (key == "State" && signature == "u") return number(device.state);
    if (key == "PowerSupply" && signature == "b") return flag(device.powerSupply);
    if (key == "IsPresent" && signature == "b") return flag(device.isPresent);
    if (key == "BatteryLevel" && signature == "u") {
        // Goes through a local so that a device without this property stays distinct from one that
        // reports level 0.
        std::uint32_t level = 0;
        const int read = number(level);
        if (read > 0) device.batteryLevel = level;
        return read;
    }
    if (key == "Percentage" && signature == "d") {
        double value = 0;
        const int read = sd_bus_message_read(m, "v", "d", &value);
        if (read > 0 && std::isfinite(value)) device.percentage = value;
        return read;
    }
    // An unused value must still be consumed, or leaving the dictionary entry would fail and the
    // whole device would be lost.
    return sd_bus_message_skip(m, "v");
}

const char* categoryText(std::uint32_t type) {
    switch (type) {
    case UPowerDevice::mouse: return "Mouse";
    case UPowerDevice::keyboard: return "Keyboard";
    case UPowerDevice::touchpad: return "Trackpad";
    case UPowerDevice::gamingInput: return "Game Controller";
    case UPowerDevice::headset: return "Headset";
    case UPowerDevice::headphones: return "Headphones";
    default: return "";
    }
}

} // namespace

UPowerReader::UPowerReader(std::string busAddress) : bus_(std::move(busAddress), "UPower accessories") {}

// Any malformed part discards the whole device, so a half-filled one is never returned. Properties
// the reply does not carry keep their defaults.
std::optional<UPowerDevice> UPowerReader::device(const std::string& objectPath) {
    auto reply = bus_.call(service, objectPath.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                           [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "org.freedesktop.UPower.Device"); });
    if (!reply) return std::nullopt;
    sd_bus_message* m = reply.get();
    UPowerDevice device;
    device.objectPath = objectPath;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return std::nullopt;
    for (;;) {
        int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv");
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0 || !key) return std::nullopt;
        if (readProperty(m, key, device) < 0) return std::nullopt;
        if (sd_bus_message_exit_container(m) < 0) return std::nullopt;
    }
    if (sd_bus_message_exit_container(m) < 0) return std::nullopt;
    return device;
}

std::optional<std::vector<UPowerDevice>> UPowerReader::devices() {
    std::string errorName;
    auto reply = bus_.call(service, "/org/freedesktop/UPower", "org.freedesktop.UPower", "EnumerateDevices", {},
                           &errorName);
    if (!reply) {
        // Logged once in the reader's lifetime, and only when the call left an error name; the
        // flag is not reset by a later success.
        if (!errorName.empty() && !unansweredSaid_)
            qCDebug(logSampling) << "No UPower accessories - UPower did not answer:" << errorName.c_str();
        unansweredSaid_ = unansweredSaid_ || !errorName.empty();
        return std::nullopt;
    }
    std::vector<std::string> paths;
    sd_bus_message* m = reply.get();
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "o") < 0) return std::nullopt;
    for (;;) {
        const char* path = nullptr;
        const int r = sd_bus_message_read(m, "o", &path);
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        // Paths beyond maxDevices are still read but not kept, because sd-bus refuses to leave an
        // array before its end.
        if (paths.size() < maxDevices && path) paths.emplace_back(path);
    }
    if (sd_bus_message_exit_container(m) < 0) return std::nullopt;

    std::vector<UPowerDevice> list;
    for (const auto& path : paths)
        if (auto d = device(path)) list.push_back(std::move(*d));
    return list;
}

bool UPowerReader::isAccessory(const UPowerDevice& device) {
    if (device.type == UPowerDevice::linePower || device.type == UPowerDevice::ups) return false;
    if (device.powerSupply) return false;
    // Presence is only told for batteries: a bay without its battery.
    if (device.type == UPowerDevice::battery && !device.isPresent) return false;
    return true;
}

std::vector<Json> UPowerReader::descriptions(const std::vector<UPowerDevice>& devices) {
    std::vector<Json> out;
    for (const auto& device : devices) {
        if (!isAccessory(device)) continue;
        Json d = Json::object();
        d["Type"] = "Accessory Source";
        // A Bluetooth device names itself: no control characters from it.
        if (std::string name = removingControlCharacters(device.model); !name.empty()) d["Name"] = name;
        // The serial number (a Bluetooth device's address) follows the device
        // from one connection to the next.
        d["Accessory Identifier"] = !device.serial.empty()       ? device.serial
                                    : !device.nativePath.empty() ? device.nativePath
                                                                 : device.objectPath;
        // The key is written even for a type without a category; its value is then an empty
        // string.
        d["Accessory Category"] = categoryText(device.type);
        // A device that reports coarse levels, none known yet, has no charge
        // to show (UPower then says 0 %).
        const bool levelUnknown = device.batteryLevel == UPowerDevice::levelUnknown && device.percentage == 0.0;
        // 54.6 is written as 55 of 100. An absent or out-of-range percentage leaves out both
        // capacity keys, while 0 % from a device that reports no coarse level is kept as a real 0.
        if (device.percentage && *device.percentage >= 0 && *device.percentage <= 100 && !levelUnknown) {
            d["Current Capacity"] = static_cast<std::int64_t>(std::llround(*device.percentage));
            d["Max Capacity"] = 100;
        }
        d["Is Charging"] = device.state == UPowerDevice::charging;
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace tavrick
