#pragma once

#include "App/Services/MonitorServices.h"
#include "Support/FileSystemRoot.h"

#include <QString>

#include <memory>

namespace tavrick {

class AlertWatcher;
class AppLaunchWatcher;
class ConnectionModel;
class DesktopNotifications;
class EventRecorder;
class FanBoostModel;
class GeoModel;
class HelperClient;
class HostNames;
class MenuBarConfiguration;
class Monitor;
class NetworkWatcher;
class NotificationPoster;
class PowerProfileWatcher;
class RemoteSharingService;
class SettingsStore;
class SleepHistory;
class SleepWatcher;
class ThermalStateWatcher;
class TimeZoneWatcher;
class TrafficMonitor;
class WatchedMacs;
class WidgetPublisher;

// The long-lived services of the run, made once and plugged into the live
// monitor. A new service is one member here and one line in
// monitorServices() (and in start() when it runs on its own).
class ApplicationServices {
public:
    ApplicationServices(SettingsStore& settings, const MenuBarConfiguration& configuration, FileSystemRoot root);
    ~ApplicationServices();

    // The services the live monitor calls during a tick.
    MonitorServices monitorServices() const;
    // Starts what runs beside the monitor, once it has started; events of
    // the services go to `monitor`.
    void start(Monitor& monitor);
    // At quit, before the history is saved.
    void recordQuit();
    // At quit, and in any case before the monitor given to start() goes:
    // the sharing server stops and its history answers end, a speed test's
    // tool is ended, and nothing of the services reaches the monitor any more.
    void shutdown();

    HelperClient& helper() const;
    FanBoostModel& fanBoost() const { return *fanBoost_; }
    NotificationPoster& notifications() const { return *notifications_; }
    DesktopNotifications& desktopNotifications() const { return *desktop_; }
    HostNames& hostNames() const { return *hostNames_; }
    ConnectionModel& connections() const { return *connections_; }
    GeoModel& geolocation() const { return *geo_; }
    TrafficMonitor& traffic() const { return *traffic_; }
    RemoteSharingService& sharing() const { return *sharing_; }
    WatchedMacs& watchedMacs() const { return *watched_; }
    // The sleeps of the last two days, for the views that show them.
    SleepHistory& sleeps() const { return *sleeps_; }
    // The system's time zone, followed while the program runs.
    TimeZoneWatcher& timeZones() const { return *timeZones_; }
    // The desktop's power profile, followed while the program runs.
    PowerProfileWatcher& powerProfile() const { return *powerProfile_; }

private:
    SettingsStore& settings_;
    const MenuBarConfiguration& configuration_;
    // The monitor the services' events go to, from start() to shutdown().
    Monitor* monitor_ = nullptr;
    std::shared_ptr<HelperClient> helper_;
    std::shared_ptr<FanBoostModel> fanBoost_;
    std::unique_ptr<DesktopNotifications> desktop_;
    std::unique_ptr<NotificationPoster> notifications_;
    std::shared_ptr<AlertWatcher> alerts_;
    std::unique_ptr<SleepWatcher> wakes_;
    std::unique_ptr<SleepHistory> sleeps_;
    std::unique_ptr<AppLaunchWatcher> apps_;
    std::unique_ptr<ThermalStateWatcher> thermal_;
    std::shared_ptr<EventRecorder> events_;
    std::shared_ptr<WidgetPublisher> widgets_;
    std::shared_ptr<HostNames> hostNames_;
    std::unique_ptr<ConnectionModel> connections_;
    std::unique_ptr<NetworkWatcher> network_;
    std::unique_ptr<GeoModel> geo_;
    std::unique_ptr<TrafficMonitor> traffic_;
    std::shared_ptr<RemoteSharingService> sharing_;
    std::unique_ptr<WatchedMacs> watched_;
    std::unique_ptr<TimeZoneWatcher> timeZones_;
    std::unique_ptr<PowerProfileWatcher> powerProfile_;
};

} // namespace tavrick
