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
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

TEST(ApplicationServices, OnceShutDownTheyReachTheMonitorNoMore) {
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
