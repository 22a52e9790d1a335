#pragma once

#include "Fans/FanState.h"
#include "Support/JsonFwd.h"

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// What the helper reports about the fans: the level it holds, the fans as it
// read them, its latest sentence for the user, and the temperature the curve
// was last evaluated at.
struct FanBoostStatus {
    double level = 0;
    std::vector<FanState> fans;
    std::optional<std::string> message;
    std::optional<double> temperature;

    Json toJson() const;
    static FanBoostStatus fromJson(const Json& json);
    bool operator==(const FanBoostStatus&) const = default;
};

} // namespace tavrick
