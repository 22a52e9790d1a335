#include "MenuBar/StatusSegment.h"

#include "App/Monitor/Monitor.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Labels/ValueLabels.h"
#include "History/History.h"
#include "Readings/QuantityBounds.h"
#include "Readings/SystemReading.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

class StatusTexts {
    Q_DECLARE_TR_FUNCTIONS(StatusTexts)
};

std::string text(const QString& value) {
    return value.toStdString();
}

// A temperature without its scale, where the bar is narrow: "52°".
QString shortDegreesText(const QString& number) {
    //: A temperature in the menu bar without its scale: "52°"; the dash when there is no reading
    return StatusTexts::tr("%1°").arg(number);
}

// Watts without a space, for narrow columns: "4.2W".
QString shortWattsText(const QString& number) {
    //: Watts in the menu bar, without a space: "4.2W"; the dash when there is no reading
    return StatusTexts::tr("%1W").arg(number);
}

// One decimal below 10 W, none from 10 W up, no grouping; the dash for
// power no machine draws.
QString formatMenuBarWatts(double watts) {
    if (!isSensible(Quantity::watts, watts)) return missingValueText();
    return formatPlainNumber(watts, watts < 10 ? 1 : 0);
}

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// The values of the last points of a series, oldest first.
std::vector<double> lastPoints(const History& history, const Metric& metric) {
    const std::vector<HistoryPoint> points = history[metric];
    const std::size_t first = points.size() > statusGraphDepth ? points.size() - statusGraphDepth : 0;
    std::vector<double> values;
    values.reserve(points.size() - first);
    for (std::size_t i = first; i < points.size(); ++i) values.push_back(finiteOr(points[i].value, 0));
    return values;
}

// The largest value, never below 1.
double scaleOf(std::initializer_list<const std::vector<double>*> sets) {
    double scale = 1;
    for (const auto* set : sets)
        for (double value : *set)
            if (std::isfinite(value)) scale = std::max(scale, value);
    return scale;
}

std::vector<double> divided(std::vector<double> values, double by) {
    for (double& value : values) value = finiteOr(value / by, 0);
    return values;
}

struct PercentInput {
    std::optional<double> value; // nothing when missing
    std::vector<std::vector<double>> layers;
    std::vector<Tone> tones;
    bool mirrored = false;
    Tone barTone = Tone::blue;
};

std::string symbolOf(Module module) {
    switch (module) {
    case Module::cpu: return "cpu";
    case Module::gpu: return "rectangle.3.group";
    case Module::memory: return "memorychip";
    case Module::disk: return "internaldrive";
    case Module::network: return "network";
    case Module::sensors: return "thermometer.medium";
    case Module::power: return "bolt.fill";
    }
    return {};
}

// The rule the four percentage modules share.
StatusSegment percentSegment(Module module, SegmentStyle style, PercentInput input) {
    // Formatting numbers is the costly part of a segment, redone every tick:
    // only the styles that show the texts have them made.
    const auto value = [&] { return text(input.value ? formatPercent(*input.value, 0) : missingValueText()); };
    const auto widthTemplate = [] { return text(formatPercent(1.0, 0)); };
    StatusSegment segment;
    switch (style) {
    case SegmentStyle::caption:
        segment.caption = moduleCaption(module);
        segment.top = value();
        segment.widthTemplate = widthTemplate();
        break;
    case SegmentStyle::symbol:
        segment.symbol = symbolOf(module);
        segment.top = value();
        segment.widthTemplate = widthTemplate();
        break;
    case SegmentStyle::graph:
        segment.graph = StatusSegment::Graph{std::move(input.layers), std::move(input.tones), input.mirrored};
        break;
    case SegmentStyle::bar:
        // A value that cannot be drawn draws as an empty bar, and keeps the
        // segment equal to itself from one tick to the next.
        segment.bar = StatusSegment::Bar{input.value ? finiteOr(*input.value, 0) : 0, input.barTone};
        break;
    case SegmentStyle::value:
        segment.top = value();
        segment.widthTemplate = widthTemplate();
        break;
    }
    return segment;
}

Tone pressureTone(const std::optional<SystemReading>& reading) {
    if (!reading || !reading->memory || !reading->memory->pressure) return Tone::blue;
    switch (*reading->memory->pressure) {
    case MemoryPressure::warning: return Tone::yellow;
    case MemoryPressure::critical: return Tone::red;
    case MemoryPressure::normal: break;
    }
    return Tone::blue;
}

// The startup volume, else the first; none without volumes.
const VolumeReading* chosenVolume(const std::optional<SystemReading>& reading) {
    if (!reading || !reading->volumes || reading->volumes->empty()) return nullptr;
    for (const auto& volume : *reading->volumes)
        if (volume.isRoot) return &volume;
    return &reading->volumes->front();
}

double usedShare(const VolumeReading& volume) {
    if (volume.total < 1) return 0;
    const double total = static_cast<double>(volume.total);
    const double used = std::max(0.0, total - static_cast<double>(volume.available));
    return used / total;
}

StatusSegment cpuSegment(SegmentStyle style, const std::optional<SystemReading>& reading, const History& history) {
    PercentInput input;
    if (reading && reading->cpu) input.value = reading->cpu->user + reading->cpu->system;
    input.layers = {lastPoints(history, Metric::cpuUser()), lastPoints(history, Metric::cpuSystem())};
    input.tones = {Tone::blue, Tone::pink};
    return percentSegment(Module::cpu, style, std::move(input));
}

StatusSegment gpuSegment(SegmentStyle style, const std::optional<SystemReading>& reading, const History& history) {
    PercentInput input;
    if (reading && reading->gpu) input.value = reading->gpu->utilization;
    input.layers = {lastPoints(history, Metric::gpu())};
    input.tones = {Tone::blue};
    return percentSegment(Module::gpu, style, std::move(input));
}

StatusSegment memorySegment(SegmentStyle style, const std::optional<SystemReading>& reading, const History& history) {
    PercentInput input;
    double total = 1;
    if (reading && reading->memory) {
        const MemoryReading& memory = *reading->memory;
        input.value = memory.total == 0 ? 0.0 : static_cast<double>(memory.used) / static_cast<double>(memory.total);
        total = std::max(1.0, static_cast<double>(memory.total));
    }
    input.layers = {divided(lastPoints(history, Metric::memoryUsed()), total)};
    input.tones = {pressureTone(reading)};
    input.barTone = pressureTone(reading);
    return percentSegment(Module::memory, style, std::move(input));
}

StatusSegment diskSegment(SegmentStyle style, const std::optional<SystemReading>& reading, const History& history) {
    PercentInput input;
    if (const VolumeReading* volume = chosenVolume(reading)) input.value = usedShare(*volume);
    const std::vector<double> read = lastPoints(history, Metric::diskRead());
    const std::vector<double> written = lastPoints(history, Metric::diskWrite());
    const double scale = scaleOf({&read, &written});
    input.layers = {divided(read, scale), divided(written, scale)};
    input.tones = {Tone::pink, Tone::blue};
    input.mirrored = true;
    return percentSegment(Module::disk, style, std::move(input));
}

StatusSegment networkSegment(SegmentStyle style, const std::optional<SystemReading>& reading, const History& history) {
    std::optional<double> sent;
    std::optional<double> received;
    if (reading && reading->network) {
        sent = reading->network->sentPerSecond();
        received = reading->network->receivedPerSecond();
    }
    StatusSegment segment;
    switch (style) {
    case SegmentStyle::graph:
    case SegmentStyle::bar: {
        // The network has no level: its bar is the graph.
        const std::vector<double> out = lastPoints(history, Metric::networkOut());
        const std::vector<double> in = lastPoints(history, Metric::networkIn());
        // The scale covers every value shown: pairing the two series from
        // their oldest points would leave the newest values of the longer
        // one outside it, drawn as flat full-height bars.
        const double scale = scaleOf({&out, &in});
        segment.graph = StatusSegment::Graph{{divided(out, scale), divided(in, scale)}, {Tone::pink, Tone::blue}, true};
        break;
    }
    case SegmentStyle::symbol:
        segment.symbol = symbolOf(Module::network);
        [[fallthrough]];
    case SegmentStyle::caption:
    case SegmentStyle::value:
        // The rates' texts are made only for the styles that show them (the graph has none).
        //: The upload rate in the menu bar, over the download rate: "↑ 12 KB/s"
        segment.top = text(StatusTexts::tr("↑ %1").arg(formatRate(sent)));
        //: The download rate in the menu bar, under the upload rate: "↓ 1.2 MB/s"
        segment.bottom = text(StatusTexts::tr("↓ %1").arg(formatRate(received)));
        segment.widthTemplate = text(StatusTexts::tr("↓ %1").arg(formatRate(888000.0)));
        // Downloads win a tie: the usual direction of a busy link.
        segment.larger = sent.value_or(0) > received.value_or(0) ? segment.top : segment.bottom;
        break;
    }
    return segment;
}

StatusSegment sensorsSegment(SegmentStyle style, const std::optional<SystemReading>& reading, SensorGroup sensorGroup,
                             bool fahrenheit) {
    std::optional<SensorGroupReading> group;
    if (reading && reading->sensors) {
        group = reading->sensors->group(sensorGroup);
        if (!group && !reading->sensors->groups.empty()) group = reading->sensors->groups.front();
    }
    std::optional<double> maximum;
    if (group && std::isfinite(group->maximum)) maximum = group->maximum;
    const QString value =
        maximum ? formatTemperature(*maximum, fahrenheit, true) : shortDegreesText(missingValueText());
    const std::string widthTemplate = text(shortDegreesText(QStringLiteral("188")));

    StatusSegment segment;
    switch (style) {
    case SegmentStyle::caption:
        segment.caption = group ? text(sensorGroupAbbreviation(group->group)) : moduleCaption(Module::sensors);
        segment.top = text(value);
        segment.widthTemplate = widthTemplate;
        break;
    case SegmentStyle::symbol:
        segment.symbol = symbolOf(Module::sensors);
        segment.top = text(value);
        segment.widthTemplate = widthTemplate;
        break;
    case SegmentStyle::bar:
        // The colour follows the Celsius value, whatever the display unit.
        segment.bar = maximum ? StatusSegment::Bar{*maximum / 105, *maximum >= 85 ? Tone::red : Tone::blue}
                              : StatusSegment::Bar{0, Tone::blue};
        break;
    case SegmentStyle::graph:
    case SegmentStyle::value:
        // There is no temperature graph.
        segment.top = text(value);
        segment.widthTemplate = widthTemplate;
        break;
    }
    return segment;
}

std::optional<double> powerWatts(const std::optional<SystemReading>& reading) {
    if (!reading) return std::nullopt;
    auto finite = [](std::optional<double> value) { return value && std::isfinite(*value) ? value : std::nullopt; };
    if (reading->power)
        if (auto system = finite(reading->power->system)) return system;
    if (reading->battery) {
        if (auto input = finite(reading->battery->adapterInputWatts)) return input;
        if (auto watts = finite(reading->battery->watts)) return std::abs(*watts);
    }
    return std::nullopt;
}

StatusSegment powerSegment(SegmentStyle style, const std::optional<SystemReading>& reading, const History& history) {
    const std::optional<double> watts = powerWatts(reading);
    const QString value = shortWattsText(watts ? formatMenuBarWatts(*watts) : missingValueText());
    const std::string widthTemplate = text(shortWattsText(formatPlainNumber(88.8, 1)));

    StatusSegment segment;
    switch (style) {
    case SegmentStyle::caption:
        segment.caption = moduleCaption(Module::power);
        segment.top = text(value);
        segment.widthTemplate = widthTemplate;
        break;
    case SegmentStyle::symbol:
        segment.symbol = symbolOf(Module::power);
        segment.top = text(value);
        segment.widthTemplate = widthTemplate;
        break;
    case SegmentStyle::graph: {
        const std::vector<double> points = lastPoints(history, Metric::systemPower());
        segment.graph = StatusSegment::Graph{{divided(points, scaleOf({&points}))}, {Tone::yellow}, false};
        break;
    }
    case SegmentStyle::bar:
        if (reading && reading->battery) {
            const BatteryReading& battery = *reading->battery;
            // A charge that cannot be read, or past what a charge can be,
            // shows the dash and an empty pill.
            const std::optional<double> charge = sensibleShare(battery.charge);
            segment.battery = StatusSegment::Battery{
                charge.value_or(0), text(charge ? formatNumber(*charge * 100, 0) : missingValueText()),
                battery.isCharging};
            break;
        }
        // Without a battery the bar shows the watts.
        [[fallthrough]];
    case SegmentStyle::value:
        segment.top = text(value);
        segment.widthTemplate = widthTemplate;
        break;
    }
    return segment;
}

} // namespace

SensorGroup statusSensorGroup(const std::optional<std::string>& stored) {
    if (!stored) return SensorGroup::cpu;
    return sensorGroupFromRaw(*stored).value_or(SensorGroup::cpu);
}

StatusSegment statusSegment(Module module, SegmentStyle style, const std::optional<SystemReading>& reading,
                            const History& history, SensorGroup sensorGroup, bool fahrenheit) {
    switch (module) {
    case Module::cpu: return cpuSegment(style, reading, history);
    case Module::gpu: return gpuSegment(style, reading, history);
    case Module::memory: return memorySegment(style, reading, history);
    case Module::disk: return diskSegment(style, reading, history);
    case Module::network: return networkSegment(style, reading, history);
    case Module::sensors: return sensorsSegment(style, reading, sensorGroup, fahrenheit);
    case Module::power: return powerSegment(style, reading, history);
    }
    return {};
}

StatusSegment statusSegment(Module module, SegmentStyle style, const Monitor& monitor, SensorGroup sensorGroup,
                            bool fahrenheit) {
    return statusSegment(module, style, monitor.reading(), monitor.history(), sensorGroup, fahrenheit);
}

std::vector<ModuleSegment> statusSegments(const MenuBarLayout& layout, const std::optional<SystemReading>& reading,
                                          const History& history, SensorGroup sensorGroup, bool fahrenheit) {
    std::vector<ModuleSegment> segments;
    for (Module module : layout.barModules()) {
        segments.push_back(ModuleSegment{
            module, std::string(rawValue(module)), moduleTitle(module),
            statusSegment(module, layout.style(module), reading, history, sensorGroup, fahrenheit)});
    }
    return segments;
}

std::vector<ModuleSegment> statusSegments(const MenuBarLayout& layout, const Monitor& monitor,
                                          SensorGroup sensorGroup, bool fahrenheit) {
    return statusSegments(layout, monitor.reading(), monitor.history(), sensorGroup, fahrenheit);
}

} // namespace tavrick
