#pragma once

#include "MenuBar/MenuBarLayout.h"
#include "Readings/Sensors/SensorsReading.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

class History;
class Monitor;
struct SystemReading;

// The colour role of a part of a status segment; the status image turns it
// into a colour of the appearance (or the one colour of the monochrome form).
enum class Tone : std::uint8_t { blue, pink, green, yellow, red, primary, secondary };

// What one module's part of the status image holds. Built afresh on every
// reading; two segments are equal when every field is, so an image is only
// drawn again when something visible changed.
struct StatusSegment {
    // Small bars of the recent values of one or more series.
    struct Graph {
        // Each layer a series of values from 0 to 1, oldest first.
        std::vector<std::vector<double>> layers;
        // One tone per layer, in layer order.
        std::vector<Tone> tones;
        // The first layer grows up from a centre line and the others down
        // from it; otherwise the layers stack from the bottom.
        bool mirrored = false;
        bool operator==(const Graph&) const = default;
    };
    // One vertical level bar.
    struct Bar {
        double fraction = 0;
        Tone tone = Tone::blue;
        bool operator==(const Bar&) const = default;
    };
    // A battery pill with its charge written in it.
    struct Battery {
        double fraction = 0;
        // The charge in whole percent without the sign ("87").
        std::string text;
        bool charging = false;
        bool operator==(const Battery&) const = default;
    };

    // A symbol name of the bundled set, drawn first.
    std::optional<std::string> symbol;
    std::optional<Graph> graph;
    std::optional<Bar> bar;
    std::optional<Battery> battery;
    // A tiny caption over the value.
    std::optional<std::string> caption;
    // The value; the upper line when `bottom` is set.
    std::optional<std::string> top;
    std::optional<std::string> bottom;
    // With `bottom`: the larger of the two figures, which a tray item's
    // square shows alone, too small to hold both lines legibly.
    std::optional<std::string> larger;
    // The widest text the value column may need: measured, never drawn, so the
    // column keeps its width while the value changes. Empty without text.
    std::string widthTemplate;

    bool operator==(const StatusSegment&) const = default;
};

// How deep the small graphs reach: the last points of a series.
inline constexpr std::size_t statusGraphDepth = 13;

// The settings the segments and the image follow.
struct StatusSettings {
    // The temperature group the sensors segment shows.
    SensorGroup sensorGroup = SensorGroup::cpu;
    bool fahrenheit = false;
    bool monochrome = false;
    bool iconOnly = false;
    bool operator==(const StatusSettings&) const = default;
};

// The stored sensor group: one of the six raw names, `cpu` for anything else.
SensorGroup statusSensorGroup(const std::optional<std::string>& stored);

// The segment of one module in a style, from the last reading (none before
// the first) and the raw points of the history. Never fails: a missing part
// gives its dash texts, an empty bar, or its fallback.
StatusSegment statusSegment(Module module, SegmentStyle style, const std::optional<SystemReading>& reading,
                            const History& history, SensorGroup sensorGroup, bool fahrenheit);
StatusSegment statusSegment(Module module, SegmentStyle style, const Monitor& monitor, SensorGroup sensorGroup,
                            bool fahrenheit);

// The segment of one module in the bar, with what names it.
struct ModuleSegment {
    Module module = Module::cpu;
    // The module's raw name ("cpu"), steady across runs: an item's id.
    std::string name;
    // The module's title ("CPU"), its accessible name.
    std::string title;
    StatusSegment segment;
    bool operator==(const ModuleSegment&) const = default;
};

// The segments of the modules in the bar, in the layout's order (a module in
// the bar but not in the order is left out); a module without a style draws
// as a caption. An empty bar gives an empty list.
std::vector<ModuleSegment> statusSegments(const MenuBarLayout& layout, const std::optional<SystemReading>& reading,
                                          const History& history, SensorGroup sensorGroup, bool fahrenheit);
std::vector<ModuleSegment> statusSegments(const MenuBarLayout& layout, const Monitor& monitor,
                                          SensorGroup sensorGroup, bool fahrenheit);

} // namespace tavrick
