#pragma once

#include "Support/Json.h"

namespace tavrick {

// Network interfaces, traffic rates and Wi-Fi.
// Its fields arrive with its reader; until then it carries nothing.
struct NetworkReading {
    Json toJson() const { return Json::object(); }
    static NetworkReading fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const NetworkReading&) const = default;
};

} // namespace tavrick
