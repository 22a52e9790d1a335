#pragma once

#include <optional>

class QWidget;

namespace tavrick {

// What the charts under a widget know of the machine they show: its logical
// cores, by which an app's CPU time (in cores) becomes a share of the whole
// machine in the inspector. Told once to a page or a panel and read by every
// chart inside it, whoever made the chart, as the inspector overlay is.
namespace ChartMachine {

// Tells the charts under `holder` the machine's logical cores; nothing (or a
// count below 1) while the machine has not told them, which counts as one.
void setLogicalCores(QWidget* holder, std::optional<long long> cores);
// The cores the nearest widget at or above `chart` was told, at least 1;
// nothing when none was.
std::optional<long long> logicalCores(const QWidget* chart);

} // namespace ChartMachine

} // namespace tavrick
