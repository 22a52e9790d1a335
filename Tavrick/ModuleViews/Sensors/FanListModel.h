#pragma once

#include "Components/Rows/SectionTitle.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <optional>
#include <vector>

namespace tavrick {

// The fans' speeds: a row per fan with where its speed lies in its range.
// Empty without fans.
struct FanListModel {
    static constexpr double spacing = 4;
    static constexpr double barWidth = 60;
    static constexpr double barHeight = 4;
    static constexpr double speedWidth = 70;

    struct Row {
        std::int64_t id = 0;
        QString label;
        // Only when the fan's minimum lies below its maximum; 0 to 1.
        std::optional<double> fraction;
        QString speed;
        QString toolTip;
        bool operator==(const Row&) const = default;
    };

    bool isEmpty = true;
    SectionTitle title;
    std::vector<Row> rows;

    static FanListModel make(const std::optional<SystemReading>& reading);
};

// Where a speed lies between the fan's limits, clamped to 0…1; nothing
// without both limits, with a minimum not below the maximum, or for values
// that are not finite.
std::optional<double> fanBarFraction(const FanReading& fan);

} // namespace tavrick
