/*
 * Turns a reading into the title and rows of the battery's details. Without a reading or a battery
 * it returns the default model, which counts as empty. Otherwise health, capacity, cycles and
 * voltage get a row even when a value is missing, while temperature and energy mode get one just
 * when there is something to show. The rows are split in two lists because the link to the year's
 * health sits between them.
 */
#include "ModuleViews/Power/BatteryDetailsModel.h"

#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "ModuleViews/Power/PowerSummaryModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

BatteryDetailsModel BatteryDetailsModel::make(const std::optional<SystemReading>& reading, bool isRemote,
                                              bool fahrenheit) {
    BatteryDetailsModel model;
    if (!reading || !reading->battery) return model;
    const BatteryReading& battery = *reading->battery;
    model.isEmpty = false;
    model.title = {QCoreApplication::translate("BatteryDetails", "Battery Health",
                                               "Title of the battery's health, capacity and cycles"),
                   std::nullopt};

    std::optional<double> shownHealth;
    std::optional<QString> help;
    // A health that is missing or not finite leaves both the shown value and the tooltip unset, so
    // the row carries no help text.
    if (battery.health && std::isfinite(*battery.health)) {
        // The row is capped at 100 % while the tooltip keeps the measured figure: a health of 1.03
        // shows 100 % in the row and 103.0 % in its tooltip.
        shownHealth = std::min(*battery.health, 1.0);
        help = QCoreApplication::translate(
                   "BatteryDetails", "Full-charge capacity is %1 of the design capacity",
                   "Tooltip of the battery's health row: the full-charge capacity as a percentage (one decimal, may "
                   "exceed 100 %) of the capacity the battery was designed with")
                   .arg(formatPercent(battery.health, 1, Quantity::rating));
    }
    model.healthRows.push_back(
        {QCoreApplication::translate("BatteryDetails", "Health", "Label of the battery's health row"),
         formatPercent(shownHealth, 0), std::nullopt, help});
    model.healthRows.push_back(
        {QCoreApplication::translate("BatteryDetails", "Capacity", "Label of the battery's capacity row"),
         capacityText(battery), std::nullopt, std::nullopt});
    model.healthRows.push_back(
        {QCoreApplication::translate("BatteryDetails", "Cycles", "Label of the battery's charge-cycle count row"),
         formatCount(battery.cycles), std::nullopt, std::nullopt});
    // Set past the early return, so an empty model keeps the link off for a local machine too.
    model.showsHealthLink = !isRemote;
    if (battery.temperature)
        model.rows.push_back(
            {QCoreApplication::translate("BatteryDetails", "Temperature", "Label of the battery's temperature row"),
             formatTemperature(battery.temperature, fahrenheit, false), std::nullopt, std::nullopt});
    // Checked here because the unit is joined to the number: an unknown voltage must show the
    // missing-value text alone, without a "V" after it.
    const bool voltageKnown = battery.voltage && std::isfinite(*battery.voltage);
    model.rows.push_back(
        {QCoreApplication::translate("BatteryDetails", "Voltage", "Label of the battery's voltage row"),
         voltageKnown ? QCoreApplication::translate("BatteryDetails", "%1 V", "The battery's voltage in volts")
                            .arg(formatNumber(battery.voltage, 2))
                      : missingValueText(),
         std::nullopt, std::nullopt});
    // There is no row for the normal mode; its absence is how the view tells that low power is
    // off.
    if (battery.lowPowerMode)
        model.rows.push_back({QCoreApplication::translate("BatteryDetails", "Energy mode",
                                                          "Label of the row shown while the power-saver profile is on"),
                              QCoreApplication::translate("BatteryDetails", "Low Power",
                                                          "The energy mode while the power-saver profile is on"),
                              std::nullopt, std::nullopt});
    return model;
}

} // namespace tavrick
