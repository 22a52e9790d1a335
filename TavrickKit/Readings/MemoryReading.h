#pragma once

#include "Support/Json.h"

namespace tavrick {

// Memory use, swap, pressure and paging rates.
// Its fields arrive with its reader; until then it carries nothing.
struct MemoryReading {
    Json toJson() const { return Json::object(); }
    static MemoryReading fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const MemoryReading&) const = default;
};

} // namespace tavrick
