#pragma once

#include "AccessoryBattery.h"
#include "Support/FileSystemRoot.h"
#include "Support/Json.h"

#include <vector>

namespace tavrick {

// Batteries of connected accessories (mice, keyboards, headphones, game
// controllers): the power supplies the kernel lists with the scope "Device".
struct AccessoryReader {
    // Never fails: an empty list when nothing can be read.
    static std::vector<AccessoryBattery> read(const FileSystemRoot& root);

    // One power-source description per device battery under
    // /sys/class/power_supply, under the keys the parser reads: "Type"
    // ("Accessory Source"), "Name", "Accessory Identifier",
    // "Accessory Category", "Current Capacity", "Max Capacity", "Is Charging".
    static std::vector<Json> descriptions(const FileSystemRoot& root);

    // The accessories of a list of power-source descriptions (string-keyed
    // dictionaries), merged by their group, in first-seen order.
    static std::vector<AccessoryBattery> parse(const std::vector<Json>& descriptions);

    // The category of a description's "Accessory Category" text.
    static AccessoryBattery::Category category(std::string_view text);
};

} // namespace tavrick
