/*
 * Turns a reading into sections of ready-made texts and computes how a grid of them fits a width.
 * The make function sorts the sensors by group and key, then opens a section wherever the group
 * changes. The column count feeds the height, and the widget that draws the grid uses the same
 * column count.
 */
#include "ModuleViews/Sensors/AllSensorsModel.h"

#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Labels/ValueLabels.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TemperatureColor.h"
#include "Components/Style/TextPainting.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// The order of the enumerators is the order of the sections on screen.
int groupRank(SensorGroup group) { return static_cast<int>(group); }

} // namespace

AllSensorsModel AllSensorsModel::make(const std::optional<SystemReading>& reading, bool fahrenheit) {
    AllSensorsModel model;
    model.label =
        QCoreApplication::translate("AllSensors", "All Sensors", "Label of the list of every temperature sensor");
    // The label is already set, so the button keeps its text even without sensors, while the empty
    // sections give a height of 0.
    if (!reading || !reading->sensors) return model;
    std::vector<const TemperatureSensor*> sensors;
    sensors.reserve(reading->sensors->sensors.size());
    for (const TemperatureSensor& sensor : reading->sensors->sensors) sensors.push_back(&sensor);
    // Sorts pointers rather than the readings themselves. Sensors with the same group and key keep
    // the order of the reading.
    std::stable_sort(sensors.begin(), sensors.end(), [](const TemperatureSensor* a, const TemperatureSensor* b) {
        if (a->group != b->group) return groupRank(a->group) < groupRank(b->group);
        return a->key < b->key;
    });
    for (const TemperatureSensor* sensor : sensors) {
        // Relies on the sort above: unsorted input would open several sections for one group.
        if (model.sections.empty() || model.sections.back().group != sensor->group)
            model.sections.push_back({sensor->group, sensorGroupName(sensor->group), {}});
        Cell cell;
        cell.key = outsideText(sensor->key, 40);
        const QString label = sensor->label ? outsideText(*sensor->label, 120) : QString();
        // A label that is absent or comes out empty gives way to the key.
        cell.name = label.isEmpty() ? cell.key : label;
        cell.value = formatTemperature(sensor->celsius, fahrenheit, true);
        cell.color = temperatureColor(sensor->celsius);
        cell.toolTip =
            QCoreApplication::translate("AllSensors", "%1: %2", "Tooltip of a sensor: its key, then its group")
                .arg(cell.key, sensorGroupName(sensor->group));
        if (!label.isEmpty() && label != cell.key) cell.toolTip += QLatin1Char('\n') + label;
        model.sections.back().cells.push_back(std::move(cell));
    }
    return model;
}

// One spacing is added to the width because n columns have only n - 1 gaps: 308 gives (308 + 8) /
// 158 = 2, while 307 stays at 1. Infinite and NaN widths are caught first, as converting them to
// int is undefined.
int AllSensorsModel::columns(double width) {
    if (!std::isfinite(width) || width <= minimumColumn) return 1;
    return std::max(1, static_cast<int>((width + columnSpacing) / (minimumColumn + columnSpacing)));
}

double AllSensorsModel::height(double width) const {
    if (sections.empty()) return 0;
    const int perRow = columns(width);
    const double line = std::ceil(lineHeight(Fonts::caption()));
    const double titleHeight = SectionTitle{QStringLiteral("X"), std::nullopt}.sizeHint().height();
    double height = topSpace;
    for (const Section& section : sections) {
        const auto rows = (static_cast<long long>(section.cells.size()) + perRow - 1) / perRow;
        // Each row brings its spacing, the last one too, which sets the next title apart.
        height += titleHeight + rowSpacing + static_cast<double>(rows) * (line + rowSpacing);
    }
    return std::ceil(height);
}

} // namespace tavrick
