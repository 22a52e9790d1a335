/*
 * Converts the status to and from JSON under the same four names; level and fans are required when
 * reading, while message and temperature may be missing.
 */
#include "Fans/FanBoostStatus.h"
#include "Support/Json.h"

namespace tavrick {

Json FanBoostStatus::toJson() const {
    Json j = Json::object();
    json::set(j, "level", level);
    json::set(j, "fans", fans);
    json::setOptional(j, "message", message);
    json::setOptional(j, "temperature", temperature);
    return j;
}

FanBoostStatus FanBoostStatus::fromJson(const Json& j) {
    return {json::required<double>(j, "level"), json::required<std::vector<FanState>>(j, "fans"),
            json::optional<std::string>(j, "message"), json::optional<double>(j, "temperature")};
}

} // namespace tavrick
