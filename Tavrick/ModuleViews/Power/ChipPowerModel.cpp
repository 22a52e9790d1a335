/*
 * Turns a power reading into the title, rows and notes of the chip's power view. The make function
 * works through the cases from the narrowest to the fullest and returns at the first that fits: no
 * power reading, frozen counters, no figure at all, the GPU alone, then the parts. The rails
 * outside the named parts are summed into one row, whose tooltip is built from one line per rail.
 * Nothing here touches a widget or keeps state.
 */
#include "ModuleViews/Power/ChipPowerModel.h"

#include "Components/Formatting/ValueFormat.h"
#include "Components/Style/Palette.h"
#include "ModuleViews/MissingPart.h"

#include <QCoreApplication>
#include <QStringList>

namespace tavrick {

// Each pattern is translated whole, with %1 for the watts, so that a translation can place the
// figure where its grammar wants it. A rail without a case here would leave the pattern empty and
// give a blank line.
QString railLine(PowerRail rail, double watts) {
    QString pattern;
    switch (rail) {
    case PowerRail::memoryController:
        pattern = QCoreApplication::translate("ChipPower", "Memory controllers: %1",
                                              "A line of the chip's Other power tooltip, with watts");
        break;
    case PowerRail::fabric:
        pattern = QCoreApplication::translate("ChipPower", "Fabric: %1",
                                              "A line of the chip's Other power tooltip, with watts");
        break;
    case PowerRail::display:
        pattern = QCoreApplication::translate("ChipPower", "Display engines: %1",
                                              "A line of the chip's Other power tooltip, with watts");
        break;
    case PowerRail::media:
        pattern = QCoreApplication::translate("ChipPower", "Media engines: %1",
                                              "A line of the chip's Other power tooltip, with watts");
        break;
    }
    return pattern.arg(formatWatts(watts));
}

// Walks a fixed list of rails rather than the map, so the lines keep this order, and skips a rail
// the reading lacks. With fabric and media alone it gives two lines; with no rails, an empty
// string.
QString otherRailsTooltip(const PowerReading& power) {
    QStringList lines;
    for (PowerRail rail : {PowerRail::memoryController, PowerRail::fabric, PowerRail::display, PowerRail::media}) {
        const auto found = power.rails.find(rail);
        if (found != power.rails.end()) lines << railLine(rail, found->second);
    }
    return lines.join(QLatin1Char('\n'));
}

ChipPowerModel ChipPowerModel::make(const std::optional<SystemReading>& reading, bool isRemote) {
    ChipPowerModel model;
    if (!reading || !reading->power) return model;
    const PowerReading& power = *reading->power;
    model.isEmpty = false;
    model.title = {QCoreApplication::translate("ChipPower", "Chip", "Title of the chip's power by part"),
                   power.soc ? std::optional(formatWatts(power.soc)) : std::nullopt};
    const StatRow gpu{QCoreApplication::translate("ChipPower", "GPU", "Label of the GPU's power row"),
                      formatWatts(power.gpu), Palette::gpu, std::nullopt};
    // Tested before the figures are looked at: with frozen counters a CPU or memory figure in the
    // reading is left out, and the GPU's row stands alone.
    if (power.counters.kind == EnergyCounters::Kind::frozen) {
        model.body = Body::frozen;
        model.rows = {gpu};
        return model;
    }
    if (power.counters.kind == EnergyCounters::Kind::unavailable && !power.cpu && !power.gpu && !power.ane &&
        !power.dram && power.rails.empty()) {
        // No energy counters and no figure of any part: saying the chip
        // reports its GPU's power would be false, and a row of dashes says
        // nothing.
        model.body = Body::none;
        model.missing = missingPartText(MissingPart::chipPower, isRemote);
        return model;
    }
    // Must follow the test for no figures, because a reading without any part would also pass this
    // one. When the counters are unavailable but a CPU figure is there all the same, the parts are
    // shown as usual.
    if (power.counters.kind == EnergyCounters::Kind::unavailable && !power.cpu) {
        model.body = Body::gpuOnly;
        model.rows = {gpu};
        model.notice = Notice{
            QStringLiteral("info.circle"),
            QCoreApplication::translate("ChipPower", "This chip reports only the GPU's power to apps.",
                                        "Note under the GPU's power when the machine has no CPU energy counters")};
        return model;
    }
    model.rows = {
        {QCoreApplication::translate("ChipPower", "CPU", "Label of the CPU's power row"), formatWatts(power.cpu),
         Palette::cpuUser, std::nullopt},
        gpu,
    };
    // Only a machine with a Neural Engine power channel has its row: on the
    // others it could only ever read the dash.
    if (power.ane)
        model.rows.push_back(
            {QCoreApplication::translate("ChipPower", "Neural Engine", "Label of the Neural Engine's power row"),
             formatWatts(power.ane), ThemeColor{ColorName::pink}, std::nullopt});
    // The same for memory: many processors keep no energy counter of their
    // memory (none of AMD's, few laptops').
    if (power.dram)
        model.rows.push_back({QCoreApplication::translate("ChipPower", "Memory", "Label of the memory's power row"),
                              formatWatts(power.dram), ThemeColor{ColorName::pink}, QStringLiteral("DRAM")});
    // The sum takes in every rail of the map, while the tooltip lists those named in
    // otherRailsTooltip: a new rail has to be added there and in railLine, or the lines no longer
    // add up to the row. Fabric at 0.08 and display at 0.30 give a row of 0.38 W.
    if (!power.rails.empty()) {
        double sum = 0;
        for (const auto& [rail, watts] : power.rails) sum += watts;
        model.rows.push_back({QCoreApplication::translate("ChipPower", "Other",
                                                          "ChipPower.Other: label of the power of the rest of the "
                                                          "chip (memory controllers, fabric, display and media)"),
                              formatWatts(sum), ThemeColor{ColorName::gray}, otherRailsTooltip(power)});
    }
    return model;
}

} // namespace tavrick
