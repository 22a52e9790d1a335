// The application's services at its end: the entry destroys the live monitor
// before the services, so once shut down nothing of them may reach it,
// whatever still calls them (a notice posted late, a watcher's event).

#include "App/Alerts/AlertKind.h"
#include "App/Alerts/AlertPost.h"
#include "App/Monitor/Monitor.h"
#include "App/Notifications/NotificationPoster.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Entry/ApplicationServices.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "SessionBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

TEST(ApplicationServices, OnceShutDownTheyReachTheMonitorNoMore) {
    // The services' buses are the test's own: no notice reaches the desktop
    // and no sleep lock the machine's logind.
    test::SessionBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    test::TempDir dir;
    SettingsStore settings(dir.path() / "Tavrick.conf");
    AppSettings::registerDefaults(settings);
    registerAlertDefaults(settings);
    MenuBarConfiguration configuration(settings);
    ApplicationServices services(settings, configuration, FileSystemRoot(dir.mkdir("machine")));
    const AlertPost notice{AlertKind::internetLost, QStringLiteral("Lost"), QStringLiteral("It went."),
                           QStringLiteral("lost"),  std::nullopt,           std::nullopt};

    auto monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
    services.start(*monitor);
    // Attached, a notice is recorded with the monitor's events.
    services.notifications().post(notice);
    ASSERT_EQ(monitor->events().size(), 1u);

    // As the entry ends: the services let go of the monitor, then it goes.
    services.shutdown();
    monitor.reset();
    services.notifications().post(notice);
    services.shutdown();
}

} // namespace
} // namespace tavrick
