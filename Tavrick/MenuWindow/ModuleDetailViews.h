#pragma once

#include "MenuWindow/ModuleDetails.h"

#include <functional>

namespace tavrick {

class ConnectionModel;
class FanBoostModel;
class HelperClient;
class SettingsStore;
class SleepHistory;
class TrafficMonitor;

// What the module views of the details read beside the live monitor; any
// of them may be missing (a view then shows what it can without it).
struct ModuleDetailServices {
    SettingsStore* settings = nullptr;
    TrafficMonitor* traffic = nullptr;
    ConnectionModel* connections = nullptr;
    HelperClient* helper = nullptr;
    FanBoostModel* fanBoost = nullptr;
    SleepHistory* sleeps = nullptr;
    std::function<void()> openSettings;
    // The battery's "Health Over the Year": the dashboard's Power page over
    // the last twelve months.
    std::function<void()> openHealthOverYear;
};

// The details the detail panel shows: the module views of each module's
// cards, made again only when the list of cards changes.
ModuleDetailsFactory moduleDetailViews(ModuleDetailServices services);

} // namespace tavrick
