#pragma once

#include "Readings/Power/AccessoryBattery.h"
#include "Readings/Power/UPowerReader.h"
#include "Support/FileSystemRoot.h"
#include "Support/JsonFwd.h"

#include <memory>
#include <string>
#include <vector>
#include <string_view>

namespace tavrick {

// Batteries of connected accessories (mice, keyboards, headphones, game
// controllers): the devices UPower lists that do not power this machine
// (Bluetooth devices reach it through BlueZ), and the power supplies the
// kernel lists with the scope "Device" that UPower does not list (no UPower
// running, or a device it does not know). Keeps one bus connection.
class AccessoryReader {
public:
    // Reads the machine under `root`; UPower is asked on the bus at
    // `busAddress`, or on the system bus when that is empty and `root` is this
    // machine (a recorded machine has no bus of its own).
    explicit AccessoryReader(FileSystemRoot root, std::string busAddress = {});
    ~AccessoryReader();

    // Never fails: an empty list when nothing can be read.
    std::vector<AccessoryBattery> read();

    // One power-source description per device battery under
    // /sys/class/power_supply, under the keys the parser reads: "Type"
    // ("Accessory Source"), "Name", "Accessory Identifier",
    // "Accessory Category", "Current Capacity", "Max Capacity", "Is Charging".
    // Supplies UPower lists among `listedByUPower` (by their name at the end
    // of its native path, or by serial number) are left out: they are read
    // from UPower.
    static std::vector<Json> descriptions(const FileSystemRoot& root,
                                          const std::vector<UPowerDevice>& listedByUPower = {});

    // The accessories of a list of power-source descriptions (string-keyed
    // dictionaries), merged by their group, in first-seen order.
    static std::vector<AccessoryBattery> parse(const std::vector<Json>& descriptions);

    // The category of a description's "Accessory Category" text.
    static AccessoryBattery::Category category(std::string_view text);

private:
    FileSystemRoot root_;
    // None for a recorded machine.
    std::unique_ptr<UPowerReader> upower_;
};

} // namespace tavrick
