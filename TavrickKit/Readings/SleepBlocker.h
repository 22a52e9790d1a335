#pragma once

#include "Support/Json.h"

namespace tavrick {

// A power assertion that keeps the machine or its display awake.
// Its fields arrive with its reader; until then it carries nothing.
struct SleepBlocker {
    Json toJson() const { return Json::object(); }
    static SleepBlocker fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const SleepBlocker&) const = default;
};

} // namespace tavrick
