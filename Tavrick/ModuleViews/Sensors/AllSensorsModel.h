#pragma once

#include "Style/ThemeColor.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <vector>

namespace tavrick {

// Every temperature sensor of the reading in a grid, by group in the fixed
// group order, then by key; each cell the sensor's name (the chip's label,
// else its key) and its temperature.
struct AllSensorsModel {
    static constexpr double minimumColumn = 150;
    static constexpr double columnSpacing = 8;
    static constexpr double rowSpacing = 3;
    static constexpr double topSpace = 4;

    struct Cell {
        QString key;
        QString name;
        QString value;
        ThemeColor color;
        QString toolTip;
        bool operator==(const Cell&) const = default;
    };
    struct Section {
        SensorGroup group = SensorGroup::other;
        QString title;
        std::vector<Cell> cells;
    };

    QString label;
    std::vector<Section> sections;

    static AllSensorsModel make(const std::optional<SystemReading>& reading, bool fahrenheit);

    // The columns that fit a width (at least one), and the grid's height there.
    static int columns(double width);
    double height(double width) const;
};

} // namespace tavrick
