/*
 * Builds the application's long-lived services, wires them to one another and lends them to the
 * monitor. The constructor makes them without a D-Bus connection and attaches the session and
 * system buses when those answer. monitorServices() bundles what a Monitor needs, start() then
 * ties the services to that monitor and sets them going, and shutdown() cuts the tie, which has to
 * happen before the monitor is destroyed.
 */
#include "Entry/ApplicationServices.h"

#include "App/Alerts/AlertWatcher.h"
#include "App/Events/AppLaunchWatcher.h"
#include "App/Events/EventRecorder.h"
#include "App/Events/ThermalStateWatcher.h"
#include "App/Monitor/Monitor.h"
#include "App/Notifications/DesktopNotifications.h"
#include "App/Notifications/NotificationPoster.h"
#include "App/Sleep/SleepHistory.h"
#include "App/System/PowerProfileWatcher.h"
#include "App/System/SleepWatcher.h"
#include "App/Widgets/WidgetPublisher.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "History/TimeZoneWatcher.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "Models/Network/ConnectionModel.h"
#include "Models/Network/GeoModel.h"
#include "Models/Network/HostNames.h"
#include "Models/Network/NetworkWatcher.h"
#include "Models/Network/TrafficMonitor.h"
#include "Models/Remote/RemoteNotices.h"
#include "Models/Remote/RemoteSharingService.h"
#include "Models/Remote/KeyringWatch.h"
#include "Models/Remote/SecretServiceKeychain.h"
#include "Models/Remote/WatchedMacs.h"
#include "Models/FanBoostModel.h"
#include "Models/HelperClient.h"
#include "Support/Buses.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <unistd.h>

namespace tavrick {

namespace {
// Every service starts without a bus and is given its bus once it answers
// (Buses): opening one waits for it, and the windows never do.
QDBusConnection noBus() { return QDBusConnection(QString()); }
} // namespace

// Several initializers use earlier members: fanBoost_ dereferences helper_, notifications_ takes
// desktop_'s pointer and alerts_ takes notifications_'s. C++ initializes members in the order the
// class declares them, not in the order written here, so the declarations must keep this order
// too.
ApplicationServices::ApplicationServices(SettingsStore& settings, const MenuBarConfiguration& configuration,
                                         FileSystemRoot root)
    : settings_(settings), configuration_(configuration),
      // The one client lives as long as the application object: not ours to free.
      helper_(&HelperClient::shared(), [](HelperClient*) {}),
      fanBoost_(std::make_shared<FanBoostModel>(settings_, *helper_)),
      desktop_(std::make_unique<DesktopNotifications>(noBus())),
      notifications_(std::make_unique<NotificationPoster>(settings_, desktop_.get())),
      alerts_(std::make_shared<AlertWatcher>(settings_, [poster = notifications_.get()](const AlertPost& post) {
          // The poster is captured as a plain pointer, so notifications_ must outlive every alert
          // posted, including those from a holder that got alerts_ through monitorServices().
          poster->post(post);
      })),
      wakes_(std::make_unique<SleepWatcher>(noBus())),
      apps_(std::make_unique<AppLaunchWatcher>(noBus(), AppLaunchWatcher::Options{{}, {}, root})),
      thermal_(std::make_unique<ThermalStateWatcher>(root)) {
    SleepHistory::Environment sleeps;
    sleeps.wakes = wakes_.get();
    sleeps_ = std::make_unique<SleepHistory>(std::move(sleeps));

    // The recorder borrows the settings and the three watchers as plain pointers, so they are made
    // before it and must stay alive while it uses them.
    EventRecorder::Environment events;
    events.settings = &settings_;
    events.ownPID = static_cast<std::int32_t>(::getpid());
    events.wakes = wakes_.get();
    events.apps = apps_.get();
    events.thermal = thermal_.get();
    events.version = QCoreApplication::applicationVersion().toStdString();
    events_ = std::make_shared<EventRecorder>(std::move(events));

    WidgetPublisher::Environment widgets;
    widgets.settings = &settings_;
    // The watched machines' card shows each one as its link last knew it.
    widgets.watched = [this] {
        std::vector<WidgetPublisher::WatchedMac> macs;
        // The function is handed over before watched_ is made at the end of the constructor; until
        // then the list is empty.
        if (!watched_) return macs;
        for (const auto& link : watched_->watched())
            macs.push_back({link->id(), link->name(),
                            link->status().kind == WatchedMacLink::Status::Kind::connected,
                            link->monitor().reading(), link->lastHeard()});
        return macs;
    };
    widgets_ = std::make_shared<WidgetPublisher>(std::move(widgets));

    // The setting is read through a function at the time of asking, not copied once here, so a
    // later change counts. Unset, it is taken as on.
    hostNames_ = std::make_shared<HostNames>(
        [&settings = settings_] { return settings.boolean(SettingsKeys::reverseDNS, true); });

    ConnectionModel::Environment connections;
    connections.settings = &settings_;
    // Takes the recorder's plain pointer by value, so events_ has to exist by this point.
    connections.recordSpeedTest = [events = events_.get()](const SpeedTest& test) { events->recordSpeedTest(test); };
    connections_ = std::make_unique<ConnectionModel>(std::move(connections));
    geo_ = std::make_unique<GeoModel>(GeoModel::Environment{});
    TrafficMonitor::Environment traffic;
    traffic.root = root;
    traffic_ = std::make_unique<TrafficMonitor>(std::move(traffic));

    // Pairing codes live in the Secret Service.
    const auto keychain = std::make_shared<SecretServiceKeychain>();
    // Sharing and the watched machines get the same keychain object, held by shared pointer, so
    // neither depends on the other for its lifetime.
    RemoteSharingService::Environment sharing;
    sharing.settings = &settings_;
    sharing.keychain = keychain;
    sharing.version = QCoreApplication::applicationVersion().toStdString();
    sharing_ = std::make_shared<RemoteSharingService>(std::move(sharing));

    WatchedMacs::Environment watched;
    watched.settings = &settings_;
    watched.keychain = keychain;
    watched.link.notices = RemoteNotices::posting(*notifications_);
    // Machines whose codes a locked keyring held back try again once it opens.
    const auto keyring = std::make_shared<KeyringWatch>(noBus());
    // No member keeps the keyring watch. It is shared between the link environment given to
    // WatchedMacs and the session bus callback below, which attaches it.
    watched.link.keyring = keyring;
    watched_ = std::make_unique<WatchedMacs>(std::move(watched));

    timeZones_ = std::make_unique<TimeZoneWatcher>(root, noBus(), TimeZoneWatcher::pinnedByEnvironment());
    powerProfile_ = std::make_unique<PowerProfileWatcher>(noBus());

    // Both registrations come last because their lambdas copy the pointers as they stand now: made
    // any earlier, timeZones_ and powerProfile_ would still give null. The services on the session
    // bus and those on the system bus are attached separately, so one group doesn't wait for the
    // other's bus.
    Buses::whenAnswered(Buses::Kind::session, desktop_.get(),
                        [desktop = desktop_.get(), apps = apps_.get(), keyring](const QDBusConnection& bus) {
                            desktop->attach(bus);
                            apps->attach(bus);
                            keyring->attach(bus);
                        });
    Buses::whenAnswered(Buses::Kind::system, wakes_.get(),
                        [wakes = wakes_.get(), zones = timeZones_.get(), profile = powerProfile_.get()](
                            const QDBusConnection& bus) {
                            wakes->attach(bus);
                            zones->attach(bus);
                            profile->attach(bus);
                        });
}

// Defaulted here and not in the header, since destroying a unique_ptr needs the complete service
// types that this file includes.
ApplicationServices::~ApplicationServices() = default;

HelperClient& ApplicationServices::helper() const { return *helper_; }

// Most services go out as shared pointers, so a Monitor can hold them on its own account. The
// sleep watcher is lent as a plain pointer and stays owned here.
MonitorServices ApplicationServices::monitorServices() const {
    MonitorServices services;
    services.helper = helper_;
    services.fanBoost = fanBoost_;
    services.alerts = alerts_;
    services.events = events_;
    services.widgets = widgets_;
    services.sharing = sharing_;
    services.wakes = wakes_.get();
    // Copies the shared pointer, so a lookup stays valid for as long as the function is kept.
    services.hostName = [names = hostNames_](const std::string& address) { return names->name(address); };
    // Reads the layout on each call, so a change of the bar's modules shows at the next one. The
    // configuration is held by reference and must outlive the function.
    services.barModules = [&configuration = configuration_] {
        std::vector<std::string> names;
        for (Module module : configuration.layout().barModules()) names.emplace_back(rawValue(module));
        return names;
    };
    return services;
}

void ApplicationServices::start(Monitor& monitor) {
    // Reached through monitor_, which shutdown() clears before the monitor goes.
    monitor_ = &monitor;
    // Tests monitor_ for each event and not just once, so an event that arrives after shutdown()
    // is dropped instead of reaching a monitor that may be gone.
    notifications_->setEventSink([this](const HistoryEvent& event) {
        if (monitor_) monitor_->record(event);
    });
    events_->start();
    // The monitor is set whether or not sharing is on, and before start(), so sharing has it from
    // the beginning.
    sharing_->setMonitor(&monitor);
    if (sharing_->isOn()) sharing_->start();
    watched_->start();

    NetworkWatcher::Environment network;
    network.settings = &settings_;
    network.currentPublicAddress = [connections = connections_.get()] { return connections->currentPublicAddress(); };
    // Pings follow the same rule as events: they reach the monitor only while monitor_ is set.
    // This matters because network_ is not stopped by shutdown().
    network.recordPings = [this](Monitor::Ping router, Monitor::Ping internet, Date at) {
        if (monitor_) monitor_->recordPings(router, internet, at);
    };
    network.record = [this](const HistoryEvent& event) {
        if (monitor_) monitor_->record(event);
    };
    NotificationPoster* poster = notifications_.get();
    network.notices.internetLost = [poster](Date since, bool routerDown) { poster->notifyInternetLost(since, routerDown); };
    network.notices.internetBack = [poster](double after) { poster->notifyInternetBack(after); };
    network.notices.networkChanged = [poster](const NetworkState& state) { poster->notifyNetworkChanged(state); };
    network.notices.publicAddressChanged = [poster](const std::string& address,
                                                    const std::optional<std::string>& country) {
        poster->notifyPublicAddressChanged(address, country);
    };
    network_ = std::make_unique<NetworkWatcher>(std::move(network));
    // Connected before the watcher starts, so no wake after its start is missed. Qt drops the
    // connection when either object is destroyed.
    QObject::connect(wakes_.get(), &SleepWatcher::didWake, network_.get(), &NetworkWatcher::didWake);
    network_->start();
    timeZones_->start();
}

void ApplicationServices::shutdown() {
    // Cleared first, so whatever the steps below set off finds no monitor through the callbacks
    // made in start(). Sharing is different, as it holds its own pointer: it shuts down with the
    // monitor still set and lets go of it afterwards.
    monitor_ = nullptr;
    sharing_->shutdown();
    sharing_->setMonitor(nullptr);
    // A speed test's tool would hold the quit until its deadline.
    connections_->stopSpeedTest();
}

void ApplicationServices::recordQuit() { events_->recordQuit(); }

} // namespace tavrick
