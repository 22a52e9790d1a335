#pragma once

#include "App/Services/HelperService.h"
#include "Fans/FanBoostStatus.h"
#include "Fans/FanCurve.h"
#include "Models/FanBoostModel.h"
#include "ModuleViews/Fans/FanCurveChartModel.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The Fan Boost section of the Sensors page: how many fans the boost holds,
// the five choices, the curve's two temperatures beside its chart, what the
// choice does, and why it cannot run. Drawn only with fans in the reading.
struct FanBoostControlModel {
    static constexpr double spacing = 6;
    static constexpr double step = 5;
    static constexpr double lowestStart = 40;
    static constexpr double highestFull = 100;
    static constexpr double closest = 5;
    static constexpr double chartHeight = 54;

    // One of the curve's two temperatures with the bounds of its steps.
    struct CurveRow {
        QString label;
        double value = 0;
        double lower = 0;
        double upper = 0;
        QString valueText;
        bool canLower() const { return value - step >= lower; }
        bool canRaise() const { return value + step <= upper; }
        bool operator==(const CurveRow&) const = default;
    };

    // What the model and the helper say, and the reading's part.
    struct Inputs {
        FanBoostModel::Level level = FanBoostModel::Level::automatic;
        FanCurve curve;
        std::optional<FanBoostStatus> status;
        std::optional<std::string> message;
        HelperService::State helper = HelperService::State::notInstalled;
        bool fahrenheit = false;
    };

    bool isShown = false;
    QString title;
    std::optional<QString> summary;
    std::vector<QString> levelTitles;
    int selected = 0;
    bool controlsEnabled = false;
    bool showsCurve = false;
    CurveRow start;
    CurveRow full;
    FanCurveChartModel chart;
    QString explanation;
    std::optional<QString> helperNotice;
    std::optional<QString> failureNotice;

    static FanBoostControlModel make(const std::optional<SystemReading>& reading, const Inputs& inputs);
};

// The heading's trailing text: "2 of 2 held", the firmware's, or nothing.
std::optional<QString> fanBoostHoldSummary(FanBoostModel::Level level, const std::optional<FanBoostStatus>& status);
// What the current choice does.
QString fanBoostExplanation(FanBoostModel::Level level, const FanCurve& curve, bool fahrenheit);

} // namespace tavrick
