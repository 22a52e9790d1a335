/*
 * Turns a reading and the inputs into all that the Fan Boost section shows, as plain values
 * without widgets. make() keeps nothing between calls, so each result depends only on its
 * arguments and the translation in use. It takes the heading's trailing text and the explanation
 * from the two functions before it, and works out the step bounds, the chart's values and the
 * notices itself.
 */
#include "ModuleViews/Fans/FanBoostControlModel.h"

#include "Components/Formatting/ValueFormat.h"
#include "Fans/HelperProtocol.h"
#include "Models/HelperClient.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// Treats NaN and infinity as no value, so that the fallbacks apply: make() then looks to the
// sensors for a temperature, and the chart takes its level from the curve.
std::optional<double> finite(std::optional<double> value) {
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

} // namespace

// The order of the checks decides the text. Following the temperature at level 0 is answered
// before the fans are counted, so that sentence wins even if a fan is reported as manual.
// Otherwise two fans with one manual give "1 of 2 held", and none manual gives the firmware's
// sentence.
std::optional<QString> fanBoostHoldSummary(FanBoostModel::Level level, const std::optional<FanBoostStatus>& status) {
    if (level == FanBoostModel::Level::automatic) return std::nullopt;
    if (!status || status->fans.empty()) return std::nullopt;
    if (level == FanBoostModel::Level::temperature && status->level == 0)
        return QCoreApplication::translate(
            "FanBoostControl", "Below the curve: the firmware has the fans",
            "Fan Boost's heading while the temperature is below the curve's start: the fans run as the "
            "firmware drives them");
    const auto held = std::count_if(status->fans.begin(), status->fans.end(), [](const FanState& fan) { return fan.manual; });
    if (held > 0)
        return QCoreApplication::translate("FanBoostControl", "%1 of %2 held",
                                           "Fan Boost's heading: how many of the fans the boost holds")
            .arg(static_cast<long long>(held))
            .arg(static_cast<long long>(status->fans.size()));
    return QCoreApplication::translate("FanBoostControl", "The firmware has the fans",
                                       "Fan Boost's heading when the boost holds none of the fans");
}

// The curve and the unit matter only when the level follows the temperature; the other levels,
// automatic among them, share one text.
QString fanBoostExplanation(FanBoostModel::Level level, const FanCurve& curve, bool fahrenheit) {
    if (level == FanBoostModel::Level::temperature)
        return QCoreApplication::translate(
                   "FanBoostControl",
                   "The fans' lowest speed follows the hotter of the CPU and GPU: from %1 up to full speed at %2, and "
                   "down slowly as it cools. The firmware still speeds them up when it needs more, and has them back "
                   "while Linux slows the chip to cool it, while the computer sleeps, and when Tavrick quits.",
                   "What Fan Boost by temperature does, with the curve's start and full temperatures")
            .arg(formatTemperature(curve.start, fahrenheit, false), formatTemperature(curve.full, fahrenheit, false));
    return QCoreApplication::translate(
        "FanBoostControl",
        "Raises the fans' lowest speed. The firmware still speeds them up when it needs more, and has them back "
        "while the computer runs hot, while it sleeps, and when Tavrick quits.",
        "What a Fan Boost level does");
}

FanBoostControlModel FanBoostControlModel::make(const std::optional<SystemReading>& reading, const Inputs& inputs) {
    FanBoostControlModel model;
    // Without fans the default model goes back, with isShown false and the other fields unset,
    // whatever the inputs say.
    if (!reading || !reading->sensors || reading->sensors->fans.empty()) return model;
    model.isShown = true;
    model.title = QCoreApplication::translate("FanBoostControl", "Fan Boost",
                                              "Title of the section that raises the fans' lowest speed");
    model.summary = fanBoostHoldSummary(inputs.level, inputs.status);
    for (FanBoostModel::Level level : FanBoostModel::allLevels)
        model.levelTitles.push_back(QString::fromStdString(FanBoostModel::title(level)));
    // This is the enum's own number, which the control also uses as the button's id, not a
    // position in levelTitles.
    model.selected = static_cast<int>(inputs.level);
    // The helper answers but holds no fan whose speed can be set: nothing to choose.
    const bool noSettableFan = inputs.status && inputs.status->fans.empty();
    // A status not read yet does not count as having no fans, so the controls are already enabled
    // before the first read ends.
    model.controlsEnabled = inputs.helper == HelperService::State::installed && !noSettableFan;
    model.showsCurve = inputs.level == FanBoostModel::Level::temperature;

    // Each temperature bounds the other, which keeps them at least 5 degrees apart. A curve from
    // 60 to 80 lets the start move between 40 and 75 and the full temperature between 65 and 100.
    const FanCurve& curve = inputs.curve;
    // A stored curve outside what the steps allow still draws: an empty
    // range collapses to its lower bound, and the buttons then stay still.
    model.start = {
        QCoreApplication::translate("FanBoostControl", "Rises from", "Label of the curve's start temperature"),
        curve.start, lowestStart, curve.full - closest, formatTemperature(curve.start, inputs.fahrenheit, false)};
    model.full = {
        QCoreApplication::translate("FanBoostControl", "Full speed at", "Label of the curve's full-speed temperature"),
        curve.full, curve.start + closest, highestFull, formatTemperature(curve.full, inputs.fahrenheit, false)};
    // Written as a negated comparison so that a NaN bound is caught too; upper < lower would be
    // false for it. With a full temperature of 42 the start's upper bound comes to 37 and is
    // lifted to 40.
    for (CurveRow* row : {&model.start, &model.full})
        if (!(row->upper >= row->lower)) row->upper = row->lower;

    model.chart.curve = curve;
    if (inputs.status) {
        model.chart.level = finite(inputs.status->level);
        model.chart.temperature = finite(inputs.status->temperature);
    }
    // The helper's temperature comes first. Without it the hotter of the CPU and GPU maxima stands
    // in: 71 and 64 give 71, and one group alone gives its own. With neither, the temperature
    // stays empty and the chart draws no dot.
    if (!model.chart.temperature) {
        std::optional<double> hottest;
        for (SensorGroup group : {SensorGroup::cpu, SensorGroup::gpu})
            if (auto row = reading->sensors->group(group); row && std::isfinite(row->maximum))
                hottest = hottest ? std::max(*hottest, row->maximum) : row->maximum;
        model.chart.temperature = hottest;
    }

    model.explanation = fanBoostExplanation(inputs.level, curve, inputs.fahrenheit);
    if (inputs.helper != HelperService::State::installed)
        model.helperNotice = QString::fromStdString(HelperClient::helperMissingText());
    // The model's message takes precedence over the sentence about fans that cannot be set. That
    // sentence also needs an installed helper, so an old status without fans does not add it
    // beside the notice that the helper is missing.
    if (inputs.message)
        model.failureNotice = QString::fromStdString(*inputs.message);
    else if (noSettableFan && inputs.helper == HelperService::State::installed)
        model.failureNotice = QString::fromUtf8(HelperProtocol::noSettableFans);
    return model;
}

} // namespace tavrick
