#include "ModuleViews/Power/BatteryDetailsModel.h"

#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "ModuleViews/Power/PowerSummaryModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

QString tr(const char* text, const char* comment) { return QCoreApplication::translate("BatteryDetails", text, comment); }

} // namespace

BatteryDetailsModel BatteryDetailsModel::make(const std::optional<SystemReading>& reading, bool isRemote,
                                              bool fahrenheit) {
    BatteryDetailsModel model;
    if (!reading || !reading->battery) return model;
    const BatteryReading& battery = *reading->battery;
    model.isEmpty = false;
    model.title = {tr("Battery Health", "Title of the battery's health, capacity and cycles"), std::nullopt};

    std::optional<double> shownHealth;
    std::optional<QString> help;
    if (battery.health && std::isfinite(*battery.health)) {
        shownHealth = std::min(*battery.health, 1.0);
        help = tr("Full-charge capacity is %1 of the design capacity",
                  "Tooltip of the battery's health row: the full-charge capacity as a percentage (one decimal, may "
                  "exceed 100 %) of the capacity the battery was designed with")
                   .arg(formatPercent(battery.health, 1, Quantity::rating));
    }
    model.healthRows.push_back({tr("Health", "Label of the battery's health row"), formatPercent(shownHealth, 0),
                                std::nullopt, help});
    model.healthRows.push_back({tr("Capacity", "Label of the battery's capacity row"), capacityText(battery),
                                std::nullopt, std::nullopt});
    model.healthRows.push_back({tr("Cycles", "Label of the battery's charge-cycle count row"),
                                formatCount(battery.cycles), std::nullopt, std::nullopt});
    model.showsHealthLink = !isRemote;
    if (battery.temperature)
        model.rows.push_back({tr("Temperature", "Label of the battery's temperature row"),
                              formatTemperature(battery.temperature, fahrenheit, false), std::nullopt, std::nullopt});
    const bool voltageKnown = battery.voltage && std::isfinite(*battery.voltage);
    model.rows.push_back({tr("Voltage", "Label of the battery's voltage row"),
                          voltageKnown ? tr("%1 V", "The battery's voltage in volts")
                                             .arg(formatNumber(battery.voltage, 2))
                                       : missingValueText(),
                          std::nullopt, std::nullopt});
    if (battery.lowPowerMode)
        model.rows.push_back({tr("Energy mode", "Label of the row shown while the power-saver profile is on"),
                              tr("Low Power", "The energy mode while the power-saver profile is on"), std::nullopt,
                              std::nullopt});
    return model;
}

} // namespace tavrick
