/*
 * Builds a real menu window whose inputs a test sets by hand. A test feeds readings to the
 * monitor, changes the pointer, clock or screens, and then looks at the window or at the counters
 * its hooks fill. The window reads those inputs through lambdas bound to the harness, so assigning
 * a field is enough. Qt's messages are gathered separately in a static list, which the test itself
 * has to check for emptiness.
 */
#pragma once

#include "Support/LoopTimer.h"
#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "MenuWindow/MenuWindow.h"
#include "Models/Network/TrafficMonitor.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrick::test {

// Fails the test that logs a Qt warning: the windows must draw and lay out
// without any.
class QtWarningTrap {
public:
    QtWarningTrap() {
        messages().clear();
        previous_ = qInstallMessageHandler(&QtWarningTrap::handle);
    }
    ~QtWarningTrap() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& messages() {
        static std::vector<std::string> list;
        return list;
    }

private:
    // Static, as Qt takes a plain function pointer; the list it fills is static for the same
    // reason. Debug and info messages are dropped, not passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            messages().push_back(message.toStdString());
    }
    QtMessageHandler previous_ = nullptr;
};

// A timer the traffic monitor sleeps on that never fires.
class StillTimer final : public LoopTimer {
public:
    void start(double) override { active_ = true; }
    void cancel() override {
        if (!active_) return;
        // Cleared before the signal, so a slot that asks or starts the timer again finds it
        // stopped.
        active_ = false;
        emit finished(false);
    }
    bool isActive() const override { return active_; }

private:
    bool active_ = false;
};

// A menu window over a monitor driven by hand, with a fake screen, pointer
// and clock, and the actions it takes counted.
struct MenuHarness {
    // Declared first because the settings file lies in it; members are destroyed in reverse, so
    // the folder goes last.
    TempDir folder;
    SettingsStore settings{folder.path() / "Tavrick.conf"};
    std::unique_ptr<MenuBarConfiguration> configuration;
    Monitor monitor{false, Monitor::Environment{}};
    std::unique_ptr<TrafficMonitor> traffic;
    QPoint pointer{1500, 15};
    double clock = 1000;
    std::vector<ScreenArea> screens{{QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1050)}};
    std::vector<QString> pages;
    int settingsOpened = 0;
    int quits = 0;
    std::vector<Module> detailsMade;
    std::unique_ptr<MenuWindow> window;

    // `details` makes the detail panel's content; the placeholder, counted,
    // when empty.
    explicit MenuHarness(std::vector<Module> menu = std::vector<Module>(allModules.begin(), allModules.end()),
                         std::optional<int> cardsLimit = std::nullopt, ModuleDetailsFactory details = {}) {
        AppSettings::registerDefaults(settings);
        configuration = std::make_unique<MenuBarConfiguration>(settings);
        // Needs the configuration, and comes before the window is made so that it starts with the
        // chosen cards.
        setMenu(menu);
        TrafficMonitor::Environment trafficEnvironment;
        trafficEnvironment.makeTimer = [] { return std::make_unique<StillTimer>(); };
        trafficEnvironment.sample = [](bool) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> {
            co_return std::nullopt;
        };
        traffic = std::make_unique<TrafficMonitor>(std::move(trafficEnvironment));

        MenuWindow::Environment environment;
        // These lambdas hold the harness's address, so it must stay where it was built; returning
        // one from a function works only as a temporary constructed in place.
        environment.actions.openDashboard = [this](const QString& page) { pages.push_back(page); };
        environment.actions.openSettings = [this] { ++settingsOpened; };
        environment.actions.quit = [this] { ++quits; };
        environment.traffic = traffic.get();
        environment.settings = &settings;
        environment.screens = [this] { return screens; };
        environment.pointer = [this] { return pointer; };
        environment.now = [this] { return clock; };
        environment.cardsLimit = cardsLimit;
        environment.systemMonitor = std::optional<std::filesystem::path>();
        // Tests call the panel's tick() themselves, after moving the pointer or the clock.
        environment.panel.polls = false;
        // The factory is copied in, since the constructor's parameter is gone when a card is first
        // hovered.
        environment.panel.details = [this, details](Module module, Monitor& live) -> std::unique_ptr<QWidget> {
            detailsMade.push_back(module);
            return details ? details(module, live) : placeholderModuleDetails()(module, live);
        };
        window = std::make_unique<MenuWindow>(monitor, *configuration, std::move(environment));
    }
    ~MenuHarness() {
        // The window refers to the monitor, configuration and traffic, so it goes first, and
        // pending events run while those still exist.
        window.reset();
        QCoreApplication::processEvents();
    }

    // Starts from the default layout each time, so an order set earlier is lost. The modules
    // become a set: their order and duplicates here don't count.
    void setMenu(const std::vector<Module>& menu) {
        MenuBarLayout layout = MenuBarLayout::defaultLayout();
        layout.inMenu = std::set<Module>(menu.begin(), menu.end());
        configuration->setLayout(layout);
    }

    // A reading with the CPU's user share, and a little of everything.
    static SystemReading reading(double user, double at = 0) {
        // `at` is in seconds: 2 gives the date 1002. Battery and power stay unset for tests to
        // fill.
        SystemReading r(Date{1000 + at}, 1);
        r.cpu = CPUReading{};
        r.cpu->user = user;
        r.memory = MemoryReading{};
        r.memory->total = 16;
        r.memory->used = 8;
        r.memory->available = 0.5;
        r.network = NetworkReading{};
        return r;
    }
};

} // namespace tavrick::test
