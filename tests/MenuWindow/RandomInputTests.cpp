// Drives the menu window and its detail panel with a few thousand seeded
// random pointer and key events, readings good and bad, layout edits and
// clock steps: nothing may crash (the sanitizers watch) or log a Qt warning.

#include "MenuWindowHarness.h"

#include "MenuWindow/ModuleCardView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <limits>
#include <random>

namespace tavrick {
namespace {

using test::MenuHarness;
using test::QtWarningTrap;

// Starts from the harness's reading, stamps it with `step` as its time, then overwrites or adds
// parts at random. Parts are absent about as often as present, so views meet both a missing module
// and one full of nonsense. Each draw moves the shared generator on, so adding or removing one
// changes everything that follows in the run.
SystemReading randomReading(std::mt19937& random, int step) {
    // Wider than 0 to 1 on both sides, so about half of the ordinary draws are shares no real
    // module could have.
    std::uniform_real_distribution<double> share(-0.5, 1.5);
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), -1e300, 1e300, 0, -1};
    // One draw in four is taken from `bad`. The factors used below keep the kind of value: NaN and
    // infinity stay as they are, and 1e300 times 1e6 is 1e306, still finite.
    const auto value = [&] { return random() % 4 == 0 ? bad[random() % std::size(bad)] : share(random); };
    SystemReading r = MenuHarness::reading(value(), step);
    if (random() % 3 == 0) r.cpu.reset();
    // The line above may just have emptied the CPU part, and writing through an empty optional is
    // undefined.
    if (r.cpu) {
        r.cpu->system = value();
        ClusterReading cluster;
        // The cast comes before the subtraction because the generator's numbers are unsigned: a
        // remainder of 0 has to become -2. The range is -2 to 9 cores.
        cluster.cores = static_cast<std::int64_t>(random() % 12) - 2;
        cluster.usage = value();
        cluster.deliveredMHz = value() * 4000;
        r.cpu->clusters = {cluster};
    }
    if (random() % 2) {
        r.gpu = GPUReading{};
        r.gpu->utilization = value();
        // Current and highest clock are drawn separately, so the current one may lie above its
        // maximum or the maximum may be zero.
        r.gpu->mhz = value() * 1500;
        r.gpu->maxMHz = value() * 1500;
    }
    if (random() % 2) {
        r.sensors = SensorsReading{};
        SensorGroupReading group;
        group.group = static_cast<SensorGroup>(random() % 6);
        group.maximum = value() * 100;
        r.sensors->groups = {group};
        if (random() % 2) {
            FanReading fan;
            fan.rpm = value() * 6000;
            // Minimum, maximum and speed are independent here too: a range may be reversed or have
            // no width.
            fan.minimum = value() * 1000;
            fan.maximum = value() * 6000;
            r.sensors->fans = {fan};
        }
    }
    if (random() % 2) {
        r.battery = BatteryReading{};
        r.battery->charge = value();
        r.battery->isCharging = random() % 2;
        r.battery->externalPower = random() % 2;
        if (random() % 2) r.battery->timeRemaining = static_cast<std::int64_t>(random()) - 1000;
    }
    if (random() % 2) {
        r.power = PowerReading{};
        r.power->system = value() * 30;
        r.power->soc = value() * 10;
    }
    if (random() % 2) {
        VolumeReading volume;
        // Text that upsets drawing: a right-to-left override with a control character, or 300
        // letters without a place to break.
        volume.name = random() % 2 ? "\u202Eevil\u0007" : std::string(300, 'x');
        volume.total = static_cast<std::int64_t>(random()) - 100;
        // Can be negative or greater than the total, which gives used shares below 0 or above 1.
        volume.available = static_cast<std::int64_t>(random()) * (random() % 2 ? 1 : -1);
        volume.free = std::numeric_limits<std::int64_t>::min() / (1 + random() % 3);
        r.volumes = std::vector<VolumeReading>{volume};
        DiskReading disk;
        disk.readBytesPerSecond = value() * 1e6;
        disk.writeBytesPerSecond = value() * 1e6;
        r.disks = std::vector<DiskReading>{disk};
    }
    InterfaceReading eth;
    eth.receivedPerSecond = value() * 1e6;
    eth.sentPerSecond = value() * 1e6;
    // Relies on the harness's reading having a network part; unlike the CPU part it is never reset
    // here.
    r.network->interfaces = {eth};
    return r;
}

// Delivers at once, so the event can live on the caller's stack. A null target is skipped.
void send(QWidget* target, QEvent& event) {
    if (target) QCoreApplication::sendEvent(target, &event);
}

TEST(MenuWindowRandomInput, SeededEventsNeitherCrashNorWarn) {
    QtWarningTrap trap;
    MenuHarness menu;
    // A fixed seed, so that a failing run can be repeated.
    std::mt19937 random(20261215);
    menu.monitor.apply(MenuHarness::reading(0.2));
    menu.window->open(QPoint(1500, 15));

    const int keys[] = {Qt::Key_Tab,   Qt::Key_Backtab, Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape, Qt::Key_Up,
                        Qt::Key_Down,  Qt::Key_Left,    Qt::Key_Right,  Qt::Key_PageDown, Qt::Key_Home, Qt::Key_A,
                        Qt::Key_Comma, Qt::Key_W};
    const Module modules[] = {Module::cpu,     Module::gpu,     Module::memory, Module::disk,
                              Module::network, Module::sensors, Module::power};
    constexpr int events = 4000;
    for (int step = 0; step < events; ++step) {
        MenuWindow* window = menu.window.get();
        DetailPanel* panel = &window->detailPanel();
        // Somewhere over the menu, the panel or around them.
        const QRect area = window->geometry().united(panel->geometry()).adjusted(-60, -60, 60, 60);
        // The lower bound of 1 keeps the remainder from dividing by zero if the joined area is
        // empty.
        const QPoint global(area.left() + static_cast<int>(random() % std::max(1, area.width())),
                            area.top() + static_cast<int>(random() % std::max(1, area.height())));
        // The same point the mouse events carry, so the harness's pointer and the events agree
        // within a step.
        menu.pointer = global;
        QWidget* top = window;
        if (panel->isVisible() && panel->geometry().contains(global)) top = panel;
        QWidget* target = top->childAt(top->mapFromGlobal(global));
        // Nothing lies under the point, or it is outside the window: the window itself gets the
        // event, perhaps with coordinates beyond its edges.
        if (!target) target = top;
        const QPointF local = target->mapFromGlobal(QPointF(global));

        // Moves and clock steps have two numbers of the twelve each, the other actions one; 11
        // falls to the default.
        switch (random() % 12) {
        case 0:
        case 1: {
            QMouseEvent move(QEvent::MouseMove, local, QPointF(global), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            send(target, move);
            break;
        }
        case 2: {
            QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            send(target, press);
            QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(global), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            send(target, release);
            break;
        }
        case 3: {
            // 120 is one notch of a common wheel, in eighths of a degree.
            QWheelEvent wheel(local, QPointF(global), QPoint(), QPoint(0, random() % 2 ? 120 : -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            send(target, wheel);
            break;
        }
        case 4: {
            const int code = keys[random() % std::size(keys)];
            const Qt::KeyboardModifiers modifiers = random() % 5 == 0 ? Qt::ControlModifier : Qt::NoModifier;
            QKeyEvent press(QEvent::KeyPress, code, modifiers);
            QWidget* focused = QApplication::focusWidget();
            // A focused widget outside the menu is passed over and the menu window gets the key
            // instead.
            send(focused && focused->window() == window ? focused : window, press);
            break;
        }
        case 5:
        case 6:
            // Forward by 0 to 0.627 s. Ten units make 0.33 s and eleven 0.363 s, so a single step
            // may end on either side of the 0.35 s after which the panel leaves.
            menu.clock += (random() % 20) * 0.033;
            panel->tick();
            break;
        case 7:
            menu.monitor.apply(randomReading(random, step));
            break;
        case 8:
            if (random() % 4 == 0) {
                std::vector<Module> chosen;
                // Keeps the order of `modules` and takes each with an even chance, so one choice
                // in 128 is an empty menu.
                for (Module module : modules)
                    if (random() % 2) chosen.push_back(module);
                menu.setMenu(chosen);
            } else {
                menu.settings.setString(SettingsKeys::temperatureUnit, random() % 2 ? "fahrenheit" : "celsius");
            }
            break;
        case 9:
            menu.window->toggle(random() % 3 ? std::optional(global) : std::nullopt);
            break;
        case 10:
            // What a tooltip would say there (showing one raises a window,
            // which offscreen drawing cannot do).
            if (auto* view = dynamic_cast<ModuleCardView*>(target)) (void)view->toolTipAt(local.toPoint());
            break;
        // A third of these give one odd screen, two ninths none, the rest a usual pair. The odd
        // screen's available area is drawn apart from its size: it may reach down to 499 on a
        // screen only 300 high.
        default:
            // Screens come and go and change size.
            if (random() % 3 == 0)
                menu.screens = {{QRect(0, 0, 800 + static_cast<int>(random() % 1200), 300 + static_cast<int>(random() % 900)),
                                 QRect(0, 24, 800, 276 + static_cast<int>(random() % 200))}};
            else if (random() % 3 == 0)
                menu.screens.clear();
            else
                menu.screens = {{QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1050)},
                                {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)}};
            break;
        }
        // Toggling or a key may have hidden the window. Reopening it only half the time lets some
        // events reach a hidden window without the run staying there.
        if (!menu.window->isVisible() && random() % 2) menu.window->open(std::nullopt);
        // Posted events wait for up to 50 steps, so input also arrives before earlier changes have
        // settled.
        if (step % 50 == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    menu.window->hide();
    // Once hidden, the menu must ask the monitor for nothing, whatever state the random steps left
    // it in.
    EXPECT_TRUE(menu.monitor.demandedParts().isEmpty());
    EXPECT_FALSE(menu.window->detailPanel().isVisible());
    // One failure for each message, so that all of them are listed.
    for (const std::string& message : QtWarningTrap::messages()) ADD_FAILURE() << message;
}

} // namespace
} // namespace tavrick
