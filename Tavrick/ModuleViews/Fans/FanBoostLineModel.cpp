/*
 * Chooses the sentence for a boost level, with the curve's two temperatures or the level's name
 * filled in.
 */
#include "ModuleViews/Fans/FanBoostLineModel.h"

#include "Components/Formatting/ValueFormat.h"

#include <QCoreApplication>

namespace tavrick {

std::optional<QString> FanBoostLineModel::text(FanBoostModel::Level level, const FanCurve& curve, bool fahrenheit) {
    // There is no default case, so a compiler that checks switches over enums can point out a
    // level added later without a sentence.
    switch (level) {
    case FanBoostModel::Level::automatic: return std::nullopt;
    case FanBoostModel::Level::temperature:
        return QCoreApplication::translate(
                   "FanBoostLine", "Boost: by temperature, %1–%2. Set it on the dashboard's Sensors page.",
                   "Under the fans while Fan Boost follows the temperature: the curve's start and full temperatures "
                   "(short form, joined by an en dash)")
            .arg(formatTemperature(curve.start, fahrenheit, true), formatTemperature(curve.full, fahrenheit, true));
    case FanBoostModel::Level::low:
    case FanBoostModel::Level::medium:
    case FanBoostModel::Level::full:
        return QCoreApplication::translate("FanBoostLine", "Boost: %1. Set it on the dashboard's Sensors page.",
                                           "Under the fans while Fan Boost holds a level: the level's name")
            .arg(QString::fromStdString(FanBoostModel::title(level)));
    }
    // Reached only by a value that is none of the enumerators; it gives no text, which hides the
    // line as automatic does.
    return std::nullopt;
}

} // namespace tavrick
