#pragma once

#include "Support/Json.h"

namespace tavrick {

// The health of a solid-state drive.
// Its fields arrive with its reader; until then it carries nothing.
struct DriveHealth {
    Json toJson() const { return Json::object(); }
    static DriveHealth fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const DriveHealth&) const = default;
};

} // namespace tavrick
