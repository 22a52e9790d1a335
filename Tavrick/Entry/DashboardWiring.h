#pragma once

#include "Entry/AppDelegate.h"
#include "Dashboard/DashboardPage.h"

#include <functional>
#include <memory>
#include <optional>

namespace tavrick {

class ApplicationServices;
class DashboardController;
class Monitor;
class SettingsStore;
class WeeklySummaryNotifier;

// The dashboard as the application reaches it: its controller behind the
// delegate's URL, command-line and reopen paths and the windows' relay, and
// the weekly summary that opens its This Week page.
struct DashboardWiring {
    std::unique_ptr<DashboardController> controller;
    std::unique_ptr<WeeklySummaryNotifier> weekly;

    DashboardWiring();
    DashboardWiring(DashboardWiring&&) noexcept;
    ~DashboardWiring();
};

// Fills the delegate's dashboard actions and the "dashboard" window relay;
// call before the delegate is made. `openSettings` and `quit` serve the
// window's Ctrl+, and Ctrl+Q.
DashboardWiring wireDashboard(Monitor& monitor, SettingsStore& settings, ApplicationServices& services,
                              AppDelegate::Actions& actions, std::function<void()> openSettings,
                              std::function<void()> quit);

} // namespace tavrick
