#pragma once

#include "Support/JsonFwd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The battery state of one wireless accessory (headphones with their buds
// and case, a keyboard, a mouse, a trackpad, a game controller).
struct AccessoryBattery {
    enum class Category { headphones, keyboard, mouse, trackpad, gamepad, other };

    // One separately charged part ("Left", "Right", "Case"; "Main" for an
    // accessory with a single battery).
    struct Part {
        std::string id;
        // Fraction, 1.0 = full; never above 1.0.
        double charge = 0;
        bool isCharging = false;

        Json toJson() const;
        static Part fromJson(const Json& json);
        bool operator==(const Part&) const = default;
    };

    // The grouping key of the accessory.
    std::string id;
    // The name to show; may be empty.
    std::string name;
    Category category = Category::other;
    // Ordered Left, Case, Right, then the rest.
    std::vector<Part> parts;

    Json toJson() const;
    static AccessoryBattery fromJson(const Json& json);
    bool operator==(const AccessoryBattery&) const = default;
};

// The raw value of a category: its case name.
std::string rawValue(AccessoryBattery::Category category);
// The category with that raw value; nothing for any other text.
std::optional<AccessoryBattery::Category> accessoryCategory(std::string_view raw);

template <>
struct JsonCoding<AccessoryBattery::Category> {
    static Json encode(AccessoryBattery::Category category);
    static AccessoryBattery::Category decode(const Json& json);
};

} // namespace tavrick
