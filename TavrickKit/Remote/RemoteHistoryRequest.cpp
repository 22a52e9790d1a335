/*
 * Judges whether a history request is within the limits and carries it to and from JSON; reading
 * one does not judge it, so the check is a separate call.
 */
#include "Remote/RemoteHistoryRequest.h"
#include "Support/Json.h"

namespace tavrick {

bool RemoteHistoryRequest::isReasonable(Date now) const {
    // Written so that a comparison with NaN makes the whole check fail.
    double span = end.sinceReferenceDate - start.sinceReferenceDate;
    if (!(span > 0 && span <= maxSpan)) return false;
    // Checked before the division below, so the divisor is at least 60 and never zero.
    if (!(step >= minStep)) return false;
    // The longest span, 34560000 s, therefore needs a step of at least 11520 s; at 60 s it would
    // be 576000 points and fail.
    if (!(span / step <= maxPoints)) return false;
    if (!(start.sinceReferenceDate >= now.sinceReferenceDate - maxAge)) return false;
    if (!(end.sinceReferenceDate <= now.sinceReferenceDate + maxAhead)) return false;
    return true;
}

Json RemoteHistoryRequest::toJson() const {
    Json json = Json::object();
    json::set(json, "id", id);
    json::set(json, "start", start);
    json::set(json, "end", end);
    json::set(json, "step", step);
    json::setOptional(json, "timeZone", timeZone);
    return json;
}

RemoteHistoryRequest RemoteHistoryRequest::fromJson(const Json& json) {
    RemoteHistoryRequest request;
    request.id = json::required<std::int64_t>(json, "id");
    request.start = json::required<Date>(json, "start");
    request.end = json::required<Date>(json, "end");
    request.step = json::required<double>(json, "step");
    request.timeZone = json::optional<std::string>(json, "timeZone");
    return request;
}

} // namespace tavrick
