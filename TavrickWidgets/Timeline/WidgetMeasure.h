#pragma once

#include "History/Culprits/Culprit.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace tavrick::widgets {

// What the Busiest Apps widget ranks its apps by. The order differs from
// CulpritKind's (network and disk are swapped): map by name, never by position.
enum class WidgetMeasure { cpu, memory, energy, network, disk };

inline constexpr std::array<WidgetMeasure, 5> allMeasures = {
    WidgetMeasure::cpu, WidgetMeasure::memory, WidgetMeasure::energy, WidgetMeasure::network, WidgetMeasure::disk};

// "cpu", "memory", "energy", "network", "disk".
std::string_view rawValue(WidgetMeasure measure);
// Exactly one of the raw values, else none.
std::optional<WidgetMeasure> measureFromRaw(std::string_view raw);
// "CPU", "Memory", "Energy", "Network", "Disk".
QString title(WidgetMeasure measure);
// The ranking the measure shows.
CulpritKind culpritKind(WidgetMeasure measure);
// The span the busiest apps' totals cover: the last hour.
inline constexpr double busiestSeconds = 3600;
// One app's value for the measure, in the unit the application stores: a
// total over the last hour past what a machine reaches in an hour is the
// dash.
QString valueText(WidgetMeasure measure, double value);

} // namespace tavrick::widgets
