/*
 * Converts one fan's reading to and from JSON, with the same six names in both directions and all
 * of them required when reading.
 */
#include "Fans/FanState.h"
#include "Support/Json.h"

namespace tavrick {

Json FanState::toJson() const {
    Json j = Json::object();
    json::set(j, "id", id);
    json::set(j, "minimum", minimum);
    json::set(j, "maximum", maximum);
    json::set(j, "actual", actual);
    json::set(j, "target", target);
    json::set(j, "manual", manual);
    return j;
}

FanState FanState::fromJson(const Json& j) {
    // The values fill the members in declaration order; four neighbours are doubles, so swapping
    // two would compile and mix up the speeds.
    return {json::required<std::int64_t>(j, "id"), json::required<double>(j, "minimum"),
            json::required<double>(j, "maximum"),  json::required<double>(j, "actual"),
            json::required<double>(j, "target"),   json::required<bool>(j, "manual")};
}

} // namespace tavrick
