#pragma once

#include "Support/Json.h"

namespace tavrick {

// Temperatures by group, fans and thermal pressure.
// Its fields arrive with its reader; until then it carries nothing.
struct SensorsReading {
    Json toJson() const { return Json::object(); }
    static SensorsReading fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const SensorsReading&) const = default;
};

} // namespace tavrick
