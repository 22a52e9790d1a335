#pragma once

#include "Support/Json.h"

namespace tavrick {

// GPU utilisation, frequency and memory.
// Its fields arrive with its reader; until then it carries nothing.
struct GPUReading {
    Json toJson() const { return Json::object(); }
    static GPUReading fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const GPUReading&) const = default;
};

} // namespace tavrick
