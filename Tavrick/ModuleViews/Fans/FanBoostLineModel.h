#pragma once

#include "Fans/FanCurve.h"
#include "Models/FanBoostModel.h"

#include <QString>

#include <optional>

namespace tavrick {

// The line under the fans while Fan Boost is on: what it does and where to
// change it. Nothing while the boost is automatic.
struct FanBoostLineModel {
    static std::optional<QString> text(FanBoostModel::Level level, const FanCurve& curve, bool fahrenheit);
};

} // namespace tavrick
