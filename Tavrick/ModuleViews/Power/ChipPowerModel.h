#pragma once

#include "Components/Rows/Notice.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Rows/StatRow.h"
#include "Readings/Power/PowerReading.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <optional>
#include <vector>

namespace tavrick {

// The power the chip draws now, by part, with the whole chip's in the title.
struct ChipPowerModel {
    static constexpr double rowSpacing = 2;

    // What stands under the title: the parts, the GPU alone with the notice
    // of frozen counters, the GPU alone with the note that the chip reports
    // no more, or the sentence that the chip reports none of its parts (a
    // machine whose power part holds the system's power alone).
    enum class Body { parts, frozen, gpuOnly, none };

    bool isEmpty = true;
    SectionTitle title;
    Body body = Body::parts;
    std::vector<StatRow> rows;
    // Only for `gpuOnly`.
    std::optional<Notice> notice;
    // Only for `none`.
    std::optional<QString> missing;

    // `isRemote` speaks of a watched machine in the sentence of `none`.
    static ChipPowerModel make(const std::optional<SystemReading>& reading, bool isRemote = false);
};

// One line of the "Other" row's help: "Fabric: 0.08 W".
QString railLine(PowerRail rail, double watts);
// The lines of every rail the reading has, in rail order.
QString otherRailsTooltip(const PowerReading& power);

} // namespace tavrick
