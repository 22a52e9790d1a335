/*
 * Tells a level from a curve by the alternative the variant holds, and carries that choice through
 * JSON as the name of a case with its payload under "_0".
 */
#include "Fans/FanBoostRequest.h"
#include "Support/Json.h"

namespace tavrick {

std::optional<double> FanBoostRequest::levelValue() const {
    if (auto v = std::get_if<double>(&value_)) return *v;
    return std::nullopt;
}

std::optional<FanCurve> FanBoostRequest::curveValue() const {
    if (auto v = std::get_if<FanCurve>(&value_)) return *v;
    return std::nullopt;
}

// A level that is not a number compares false here and so counts as no boost.
bool FanBoostRequest::isBoost() const {
    if (auto v = std::get_if<double>(&value_)) return *v > 0;
    return true;
}

Json FanBoostRequest::toJson() const {
    Json payload = Json::object();
    if (auto v = std::get_if<double>(&value_)) {
        json::set(payload, "_0", *v);
        return json::oneCase("level", payload);
    }
    json::set(payload, "_0", std::get<FanCurve>(value_));
    return json::oneCase("curve", payload);
}

FanBoostRequest FanBoostRequest::fromJson(const Json& j) {
    // The two names match the two branches below: a further kind of request needs its name here
    // and a branch of its own, or it would be read as a curve.
    auto [name, payload] = json::decodeCase(j, {"level", "curve"});
    if (name == "level") return level(json::required<double>(*payload, "_0"));
    return curve(json::required<FanCurve>(*payload, "_0"));
}

} // namespace tavrick
