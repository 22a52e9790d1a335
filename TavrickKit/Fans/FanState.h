#pragma once

#include "Support/JsonFwd.h"

#include <cstdint>

namespace tavrick {

// One fan as fan control reads it now.
struct FanState {
    std::int64_t id = 0;
    double minimum = 0;
    double maximum = 0;
    double actual = 0;
    double target = 0;
    // The fan's mode byte is not 0.
    bool manual = false;

    Json toJson() const;
    static FanState fromJson(const Json& json);
    bool operator==(const FanState&) const = default;
};

} // namespace tavrick
