/*
 * Writes a minute's mean and maximum as a two-key JSON object and reads them back, both keys being
 * required.
 */
#include "History/MinuteValue.h"
#include "Support/Json.h"

namespace tavrick {

Json MinuteValue::toJson() const {
    Json object = Json::object();
    json::set(object, "mean", mean);
    json::set(object, "max", max);
    return object;
}

MinuteValue MinuteValue::fromJson(const Json& json) {
    return MinuteValue{json::required<double>(json, "mean"), json::required<double>(json, "max")};
}

} // namespace tavrick
