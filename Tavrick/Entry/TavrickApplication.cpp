#include "Entry/TavrickApplication.h"

#include "App/Alerts/AlertKind.h"
#include "Entry/AppDelegate.h"
#include "Entry/CommandLine.h"
#include "Entry/DashboardWiring.h"
#include "Entry/HelpPage.h"
#include "Entry/ApplicationServices.h"
#include "App/System/PowerProfileWatcher.h"
#include "Entry/LaunchArguments.h"
#include "Entry/MenuWindowEntry.h"
#include "App/System/WindowAppearance.h"
#include "Entry/WindowWiring.h"
#include "App/Monitor/Monitor.h"
#include "App/Notifications/NotificationPoster.h"
#include "App/Settings/AppSettings.h"
#include "Dashboard/DashboardController.h"
#include "Dashboard/Pages/LivePageServices.h"
#include "App/Settings/SettingsStore.h"
#include "App/Sleep/SleepPhrases.h"
#include "Dashboard/WeeklySummaryNotifier.h"
#include "Support/QuitSignals.h"
#include "Support/SingleInstance.h"
#include "App/System/ResidentPages.h"
#include "Components/Events/EventText.h"
#include "Components/Formatting/EnglishPluralForms.h"
#include "Fans/FanReport.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "MenuBar/StatusLabel.h"
#include "MenuWindow/MenuWindow.h"
#include "Models/HelperClient.h"
#include "Support/Buses.h"
#include "Support/DataFolders.h"
#include "Support/FileSystemRoot.h"
#include "Support/LinkLauncher.h"
#include "Support/Log.h"
#include "Tray/StatusItems.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tavrick {

namespace {

// Start-up, and a window, touch far more of the program and its libraries
// than the ticks at rest do, and all of it would stay counted as resident
// for the whole run: once start-up is over, and a while after the last
// window was hidden, those pages are let go (what a tick needs comes back by
// itself on its first touch).
class PageRelease final : public QObject {
public:
    PageRelease() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::VeryCoarseTimer);
        connect(&timer_, &QTimer::timeout, this, &PageRelease::release);
        timer_.start(TavrickApplication::pagesReleasedAfterStartMs);
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            timer_.start(TavrickApplication::pagesReleasedAfterWindowMs);
        return false;
    }

private:
    void release() {
        // A window still open keeps what it uses; its hiding asks again.
        const QWidgetList windows = QApplication::topLevelWidgets();
        if (std::any_of(windows.begin(), windows.end(), [](const QWidget* window) { return window->isVisible(); }))
            return;
        ResidentPages::releaseInBackground([](ResidentPages::Released released) {
            qCDebug(logApp, "Let go of %zu KiB in %zu mappings", released.kibibytes, released.mappings);
        });
    }

    QTimer timer_;
};

} // namespace

int TavrickApplication::run(int argc, char** argv) {
    // Before any thread starts, so that no thread takes the quit signals.
    QuitSignals::block();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // --help, --version and a wrong option answer at once, before any instance is contacted.
    QCoreApplication::setApplicationName(QStringLiteral("Tavrick"));
    if (const auto status = answerCommandLine(arguments, TAVRICK_VERSION)) return *status;
    const LaunchArguments launch = LaunchArguments::parse(arguments);

    // TAVRICK_ROOT reads a recorded machine instead of this one.
    const FileSystemRoot root = FileSystemRoot::fromEnvironment();
    if (launch.fanReport) {
        const std::string report = FanReport::make(root) + "\n";
        std::fwrite(report.data(), 1, report.size(), stdout);
        std::fflush(stdout);
        return 0;
    }

    // Without a desktop the program still samples and records.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    Buses::hideSilentSessionBus();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrick"));
    QApplication::setApplicationVersion(QStringLiteral(TAVRICK_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.oskerval.Tavrick"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Counts in sentences read "1 sensor" and "2 sensors".
    EnglishPluralForms::install();
    installLogHandler("Tavrick");
    // The buses open on threads of their own: nothing below waits for one.
    Buses buses;
    // A link opened while the session bus is hidden from Qt's parts starts
    // its program with the bus's own address.
    LinkLauncher links;
    const bool takesLinks = !Buses::hiddenSessionBusAddress().isEmpty();
    if (takesLinks)
        for (const QString& scheme : LinkLauncher::schemes()) QDesktopServices::setUrlHandler(scheme, &links, "open");
    const auto linksGivenBack = qScopeGuard([takesLinks] {
        if (takesLinks)
            for (const QString& scheme : LinkLauncher::schemes()) QDesktopServices::unsetUrlHandler(scheme);
    });

    SingleInstance instance("app.oskerval.Tavrick", SingleInstance::defaultFolder());
    switch (instance.claim()) {
    case SingleInstance::Role::first:
        break;
    case SingleInstance::Role::second:
        if (instance.handOver(arguments)) return 0;
        std::fprintf(stderr, "Tavrick is running but did not answer.\n");
        return 1;
    case SingleInstance::Role::failed:
        qCWarning(logApp, "Cannot tell whether Tavrick already runs: starting anyway");
        break;
    }

    // The event sentences tell wakes, sleeps and alerts in the application's words.
    EventPhrases::install({
        [](const WakeCause& cause) { return QString::fromStdString(wakeCausePhrase(cause)); },
        [](const std::string& reason) { return QString::fromStdString(sleepReasonPhrase(reason)); },
        [](const std::string& kind) -> std::optional<QString> {
            if (auto known = alertKindFromRawValue(kind)) return QString::fromStdString(title(*known));
            return std::nullopt;
        },
    });

    SettingsStore settings(SettingsStore::defaultFile());
    AppSettings::registerDefaults(settings);
    registerAlertDefaults(settings);
    MenuBarConfiguration configuration(settings);
    ApplicationServices services(settings, configuration, root);

    Monitor::Environment environment;
    environment.settings = &settings;
    environment.dataFolder = applicationDataFolder();
    environment.sampler = [root, profile = services.powerProfile().reader()] {
        return makeMachineSampler(root, profile);
    };
    environment.watchSystem = true;
    environment.services = services.monitorServices();
    Monitor monitor(true, std::move(environment));
    // However the run ends, the services let go of the monitor before it goes.
    const auto servicesLetGo = qScopeGuard([&services] { services.shutdown(); });

    const auto quit = [&monitor] {
        monitor.stop();
        QApplication::quit();
    };
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &app, [&quit](int) { quit(); });
    // The quit is recorded before the history is saved, so the saved history holds it.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &monitor, [&monitor, &services] {
        services.recordQuit();
        monitor.save();
        services.shutdown();
    });

    monitor.start();
    services.start(monitor);

    WindowAppearance appearance(settings);
    appearance.observeActiveWindows();
    settings.observe(SettingsKeys::appearance, &appearance, [&appearance] { appearance.apply(); });
    Buses::whenAnswered(Buses::Kind::session, &appearance,
                        [&appearance](const QDBusConnection& bus) { appearance.followDesktop(bus); });

    AppDelegate::Actions delegateActions;
    delegateActions.helper = &services.helper();
    delegateActions.installHelper = [&services] { return services.helper().install(); };
    const auto openSettings = [] {
        if (StatusRelays::shared().openSettings)
            StatusRelays::shared().openSettings();
        else
            qCInfo(logApp, "Settings asked for; the settings window is not part of this build");
    };
    DashboardWiring dashboard = wireDashboard(monitor, settings, services, delegateActions, openSettings, quit);
    dashboard.weekly->start();
    AppDelegate delegate(std::move(delegateActions));
    // A click on a notice names a dashboard page.
    QObject::connect(&services.notifications(), &NotificationPoster::pageRequested, &delegate,
                     [&delegate](const QString& page) {
                         delegate.open({"tavrick://dashboard/" + page.toStdString()});
                     });
    QObject::connect(&instance, &SingleInstance::received, &delegate,
                     [&delegate](const std::vector<std::string>& handed) {
                         delegate.handOver(LaunchArguments::parse(handed));
                     });

    // Goes before the monitor, the services and the settings it edits.
    const SettingsController::Installed settingsWindow =
        wireSettingsWindow({settings, monitor, configuration, services, instance});

    StatusLabel label(monitor, configuration, settings);
    StatusItems::Actions trayActions;
    trayActions.openSettings = openSettings;
    trayActions.openHelp = [] { HelpPage::open(); };
    trayActions.quit = quit;
    LivePageServices pages;
    pages.settings = &settings;
    pages.traffic = &services.traffic();
    pages.connections = &services.connections();
    pages.fanBoost = &services.fanBoost();
    pages.helper = &services.helper();
    pages.sleep = &services.sleeps();
    pages.hostNames = &services.hostNames();
    pages.geo = &services.geolocation();
    LivePageServices::setShared(pages);

    ModuleDetailServices details;
    details.settings = &settings;
    details.traffic = &services.traffic();
    details.connections = &services.connections();
    details.helper = &services.helper();
    details.fanBoost = &services.fanBoost();
    details.sleeps = &services.sleeps();
    details.openSettings = openSettings;
    details.openHealthOverYear = [controller = dashboard.controller.get()] {
        controller->model().openYear(DashboardPage::power);
    };
    const auto menuWindow = wireMenuWindow(
        trayActions, monitor, configuration, settings, services.traffic(), appearance,
        [&delegate](const QString& page) { delegate.open({"tavrick://dashboard/" + page.toStdString()}); },
        std::move(details), &services.watchedMacs(),
        [controller = dashboard.controller.get()](const QUuid& id) { controller->showRemote(id); });
    // Opening the dashboard stops the menu's detail panel first.
    dashboard.controller->model().environment().stopDetailPanels = [menu = QPointer<MenuWindow>(menuWindow.get())] {
        if (menu) menu->detailPanel().stop();
    };
    StatusItems tray(std::move(trayActions), StatusItems::Pictures::standard());
    // The content is built only while a tray host can show it.
    tray.follow(label);

    // Once launching has finished.
    QTimer::singleShot(0, &delegate, [&delegate, &launch] { delegate.launched(launch); });

    PageRelease pageRelease;
    return QApplication::exec();
}

} // namespace tavrick
