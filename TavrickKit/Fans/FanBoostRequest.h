#pragma once

#include "Fans/FanCurve.h"
#include "Support/JsonFwd.h"

#include <optional>
#include <variant>

namespace tavrick {

// What the application asks of the helper about the fans: a boost level
// (0 means none) or a temperature curve.
class FanBoostRequest {
public:
    static FanBoostRequest level(double value) { return FanBoostRequest(value); }
    static FanBoostRequest curve(FanCurve value) { return FanBoostRequest(value); }

    bool isLevel() const { return std::holds_alternative<double>(value_); }
    bool isCurve() const { return std::holds_alternative<FanCurve>(value_); }
    std::optional<double> levelValue() const;
    std::optional<FanCurve> curveValue() const;

    // Any curve; a level above 0.
    bool isBoost() const;

    // {"level":{"_0":x}} or {"curve":{"_0":{"start":…,"full":…}}}.
    Json toJson() const;
    static FanBoostRequest fromJson(const Json& json);
    bool operator==(const FanBoostRequest&) const = default;

private:
    explicit FanBoostRequest(std::variant<double, FanCurve> value) : value_(std::move(value)) {}
    std::variant<double, FanCurve> value_;
};

} // namespace tavrick
