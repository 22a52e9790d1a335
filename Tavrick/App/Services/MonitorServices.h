#pragma once

#include "App/Services/AlertService.h"
#include "App/Services/EventRecorderService.h"
#include "App/Services/FanBoostService.h"
#include "App/Services/HelperService.h"
#include "App/Services/SharingService.h"
#include "App/Services/WidgetService.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

class SleepWatcher;

// The services the live monitor calls during a tick, each behind a small
// interface whose default does nothing. A component plugs its service in by
// replacing one member before the monitor starts (Monitor::setServices);
// the loop itself never changes.
struct MonitorServices {
    std::shared_ptr<HelperService> helper = std::make_shared<HelperService>();
    std::shared_ptr<FanBoostService> fanBoost = std::make_shared<FanBoostService>();
    std::shared_ptr<AlertService> alerts = std::make_shared<AlertService>();
    std::shared_ptr<SharingService> sharing = std::make_shared<SharingService>();
    // Null means ProcessEventRecorder for this process.
    std::shared_ptr<EventRecorderService> events;
    std::shared_ptr<WidgetService> widgets = std::make_shared<WidgetService>();
    // The machine's sleep, watched once for the whole application (it holds
    // the one sleep delay lock): the live monitor saves its history when the
    // machine is about to sleep. Null: sleep is not watched and no lock is
    // taken. Not owned; outlives the monitor.
    SleepWatcher* wakes = nullptr;

    // The host name of an internet address for the minute's connection
    // flows, or none (the host-name cache answers later).
    std::function<std::optional<std::string>(const std::string& address)> hostName = [](const std::string&) {
        return std::optional<std::string>();
    };
    // The modules shown in the menu bar, in their order, by raw value
    // ("cpu", "gpu", "memory", "disk", "network", "sensors", "power").
    // Until the menu-bar layout is read, the default layout's bar.
    std::function<std::vector<std::string>()> barModules = [] {
        return std::vector<std::string>{"cpu", "memory", "network", "power"};
    };
};

} // namespace tavrick
