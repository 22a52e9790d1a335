#pragma once

#include "Support/Json.h"

namespace tavrick {

// A mounted volume with its space.
// Its fields arrive with its reader; until then it carries nothing.
struct VolumeReading {
    Json toJson() const { return Json::object(); }
    static VolumeReading fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const VolumeReading&) const = default;
};

} // namespace tavrick
