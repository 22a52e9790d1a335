#pragma once

#include "Components/Rows/SectionTitle.h"
#include "Components/Rows/StatRow.h"
#include "Readings/SystemReading.h"

#include <optional>
#include <vector>

namespace tavrick {

// The battery's health, capacity, cycles, temperature, voltage and energy
// mode; empty without a battery.
struct BatteryDetailsModel {
    static constexpr double rowSpacing = 2;

    bool isEmpty = true;
    SectionTitle title;
    // The rows above the "Health Over the Year" link, and those under it.
    std::vector<StatRow> healthRows;
    bool showsHealthLink = false;
    std::vector<StatRow> rows;

    static BatteryDetailsModel make(const std::optional<SystemReading>& reading, bool isRemote, bool fahrenheit);
};

} // namespace tavrick
