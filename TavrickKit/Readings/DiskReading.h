#pragma once

#include "Support/Json.h"

namespace tavrick {

// Block-storage throughput of one disk.
// Its fields arrive with its reader; until then it carries nothing.
struct DiskReading {
    Json toJson() const { return Json::object(); }
    static DiskReading fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const DiskReading&) const = default;
};

} // namespace tavrick
