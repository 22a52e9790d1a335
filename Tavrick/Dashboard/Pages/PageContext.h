#pragma once

#include "Components/Charts/HistoryChart.h"

#include <functional>
#include <optional>

namespace tavrick {

class DashboardModel;
class Monitor;
class SettingsStore;

// What the window hands every page: the shared model, the monitor of the
// machine shown, whether that is a watched machine, the chart zoom when
// the machine shown can look back, and what opens the settings window.
struct PageContext {
    DashboardModel* model = nullptr;
    Monitor* monitor = nullptr;
    const SettingsStore* settings = nullptr;
    bool isRemote = false;
    std::optional<ChartZoom> zoom;
    std::function<void()> openSettings;
};

} // namespace tavrick
