/*
 * Turns the fans of a reading into rows of label, bar fraction, speed and tooltip. Limits and
 * targets that are not finite are treated as absent, both for the fraction and in the tooltip.
 */
#include "ModuleViews/Sensors/FanListModel.h"

#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Readings/QuantityBounds.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

std::optional<double> finite(std::optional<double> value) {
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

} // namespace

// With limits of 1200 and 6000, a speed of 3600 gives 2400 / 4800 = 0.5, and 900 is clamped to 0.
std::optional<double> fanBarFraction(const FanReading& fan) {
    const auto minimum = finite(fan.minimum);
    const auto maximum = finite(fan.maximum);
    // Demanding a minimum strictly below the maximum also rules out a division by zero.
    if (!minimum || !maximum || !(*minimum < *maximum) || !isSensible(Quantity::rpm, fan.rpm)) return std::nullopt;
    return std::clamp((fan.rpm - *minimum) / (*maximum - *minimum), 0.0, 1.0);
}

FanListModel FanListModel::make(const std::optional<SystemReading>& reading) {
    FanListModel model;
    // Leaves isEmpty at its default of true, which is what hides the list.
    if (!reading || !reading->sensors || reading->sensors->fans.empty()) return model;
    const auto& fans = reading->sensors->fans;
    model.isEmpty = false;
    model.title = {QCoreApplication::translate("FanList", "Fans", "Title of the fans' speeds"), std::nullopt};
    for (const FanReading& fan : fans) {
        Row row;
        row.id = fan.id;
        // A single fan carries no number. Otherwise the number comes from the id, not the
        // position: id 0 reads "Fan 1". Adding in double keeps the largest id from overflowing.
        row.label = fans.size() < 2
                        ? QCoreApplication::translate("FanList", "Fan", "The machine's only fan")
                        : QCoreApplication::translate("FanList", "Fan %1", "One of several fans, by its number from 1")
                              .arg(static_cast<double>(fan.id) + 1, 0, 'f', 0);
        row.fraction = fanBarFraction(fan);
        row.speed = formatRPM(fan.rpm);
        row.toolTip =
            QCoreApplication::translate("FanList", "Minimum %1, maximum %2, target %3",
                                        "Tooltip of a fan: its lowest, highest and target speed")
                .arg(formatRPM(finite(fan.minimum)), formatRPM(finite(fan.maximum)), formatRPM(finite(fan.target)));
        model.rows.push_back(std::move(row));
    }
    return model;
}

} // namespace tavrick
