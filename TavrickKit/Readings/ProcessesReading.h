#pragma once

#include "Support/Json.h"

namespace tavrick {

// Per-process usage.
// Its fields arrive with its reader; until then it carries nothing.
struct ProcessesReading {
    Json toJson() const { return Json::object(); }
    static ProcessesReading fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const ProcessesReading&) const = default;
};

} // namespace tavrick
