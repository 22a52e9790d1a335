#pragma once

#include "Components/Charts/HistoryChart.h"

#include <functional>
#include <optional>
#include <string>

namespace tavrick {

class DashboardModel;
class Monitor;
class SettingsStore;

// What the window hands every page: the shared model, the monitor of the
// machine shown, whether that is a watched machine, the chart zoom that
// turns a span dragged over a chart into a custom range, and what opens the
// settings window.
struct PageContext {
    DashboardModel* model = nullptr;
    Monitor* monitor = nullptr;
    const SettingsStore* settings = nullptr;
    bool isRemote = false;
    std::optional<ChartZoom> zoom;

    // The zoom the charts take now: none while the machine shown cannot look
    // back (a watched machine before its hello, or one that keeps a day). It
    // turns with the model's canLookBackChanged.
    std::optional<ChartZoom> chartZoom() const;

    // The shown machine's own name (this one's pretty host name, a watched
    // one's name), for what its facts do not name.
    std::function<std::string()> machineName;
    // The settings window, where "Turn On…" of the connection checks leads.
    std::function<void()> openSettings;
};

} // namespace tavrick
