/*
 * Makes small readings and histories for the status tests, and prints a StatusSegment in full when
 * a comparison fails. PrintTo stands in the tavrick namespace, beside the segment's own type,
 * because GoogleTest finds it through the argument's namespace. The builders sit one level down in
 * test and leave whatever they don't set at its default.
 */
#pragma once

#include "History/History.h"
#include "MenuBar/StatusSegment.h"
#include "Readings/SystemReading.h"

#include <ostream>
#include <string>
#include <vector>

namespace tavrick {

// Readable failures: a segment printed field by field.
inline void PrintTo(const StatusSegment& segment, std::ostream* out) {
    // A missing text prints as a bare dash and a present one in quotes, so an empty string can be
    // told from none.
    auto text = [](const std::optional<std::string>& value) { return value ? '"' + *value + '"' : std::string("-"); };
    *out << "{symbol " << text(segment.symbol) << ", caption " << text(segment.caption) << ", top "
         << text(segment.top) << ", bottom " << text(segment.bottom) << ", template \"" << segment.widthTemplate
         << '"';
    if (segment.graph) {
        *out << ", graph" << (segment.graph->mirrored ? " mirrored" : "") << " [";
        // A layer without a matching tone prints tone -1, so a faulty graph can be printed without
        // reading past the end of the tones.
        for (std::size_t l = 0; l < segment.graph->layers.size(); ++l) {
            *out << (l ? " | " : "") << "tone "
                 << (l < segment.graph->tones.size() ? static_cast<int>(segment.graph->tones[l]) : -1) << ":";
            for (double v : segment.graph->layers[l]) *out << ' ' << v;
        }
        *out << ']';
    }
    if (segment.bar) *out << ", bar " << segment.bar->fraction << " tone " << static_cast<int>(segment.bar->tone);
    if (segment.battery)
        *out << ", battery " << segment.battery->fraction << " \"" << segment.battery->text << '"'
             << (segment.battery->charging ? " charging" : "");
    *out << '}';
}

namespace test {

inline Date at(double seconds) {
    return Date{800000000 + seconds};
}

// Appends values to a raw series, one a second.
inline void appendSeries(History& history, const Metric& metric, const std::vector<double>& values) {
    // Starts again at 0 with each call, so adding twice to one metric repeats times. Tests that do
    // so count on the order of appending.
    double second = 0;
    for (double value : values) history.append(metric, value, at(second++), false);
}

inline InterfaceReading physicalInterface(double receivedPerSecond, double sentPerSecond) {
    InterfaceReading interface;
    interface.id = "eth0";
    interface.kind = InterfaceKind::physical;
    interface.isLinked = true;
    interface.isPrimary = true;
    interface.receivedPerSecond = receivedPerSecond;
    interface.sentPerSecond = sentPerSecond;
    return interface;
}

inline VolumeReading volume(std::string name, std::int64_t total, std::int64_t available, bool isRoot) {
    VolumeReading volume;
    volume.name = std::move(name);
    volume.total = total;
    volume.available = available;
    // Equal to available, so there is no purgeable share between the two.
    volume.free = available;
    volume.isRoot = isRoot;
    return volume;
}

inline SensorGroupReading sensorGroup(SensorGroup group, double maximum) {
    SensorGroupReading reading;
    reading.group = group;
    reading.maximum = maximum;
    // One number fills both, so a test need not care which of them is shown.
    reading.average = maximum;
    reading.sensors = 1;
    return reading;
}

} // namespace test
} // namespace tavrick
