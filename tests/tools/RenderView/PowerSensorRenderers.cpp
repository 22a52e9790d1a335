// Pictures of the power, battery, accessory, sleep, sensor and fan views,
// each from a fixture machine.

#include "Fixtures.h"
#include "PowerSensorFixtures.h"
#include "RenderRegistry.h"

#include "Components/Cards/CardHeader.h"
#include "Components/Cards/MenuCard.h"
#include "Components/Style/ComponentWidget.h"
#include "ModuleViews/Fans/FanBoostControl.h"
#include "ModuleViews/Fans/FanBoostLine.h"
#include "ModuleViews/Fans/FanCurveChart.h"
#include "ModuleViews/Power/AccessoryBatteries.h"
#include "ModuleViews/Power/BatteryDetails.h"
#include "ModuleViews/Power/BatteryDrain.h"
#include "ModuleViews/Power/ChipPower.h"
#include "ModuleViews/Power/PowerSummary.h"
#include "ModuleViews/Sensors/AllSensors.h"
#include "ModuleViews/Sensors/FanList.h"
#include "ModuleViews/Sensors/SensorSummary.h"
#include "ModuleViews/Sleep/SleepSummary.h"
#include "ModuleViews/Sleep/SleepView.h"

#include <QVBoxLayout>

namespace tavrick::render {

namespace {

// Appends the card to the page's layout, so the order of calls is the order of the cards from top
// to bottom. The page needs a layout before the first call, since layout() would otherwise give
// null here. The header goes into the content layout first and so stays above whatever addView
// puts in later.
MenuCard* titledCard(QWidget* page, const QString& title) {
    auto* frame = new MenuCard(page);
    page->layout()->addWidget(frame);
    frame->contentLayout()->addWidget(new ComponentWidget<CardHeader>(CardHeader{title, std::nullopt}));
    return frame;
}

// Views are built without a parent; adding one to a layout that sits on a widget gives it that
// widget as parent, so it is deleted with its card and needs no delete of its own.
void addView(MenuCard* frame, QWidget* view) {
    frame->contentLayout()->addWidget(view);
}

// owner is empty until page() fills it through the reference, so page() has to run before
// owner.get() is handed out as a parent. The monitor and the settings hang on that widget and
// therefore live past this function, for as long as the caller keeps the page. The other builders
// call page() first too.
std::unique_ptr<QWidget> powerSummary(Machine machine) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 380);
    Monitor* monitor = machineMonitor(machine, owner.get());
    addView(titledCard(p, QStringLiteral("Power")), new PowerSummary(*monitor, 130, 86400));
    // The battery card is added for every machine, with or without a battery, so
    // power-summary@desktop and power-summary@none also show what BatteryDetails makes of a
    // reading that has none.
    addView(titledCard(p, QStringLiteral("Battery")),
            new BatteryDetails(*monitor, false, fixtureSettings(false, owner.get())));
    return owner;
}

// The machine and the helper state are chosen apart from each other, so one and the same reading
// can be drawn under several states, as the three laptop entries do.
std::unique_ptr<QWidget> chipPower(Machine machine, HelperService::State state) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 360);
    Monitor* monitor = machineMonitor(machine, owner.get());
    addView(titledCard(p, QStringLiteral("Chip Power")),
            new ChipPower(*monitor, helperInState(state, owner.get()), false));
    return owner;
}

std::unique_ptr<QWidget> batteryChart(Machine machine) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 380);
    Monitor* monitor = machineMonitor(machine, owner.get());
    // Two charts from one monitor: the first spans the day its entry promises, 86400 being 24 ×
    // 3600 seconds; the second is given 14400, which is 4 × 3600, along with smaller numbers in
    // the last two places.
    addView(titledCard(p, QStringLiteral("Battery")), new BatteryDrain(*monitor, 86400, 90, 8));
    addView(titledCard(p, QStringLiteral("Menu details")), new BatteryDrain(*monitor, 14400, 44, 4));
    return owner;
}

std::unique_ptr<QWidget> accessories(Machine machine) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 360);
    Monitor* monitor = machineMonitor(machine, owner.get());
    // The hostile machine skips the full-size card and gets 22 in place of 26 in the compact one,
    // so its 500 accessories are laid out once and not twice.
    if (machine != Machine::hostile)
        addView(titledCard(p, QStringLiteral("Accessories")), new AccessoryBatteries(*monitor, 56, false));
    addView(titledCard(p, QStringLiteral("Compact")),
            new AccessoryBatteries(*monitor, machine == Machine::hostile ? 22 : 26, true));
    return owner;
}

// The sleeps come from their own fixture and not from the monitor, so both calls must name the
// same machine or the view would mix two. The cards share these two objects and differ in their
// last two numbers: 6 and 12 in the first, 3 and 1 in the second.
std::unique_ptr<QWidget> sleepView(Machine machine, bool remote) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 380);
    Monitor* monitor = machineMonitor(machine, owner.get());
    SleepHistory* sleeps = machineSleeps(machine, owner.get());
    addView(titledCard(p, QStringLiteral("Sleep")), new SleepView(*monitor, sleeps, remote, 6, 12));
    addView(titledCard(p, QStringLiteral("Menu details")), new SleepView(*monitor, sleeps, remote, 3, 1));
    return owner;
}

std::unique_ptr<QWidget> sleepSummary(Machine machine) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 360);
    SleepHistory* sleeps = machineSleeps(machine, owner.get());
    MenuCard* frame = titledCard(p, QStringLiteral("Sleeps"));
    // A session without an end is skipped, so a machine whose sleeps are all unfinished, or that
    // has none, gives a card with just its header. Each summary is made against fixtureNow(), the
    // moment the machine's reading is taken at, and not against the computer's clock.
    for (const SleepSession& session : sleeps->sessions())
        if (session.end)
            addView(frame, new ComponentWidget<SleepSummary>(
                               SleepSummary{SleepSummaryModel::make(session, std::nullopt, fixtureNow())}));
    return owner;
}

std::unique_ptr<QWidget> sensorCards(Machine machine, bool fahrenheit) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 440);
    Monitor* monitor = machineMonitor(machine, owner.get());
    // One settings store serves both the summary and the full list, so the two agree on the unit.
    // FanList takes no settings, so the flag has no bearing on it.
    SettingsStore* settings = fixtureSettings(fahrenheit, owner.get());
    MenuCard* temperatures = titledCard(p, QStringLiteral("Temperatures"));
    addView(temperatures, new SensorSummary(*monitor, settings, 130, 86400));
    addView(temperatures, new FanList(*monitor));
    auto* all = new AllSensors(*monitor, settings, true);
    // Opened by code before it goes into its card: a still picture has no click to unfold the
    // list, and the sensors entry promises all of it.
    all->setExpanded(true);
    addView(titledCard(p, QStringLiteral("All")), all);
    return owner;
}

// Two helpers are in play. The one inside the fixture answers the model, while the HelperClient
// tells the control which state to show, so the level and the state can be combined freely:
// fan-boost@no-helper pairs notInstalled with automatic. The fan list above the control is given
// the machine's monitor and neither of the two.
std::unique_ptr<QWidget> fanBoost(Machine machine, HelperService::State state, FanBoostModel::Level level,
                                  bool fahrenheit) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 440);
    Monitor* monitor = machineMonitor(machine, owner.get());
    auto fixture = fanBoostFixture(level, fahrenheit, owner.get());
    HelperClient* helper = helperInState(state, owner.get());
    MenuCard* frame = titledCard(p, QStringLiteral("Fans"));
    addView(frame, new FanList(*monitor));
    addView(frame, new FanBoostControl(*monitor, *fixture->model, *helper, fixture->settings.get()));
    return owner;
}

// Needs no machine, since each chart is given its whole model by hand. The charts go straight into
// the page's layout, without cards, in the order they are made.
std::unique_ptr<QWidget> fanCurve() {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 260, 8);
    // Each pair is a temperature and a level, and either may be missing. Four have a temperature
    // alone, {66, 0.8} has both, and the last has neither, which leaves the chart with a curve and
    // no temperature to place on it.
    const std::pair<std::optional<double>, std::optional<double>> cases[] = {
        {72.5, std::nullopt}, {61, std::nullopt}, {20, std::nullopt}, {120, std::nullopt}, {66, 0.8}, {std::nullopt, std::nullopt}};
    for (const auto& [temperature, level] : cases) {
        auto* chart = new FanCurveChart();
        chart->setModel({FanCurve::standard(), temperature, level}, false);
        p->layout()->addWidget(chart);
    }
    // The six charts above share the standard curve; this one has a curve of its own, made from 25
    // and 110, with a temperature of 50 between the two.
    auto* edge = new FanCurveChart();
    edge->setModel({{25, 110}, 50.0, std::nullopt}, false);
    p->layout()->addWidget(edge);
    return owner;
}

std::unique_ptr<QWidget> fanBoostLines(bool fahrenheit) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 360, 6);
    for (FanBoostModel::Level level : FanBoostModel::allLevels) {
        // The level is given when the fixture is made, so each pass makes a new one and gets a
        // model and a settings file that no other line shares.
        auto fixture = fanBoostFixture(level, fahrenheit, owner.get());
        // setCurve is awaitable; waitFor runs an event loop until it has finished, so the line
        // below is built with the curve of 50 and 90 in place. Without the wait it could be drawn
        // from the earlier curve. The other levels skip this step.
        if (level == FanBoostModel::Level::temperature) QCoro::waitFor(fixture->model->setCurve(50, 90));
        p->layout()->addWidget(new FanBoostLine(*fixture->model, fixture->settings.get()));
    }
    return owner;
}

using Level = FanBoostModel::Level;
using State = HelperService::State;

// Each of these objects is here for what its constructor does during static initialization;
// nothing in the code below uses their names. No widget is built at that point, which matters
// because a QWidget needs a QApplication first: the lambda holds the call until it is run. In the
// key, the part before @ is the view and the part after it the case.
const RegisterRenderer r1("power-summary", "a laptop on battery: power, charge, chart, battery details",
                          [](auto&) { return powerSummary(Machine::laptop); });
const RegisterRenderer r2("power-summary@desktop", "a desktop: system power, no battery",
                          [](auto&) { return powerSummary(Machine::desktop); });
const RegisterRenderer r3("power-summary@none", "no battery, no system power",
                          [](auto&) { return powerSummary(Machine::bare); });
const RegisterRenderer r4("power-summary@hostile", "NaN and infinite watts, a 250 % battery",
                          [](auto&) { return powerSummary(Machine::hostile); });
const RegisterRenderer r5("chip-power", "chip power by part with the Other rails",
                          [](auto&) { return chipPower(Machine::desktop, State::installed); });
// This entry and the next two draw the same laptop and change nothing but the helper state, so a
// difference between their pictures comes from that state.
const RegisterRenderer r6("chip-power@frozen", "frozen energy counters, the helper not installed",
                          [](auto&) { return chipPower(Machine::laptop, State::notInstalled); });
const RegisterRenderer r7("chip-power@failed", "frozen energy counters after a failed install",
                          [](auto&) { return chipPower(Machine::laptop, State::failed); });
const RegisterRenderer r8("chip-power@waiting", "frozen energy counters, the helper installed",
                          [](auto&) { return chipPower(Machine::laptop, State::installed); });
const RegisterRenderer r9("chip-power@none", "a chip without CPU energy counters",
                          [](auto&) { return chipPower(Machine::bare, State::notInstalled); });
const RegisterRenderer r10("chip-power@hostile", "NaN and infinite chip watts",
                           [](auto&) { return chipPower(Machine::hostile, State::installed); });
const RegisterRenderer r11("battery-chart", "a day of charge with the adapter shaded and three draining apps",
                           [](auto&) { return batteryChart(Machine::laptop); });
const RegisterRenderer r12("battery-chart@hostile", "a 250 % battery with broken history",
                           [](auto&) { return batteryChart(Machine::hostile); });
const RegisterRenderer r13("accessories", "a keyboard, a low mouse and earbuds with their case",
                           [](auto&) { return accessories(Machine::laptop); });
const RegisterRenderer r14("accessories@hostile", "500 accessories with hostile names and charges",
                           [](auto&) { return accessories(Machine::hostile); });
const RegisterRenderer r15("sleep-view", "apps keeping the laptop awake and its last sleeps",
                           [](auto&) { return sleepView(Machine::laptop, false); });
// The one sleep picture with remote set, which sleepView passes on to both of its cards.
const RegisterRenderer r16("sleep-view@desktop", "seven blockers on a watched machine",
                           [](auto&) { return sleepView(Machine::desktop, true); });
const RegisterRenderer r17("sleep-view@none", "no blocker and an unreadable journal",
                           [](auto&) { return sleepView(Machine::bare, false); });
const RegisterRenderer r18("sleep-view@hostile", "forty hostile blockers and a sleep of 200 dark wakes",
                           [](auto&) { return sleepView(Machine::hostile, false); });
const RegisterRenderer r19("sleep-summary", "the laptop's finished sleeps",
                           [](auto&) { return sleepSummary(Machine::laptop); });
const RegisterRenderer r20("sleep-summary@hostile", "a sleep of 200 dark wakes with hostile reasons",
                           [](auto&) { return sleepSummary(Machine::hostile); });
const RegisterRenderer r21("sensors", "six chips of forty sensors, six fans, all sensors open",
                           [](auto&) { return sensorCards(Machine::desktop, false); });
// Differs from the entry before in the Fahrenheit flag alone, so the two pictures can be compared
// for the unit.
const RegisterRenderer r22("sensors@fahrenheit", "the desktop's sensors in Fahrenheit",
                           [](auto&) { return sensorCards(Machine::desktop, true); });
const RegisterRenderer r23("sensors@none", "a machine without named sensors or fans",
                           [](auto&) { return sensorCards(Machine::bare, false); });
const RegisterRenderer r24("sensors@hostile", "a sensor at 10,000 °C, a fan at -1 rpm, NaN everywhere",
                           [](auto&) { return sensorCards(Machine::hostile, false); });
const RegisterRenderer r25("fan-boost", "Fan Boost by temperature with the curve",
                           [](auto&) { return fanBoost(Machine::desktop, State::installed, Level::temperature, false); });
// The machine, the level and the unit all differ from the plain fan-boost entry, so the two are
// not a like-for-like pair.
const RegisterRenderer r26("fan-boost@medium", "Fan Boost at medium, in Fahrenheit",
                           [](auto&) { return fanBoost(Machine::laptop, State::installed, Level::medium, true); });
const RegisterRenderer r27("fan-boost@no-helper", "Fan Boost without the helper",
                           [](auto&) { return fanBoost(Machine::laptop, State::notInstalled, Level::automatic, false); });
const RegisterRenderer r28("fan-boost@hostile", "Fan Boost over hostile fans and temperatures",
                           [](auto&) { return fanBoost(Machine::hostile, State::installed, Level::temperature, false); });
const RegisterRenderer r29("fan-curve", "the Fan Boost curve with the dot at several temperatures",
                           [](auto&) { return fanCurve(); });
const RegisterRenderer r30("fan-boost-line", "the Fan Boost line at each level",
                           [](auto&) { return fanBoostLines(false); });
const RegisterRenderer r31("fan-boost-line@fahrenheit", "the Fan Boost line in Fahrenheit",
                           [](auto&) { return fanBoostLines(true); });

} // namespace

} // namespace tavrick::render
