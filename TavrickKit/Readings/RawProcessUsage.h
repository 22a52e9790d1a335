#pragma once

#include "Support/Json.h"

#include <cstdint>

namespace tavrick {

// One process's counters as read by the privileged helper.
// Its fields arrive with the process sampler.
struct RawProcessUsage {
    std::int32_t pid = 0;

    Json toJson() const { return Json::object(); }
    static RawProcessUsage fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const RawProcessUsage&) const = default;
};

} // namespace tavrick
