#pragma once

class QWidget;

namespace tavrick {

class ConnectionModel;
class FanBoostModel;
class GeoModel;
class HelperClient;
class HostNames;
class SettingsStore;
class SleepHistory;
class TrafficMonitor;

// The application-wide models some cards of the live pages act on: this
// machine's traffic, connection checks, fan boost, helper and sleeps, and
// what places its connections on the map. The
// application sets them once at start; a card whose model is missing is
// left out (as on a watched machine's page).
struct LivePageServices {
    SettingsStore* settings = nullptr;
    TrafficMonitor* traffic = nullptr;
    ConnectionModel* connections = nullptr;
    FanBoostModel* fanBoost = nullptr;
    HelperClient* helper = nullptr;
    SleepHistory* sleep = nullptr;
    HostNames* hostNames = nullptr;
    GeoModel* geo = nullptr;

    static const LivePageServices& shared();
    static void setShared(const LivePageServices& services);
};

} // namespace tavrick
