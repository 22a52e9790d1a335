#pragma once

#include "Support/Json.h"

namespace tavrick {

// CPU usage per core and per cluster, load averages and uptime.
// Its fields arrive with its reader; until then it carries nothing.
struct CPUReading {
    Json toJson() const { return Json::object(); }
    static CPUReading fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const CPUReading&) const = default;
};

} // namespace tavrick
