#pragma once

#include "Support/Json.h"

namespace tavrick {

// The internal battery and the power adapter.
// Its fields arrive with its reader; until then it carries nothing.
struct BatteryReading {
    Json toJson() const { return Json::object(); }
    static BatteryReading fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const BatteryReading&) const = default;
};

} // namespace tavrick
