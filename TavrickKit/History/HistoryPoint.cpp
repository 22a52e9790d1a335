/*
 * Writes a point as a two-key JSON object and reads it back, with both keys required and no
 * default for either.
 */
#include "History/HistoryPoint.h"
#include "Support/Json.h"

namespace tavrick {

Json HistoryPoint::toJson() const {
    Json object = Json::object();
    json::set(object, "date", date);
    json::set(object, "value", value);
    return object;
}

HistoryPoint HistoryPoint::fromJson(const Json& json) {
    return HistoryPoint{json::required<Date>(json, "date"), json::required<double>(json, "value")};
}

} // namespace tavrick
