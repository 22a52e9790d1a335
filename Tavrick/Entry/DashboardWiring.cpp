/*
 * Builds the dashboard's controller and the weekly summary's notifier, and connects them to the
 * rest of the application through callbacks. Requests to show a page, a watched machine or the
 * window reach the controller through the delegate's actions and the shared relay; look-back
 * requests for a watched machine go out through that machine's link. The callbacks hold plain
 * pointers and references, so the monitor, the settings and the services must outlive what is
 * returned.
 */
#include "Entry/DashboardWiring.h"

#include "Entry/ApplicationServices.h"
#include "App/Monitor/Monitor.h"
#include "App/Notifications/NotificationPoster.h"
#include "Dashboard/DashboardController.h"
#include "Dashboard/Remote/WatchedLookup.h"
#include "Dashboard/WeeklySummaryNotifier.h"
#include "History/TimeZoneWatcher.h"
#include "MenuBar/StatusLabel.h"
#include "Models/Remote/WatchedMacLink.h"
#include "Models/Remote/WatchedMacs.h"
#include "Remote/RemoteHello.h"

namespace tavrick {

// Defined here because the header only declares the two classes the unique pointers own, and
// deleting them needs their full definitions.
DashboardWiring::DashboardWiring() = default;
DashboardWiring::DashboardWiring(DashboardWiring&&) noexcept = default;
DashboardWiring::~DashboardWiring() = default;

DashboardWiring wireDashboard(Monitor& monitor, SettingsStore& settings, ApplicationServices& services,
                              AppDelegate::Actions& actions, std::function<void()> openSettings,
                              std::function<void()> quit) {
    DashboardWiring wiring;
    WatchedMacs* watched = &services.watchedMacs();

    DashboardWindow::Environment window;
    window.settings = &settings;
    window.openSettings = std::move(openSettings);
    window.quit = std::move(quit);
    window.watched = watched;
    window.loading.archive = monitor.archive();
    window.loading.askRemote = [watched](const QUuid& id, Date from, Date to, double step,
                                         const std::string& timeZone, LookBackLoader::SliceDone done) {
        // The link is looked up at each request, not kept. When the id is not found, `done` is
        // still called, with nothing, so the asker gets its answer either way.
        if (WatchedMacLink* link = findWatched(watched, id))
            link->lookBack(from, to, step, timeZone, std::move(done));
        else
            done(std::nullopt);
    };
    wiring.controller = std::make_unique<DashboardController>(monitor, std::move(window));
    // This pointer stays good when `wiring` is moved to the caller: the unique pointer changes
    // hands, the controller stays where it is.
    DashboardController* controller = wiring.controller.get();
    controller->model().environment().watched = watchedLookup(watched);

    actions.openDashboardPage = [controller](const std::string& page) { controller->show(page); };
    actions.openWatchedMac = [controller](const QUuid& id) { controller->showRemote(id); };
    actions.openDashboardWindow = [controller] { controller->showWindow(); };
    // The menu window's footer opens the window "dashboard" through the relay.
    auto& relays = StatusRelays::shared();
    // The relay set before is copied into the new one, which passes on every name but "dashboard";
    // replacing it outright would cut off the other windows.
    relays.openWindow = [controller, earlier = relays.openWindow](const std::string& name) {
        if (name == "dashboard")
            controller->showWindow();
        else if (earlier)
            earlier(name);
    };

    WeeklySummaryNotifier::Environment weekly;
    weekly.settings = &settings;
    weekly.archive = [&monitor] { return monitor.archive(); };
    weekly.post = [poster = &services.notifications()](const WeekSummary& summary, const QStringList& sentences) {
        poster->notifyWeeklySummary(summary, sentences);
    };
    wiring.weekly = std::make_unique<WeeklySummaryNotifier>(std::move(weekly));

    // A new time zone moves the spans' intervals, their titles and Monday 09:00.
    TimeZoneWatcher* zones = &services.timeZones();
    // The controller is the connection's context, so the connection ends when the controller is
    // destroyed.
    QObject::connect(zones, &TimeZoneWatcher::changed, controller,
                     [controller] { controller->model().timeZoneDidChange(); });
    QObject::connect(zones, &TimeZoneWatcher::changed, wiring.weekly.get(), &WeeklySummaryNotifier::check);
    return wiring;
}

} // namespace tavrick
