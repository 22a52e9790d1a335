#pragma once

#include "Support/Json.h"

namespace tavrick {

// The battery of a connected accessory.
// Its fields arrive with its reader; until then it carries nothing.
struct AccessoryBattery {
    Json toJson() const { return Json::object(); }
    static AccessoryBattery fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const AccessoryBattery&) const = default;
};

} // namespace tavrick
