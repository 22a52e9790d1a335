/*
 * Builds made-up power, battery, sensor, sleep and fan data for four kinds of machine, along with
 * the live objects that hold it. Times are counted back from fixtureNow() through at(), and the
 * manual clocks given to the monitor, the sleep history and the helper client start at that same
 * moment, so ages agree with the data. machineMonitor() loads a day of history where the machine
 * has one, then applies the matching machineReading(). The helper client and the fan boost model
 * get into their state by running coroutines to the end with QCoro::waitFor before they are
 * returned.
 */
#include "PowerSensorFixtures.h"

#include "FixtureNumbers.h"
#include "Fixtures.h"

#include "App/Settings/AppSettings.h"
#include "History/Metric.h"
#include "Support/Clock.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace tavrick::render {

namespace {

using fixtures::inf;
using fixtures::nan;

// Takes hours before the fixture's present, so at(0.75) is 45 minutes ago. A negative number lands
// in the future, which the hostile blockers use with at(-5).
Date at(double hoursBack) { return fixtureNow().adding(-hoursBack * 3600); }

// Unplugged at 09:12 (5.8 h before 15:00), plugged in before that from
// 23:30, and on battery from 22:00 to 23:30 the evening before.
bool laptopPlugged(double hoursBack) { return hoursBack > 5.8 && (hoursBack < 15.5 || hoursBack > 17.0); }

// Walks the day from its oldest minute to its newest, because each charge level builds on the one
// before; the points therefore come out in time order.
std::map<Metric, std::vector<HistoryPoint>> laptopSeries() {
    std::map<Metric, std::vector<HistoryPoint>> series;
    series[Metric::systemPower()] = dayOfMinutes(11, 14, 4);
    std::vector<HistoryPoint> plugged;
    std::vector<HistoryPoint> charge;
    // Charging at 30 % an hour on the adapter, draining at 9.1 % an hour on
    // battery: full at the unplug, 47 % now.
    double level = 0.85;
    for (int i = 0; i < 1440; ++i) {
        // Runs from 24.0 at i = 0 down to 1/60 at i = 1439, so the last point is one minute old
        // rather than at the present itself.
        const double hoursBack = (1440 - i) / 60.0;
        const bool on = laptopPlugged(hoursBack);
        // The cap at 1.0 makes the end value independent of the 0.85 start: the long spell on the
        // adapter fills the battery first. From the unplug on, 348 minutes at 0.091 / 60 take off
        // about 0.528, which leaves 0.472.
        level = on ? std::min(1.0, level + 0.3 / 60) : std::max(0.05, level - 0.091 / 60);
        plugged.push_back({at(hoursBack), on ? 1.0 : 0.0});
        charge.push_back({at(hoursBack), level});
    }
    series[Metric::batteryPlugged()] = plugged;
    series[Metric::batteryCharge()] = charge;
    return series;
}

std::map<Metric, std::vector<HistoryPoint>> desktopSeries() {
    std::map<Metric, std::vector<HistoryPoint>> series;
    series[Metric::systemPower()] = dayOfMinutes(21, 160, 60);
    series[Metric::temperature(SensorGroup::cpu)] = dayOfMinutes(22, 45, 38);
    series[Metric::temperature(SensorGroup::gpu)] = dayOfMinutes(23, 30, 34);
    return series;
}

// Covers the last six hours, so it starts 12 minutes before the laptop's unplug 5.8 hours ago and
// takes in the whole spell on battery. The names have to match the keys of `paths` in
// machineMonitor(), which is where their executables come from.
std::vector<MinuteCulprits> drainingApps() {
    std::vector<MinuteCulprits> minutes;
    for (int i = 0; i < 360; ++i) {
        MinuteCulprits minute(Monitor::minuteStart(at(6.0 - i / 60.0)));
        // The sine moves Firefox between 1.1 and 2.1 with a period of about 57 minutes. Its lowest
        // value is still above Code's 0.9, so the order of the three apps holds in each minute.
        minute.energy = {{"Firefox", 1.6 + 0.5 * std::sin(i / 9.0)}, {"Code", 0.9}, {"Slack", 0.4}};
        minute.cpu = {{"Firefox", 0.22}, {"Code", 0.11}, {"Slack", 0.04}};
        minutes.push_back(std::move(minute));
    }
    return minutes;
}

BatteryReading laptopBattery() {
    BatteryReading battery;
    // Agrees with the last point of laptopSeries(), about 0.472. Change the drain rate or the
    // unplug time there and this number has to follow.
    battery.charge = 0.47;
    battery.health = 0.93;
    battery.cycles = 212;
    battery.designCapacity = 4563;
    battery.maxCapacity = 4382;
    battery.temperature = 31.6;
    battery.timeRemaining = 265;
    battery.voltage = 11.42;
    // Negative because the laptop is running on its battery at the fixture's present, as
    // laptopPlugged() has it.
    battery.watts = -9.84;
    return battery;
}

std::vector<AccessoryBattery> laptopAccessories() {
    using Category = AccessoryBattery::Category;
    // The devices have one part or three, and the headset's case stands between its left and right
    // buds, so the list is not already in a left, right, case order.
    return {
        {"/org/freedesktop/UPower/devices/keyboard_hid", "Logi MX Keys", Category::keyboard, {{"Main", 0.55, false}}},
        {"/org/freedesktop/UPower/devices/mouse_hid", "Logi MX Master 3S", Category::mouse, {{"Main", 0.12, true}}},
        {"/org/freedesktop/UPower/devices/headset_bt", "Soundcore Liberty 4 Pro", Category::headphones,
         {{"Left", 0.8, false}, {"Case", 0.15, true}, {"Right", 0.75, false}}},
    };
}

std::vector<SleepBlocker> laptopBlockers() {
    // One blocker of each kind used here. The first has no start time, while the others began 45
    // and 96 minutes ago; process names such as firefox-bin differ from the app names beside them.
    return {
        {"812.1", 812, "gnome-session-binary", "GNOME Shell", "/usr/bin/gnome-shell", SleepBlocker::Kind::system,
         "user session inhibited", std::nullopt},
        {"2231.1", 2231, "firefox-bin", "Firefox", "/usr/lib/firefox/firefox", SleepBlocker::Kind::display,
         "video-playing", at(0.75)},
        {"3120.1", 3120, "rhythmbox", "Rhythmbox", "/usr/bin/rhythmbox", SleepBlocker::Kind::idle, "Playing",
         at(1.6)},
    };
}

SensorsReading desktopSensors() {
    SensorsReading sensors;
    struct Chip {
        const char* prefix;
        SensorGroup group;
        const char* label;
        int count;
        double base;
    };
    // SensorGroup::other appears twice, so its 8 and 3 sensors fall into one group under different
    // key prefixes.
    const Chip chips[] = {
        {"Tp", SensorGroup::cpu, "Core", 16, 52},        {"Tg", SensorGroup::gpu, "edge", 3, 47},
        {"Tm", SensorGroup::memory, "DIMM", 4, 41},      {"TH", SensorGroup::storage, "Composite", 6, 38},
        {"Tx", SensorGroup::other, "acpitz temp", 8, 30}, {"Tb", SensorGroup::other, "Chipset PCH", 3, 55},
    };
    for (const Chip& chip : chips)
        for (int i = 0; i < chip.count; ++i) {
            // Writes the index as two digits, so Tp and 7 give Tp07. This holds for counts up to
            // 100; beyond that the first character would run past '9'.
            const std::string key = std::string(chip.prefix) + static_cast<char>('0' + i / 10) + static_cast<char>('0' + i % 10);
            std::string label = std::string(chip.label) + " " + std::to_string(i);
            if (chip.group == SensorGroup::cpu && i == 0) label = "Package id 0";
            // Index 5 is the last of the six storage sensors; the label is long enough to try a
            // row's width. Lowering the storage count below 6 would drop this case.
            if (chip.group == SensorGroup::storage && i == 5)
                label = "Samsung SSD 990 PRO 2TB with heatsink, sensor 2 (controller)";
            // The i * 7 % 11 term spreads readings over 0 to 10 degrees above the base without
            // randomness, repeating after 11 sensors. Index 3 gets 31.5 more as a hot spot: core 3
            // reads 52 + 10 + 31.5 = 93.5. Chips with only three sensors have no index 3 and so no
            // hot spot.
            sensors.sensors.push_back({key, chip.group, chip.base + (i * 7 % 11) + (i == 3 ? 31.5 : 0), label});
        }
    // Derived from the finished list, so it has to come after the loop; sensors added later would
    // be absent from the groups.
    sensors.groups = SensorGroupReading::groups(sensors.sensors);
    // Fans 4 and 5 have no third value. Fan 5 also has 1200 for both of its last two values while
    // its second is 2350, which gives a range of zero width with the speed outside it.
    for (int i = 0; i < 6; ++i)
        sensors.fans.push_back({i, 800.0 + i * 310, i < 4 ? std::optional(900.0 + i * 300) : std::nullopt,
                                i == 5 ? std::optional(1200.0) : std::optional(500.0),
                                i == 5 ? std::optional(1200.0) : std::optional(2400.0 + i * 200)});
    sensors.thermalPressure = ThermalPressure::moderate;
    return sensors;
}

std::string hostileDeviceName(int i) {
    // The literal is split after \x07 because a hex escape takes in as many hex digits as follow,
    // and the D and e of Device are hex digits. Joined together, they would become part of the
    // escape.
    std::string name = "Evil\u202E\x07" "Device\n\t<b>bold</b> " + std::to_string(i);
    if (i % 7 == 0) name += " with a name long enough to push every ring out of its row if it were not shortened";
    return name;
}

} // namespace

// Parts that a case does not assign stay as the SystemReading constructor left them, so a machine
// lacks a battery or accessories simply by not mentioning them.
SystemReading machineReading(Machine machine) {
    SystemReading reading(fixtureNow(), 2);
    switch (machine) {
    case Machine::laptop: {
        reading.battery = laptopBattery();
        reading.accessories = laptopAccessories();
        reading.blockers = laptopBlockers();
        PowerReading power;
        power.gpu = 1.42;
        power.system = 11.6;
        power.counters = EnergyCounters::frozen(42);
        reading.power = power;
        SensorsReading sensors;
        sensors.sensors = {{"Tp00", SensorGroup::cpu, 61.2, std::string("Package id 0")},
                           {"Tp01", SensorGroup::cpu, 58.0, std::string("Core 0")},
                           {"TB00", SensorGroup::battery, 31.6, std::string("BAT0")},
                           {"TH00", SensorGroup::storage, 39.9, std::string("Composite")}};
        // Computed from the list just above, as for the desktop, so the group figures cannot drift
        // from the sensors.
        sensors.groups = SensorGroupReading::groups(sensors.sensors);
        sensors.fans = {{0, 2180, 2200.0, 1200.0, 6000.0}};
        reading.sensors = sensors;
        break;
    }
    case Machine::desktop: {
        PowerReading power;
        power.cpu = 38.6;
        power.gpu = 12.3;
        power.dram = 3.1;
        // The sum of the parts: 38.6 + 12.3 + 3.1 plus the two rails' 0.20 make 54.2. The system
        // figure is larger than that, so some power stays outside the chip.
        power.soc = 54.2;
        power.system = 142.8;
        power.rails = {{PowerRail::fabric, 0.08}, {PowerRail::display, 0.12}};
        power.counters = EnergyCounters::moving();
        reading.power = power;
        reading.sensors = desktopSensors();
        // The list must exist before the loop can push through `->`.
        reading.blockers = std::vector<SleepBlocker>{};
        // Seven blockers cycle through kind values 0 to 2, with an empty reason on the odd ones,
        // and begin from 0 to 2.4 hours ago.
        for (int i = 0; i < 7; ++i)
            reading.blockers->push_back({std::to_string(900 + i) + ".1", 900 + i, "proc" + std::to_string(i),
                                         "App number " + std::to_string(i + 1), std::nullopt,
                                         static_cast<SleepBlocker::Kind>(i % 3), i % 2 ? "" : "busy", at(i * 0.4)});
        break;
    }
    case Machine::bare: {
        PowerReading power;
        power.counters = EnergyCounters::unavailable();
        reading.power = power;
        reading.sensors = SensorsReading{};
        // Present but empty, which is a different state from a list that was never assigned.
        reading.blockers = std::vector<SleepBlocker>{};
        break;
    }
    case Machine::hostile: {
        BatteryReading battery;
        // Charge is a share elsewhere in these fixtures, with 1.0 as full, so 2.5 is out of range.
        battery.charge = 2.5;
        battery.health = nan;
        battery.cycles = std::numeric_limits<std::int64_t>::max();
        battery.designCapacity = 0;
        battery.maxCapacity = -5;
        battery.temperature = 10000;
        battery.externalPower = true;
        battery.timeRemaining = std::numeric_limits<std::int64_t>::max();
        battery.voltage = inf;
        battery.watts = -inf;
        battery.adapterWatts = nan;
        battery.adapterName = "Adapter\u202E\x1b[31m <i>pwned</i>";
        battery.adapterInputWatts = inf;
        battery.lowPowerMode = true;
        reading.battery = battery;
        PowerReading power;
        power.cpu = nan;
        power.gpu = inf;
        power.ane = -inf;
        power.dram = -3;
        power.soc = nan;
        power.system = nan;
        power.rails = {{PowerRail::media, nan}, {PowerRail::fabric, 1e300}};
        power.counters = EnergyCounters::moving();
        reading.power = power;
        std::vector<AccessoryBattery> accessories;
        // The moduli 5, 3 and 2 are coprime, so part names, levels and flags meet in every
        // combination over 30 devices. Ids stay distinct; the second part of each device has a NaN
        // level.
        for (int i = 0; i < 500; ++i)
            accessories.push_back(
                {std::to_string(i),
                 hostileDeviceName(i),
                 static_cast<AccessoryBattery::Category>(i % 6),
                 {{i % 5 == 0 ? "Main" : "Part\u202E\n" + std::to_string(i), i % 3 == 0 ? 0.0 : 2.5, i % 2 == 0},
                  {"Case", nan, true}}});
        reading.accessories = accessories;
        SensorsReading sensors;
        sensors.sensors = {{"Tp00", SensorGroup::cpu, 10000, std::string("Package\u202E id\n0 <b>x</b>")},
                           {"Tp01", SensorGroup::cpu, nan, std::nullopt},
                           {"Tg00", SensorGroup::gpu, -inf, std::string("")},
                           {"Tx\x07z", SensorGroup::other, -273.15, std::string(300, 'W')}};
        // Written by hand instead of through SensorGroupReading::groups(), so that it can
        // contradict the list: there is a storage group though no storage sensor exists, and a
        // last value of -4.
        sensors.groups = {{SensorGroup::cpu, 10000, nan, 2}, {SensorGroup::gpu, -inf, -inf, -4},
                          {SensorGroup::storage, nan, nan, std::numeric_limits<std::int64_t>::max()}};
        sensors.fans = {{0, -1, nan, 1200.0, 600.0}, {1, nan, inf, -inf, inf}, {std::numeric_limits<std::int64_t>::max(), 1e12, -1.0, 0.0, 1e9}};
        sensors.thermalPressure = ThermalPressure::sleeping;
        reading.sensors = sensors;
        std::vector<SleepBlocker> blockers;
        // All forty share the id "x" and start five hours in the future, which covers duplicate
        // keys and negative ages.
        for (int i = 0; i < 40; ++i)
            blockers.push_back({"x", i, "proc\u202E\n" + std::to_string(i), hostileDeviceName(i), std::nullopt,
                                SleepBlocker::Kind::system, "<b>reason</b>\n\"quoted\"", at(-5)});
        reading.blockers = blockers;
        break;
    }
    }
    return reading;
}

// The history goes in before the reading is applied. The monitor is created with `parent` as its
// parent; the bare machine gets a reading and no history at all.
Monitor* machineMonitor(Machine machine, QObject* parent) {
    Monitor::Environment environment;
    auto clock = std::make_shared<ManualClock>(1000.0, fixtureNow());
    environment.clock = clock;
    environment.threaded = false;
    auto* monitor = new Monitor(false, std::move(environment), parent);
    const std::map<std::string, std::string> paths = {{"Firefox", "/usr/lib/firefox/firefox"},
                                                      {"Code", "/usr/share/code/code"},
                                                      {"Slack", "/usr/lib/slack/slack"}};
    switch (machine) {
    case Machine::laptop: monitor->loadDay(laptopSeries(), drainingApps(), paths); break;
    case Machine::desktop: monitor->loadDay(desktopSeries(), {}, paths); break;
    case Machine::bare: break;
    case Machine::hostile: {
        std::map<Metric, std::vector<HistoryPoint>> series;
        series[Metric::systemPower()] = {{at(2), nan}, {at(1.5), inf}, {at(1), -5}, {at(0.5), 1e300}};
        series[Metric::batteryCharge()] = {{at(3), 2.5}, {at(2), nan}, {at(1), -1}};
        // Besides NaN, this holds a point older than a day, two points only 0.36 seconds apart,
        // and 0.2, which is neither plugged nor unplugged.
        series[Metric::batteryPlugged()] = {{at(30), 1}, {at(3), nan}, {at(2), 1}, {at(1.9999), 1}, {at(1), 0.2}};
        std::vector<MinuteCulprits> minutes;
        MinuteCulprits minute(Monitor::minuteStart(at(1.5)));
        minute.energy = {{"Evil\u202E\n<b>app</b>", 1e9}, {"NaN app", nan}};
        minutes.push_back(minute);
        monitor->loadDay(series, minutes, {});
        break;
    }
    }
    monitor->apply(machineReading(machine));
    return monitor;
}

SleepHistory* machineSleeps(Machine machine, QObject* parent) {
    SleepHistory::Environment environment;
    environment.clock = std::make_shared<ManualClock>(1000.0, fixtureNow());
    environment.threaded = false;
    // Ignores the date range it is asked for and returns the same events on each call. It captures
    // `machine` by value because the history keeps the function after machineSleeps() has
    // returned.
    environment.readLog = [machine](Date, Date) -> std::optional<std::vector<PowerEvent>> {
        using Kind = PowerEvent::Kind;
        std::vector<PowerEvent> events;
        // No log at all, as opposed to a log that was read and holds no events.
        if (machine == Machine::bare) return std::nullopt;
        if (machine == Machine::hostile) {
            events.push_back({at(20), Kind::sleep, "\u202E<b>Evil Sleep</b>\n", 90, true, std::nullopt});
            // Two hundred dark wakes three minutes apart, from 19.9 down to 9.95 hours ago, inside
            // the sleep that began at 20. They repeat 9 reasons and 5 process names, so grouping
            // has something to merge.
            for (int i = 0; i < 200; ++i)
                events.push_back({at(19.9 - i * 0.05), Kind::darkWake, "rtc\u202E\n" + std::to_string(i % 9), 89,
                                  true, WakeRequest{"proc\u202E<i>" + std::to_string(i % 5) + "</i>", "wake",
                                                    std::nullopt, std::nullopt}});
            events.push_back({at(5), Kind::wake, "\x07", 0, true, std::nullopt});
            return events;
        }
        // Appends one whole sleep: its start, its dark wakes and its wake. Calls must go from
        // oldest to newest to keep the log in time order. Dark wakes carry the charge from before
        // the sleep, so a drop such as 81 to 78 shows only at the final wake.
        auto sleep = [&](double start, double end, const char* reason, std::int64_t before, std::int64_t after,
                         bool battery, int darkWakes, const char* waker) {
            events.push_back({at(start), Kind::sleep, reason, before, battery, std::nullopt});
            for (int i = 0; i < darkWakes; ++i) {
                // Spaces the dark wakes evenly and strictly between start and end: one wake
                // between 3.2 and 2.9 falls at 3.05. The multiplication has to come first, since
                // (i + 1) / (darkWakes + 1) alone would be an integer division giving 0.
                const double when = start - (start - end) * (i + 1) / (darkWakes + 1);
                if (i % 3 == 0)
                    events.push_back({at(when), Kind::darkWake, "rtc", before, battery,
                                      WakeRequest{"systemd-timesyncd", "wake", std::string("NTP sync"), std::nullopt}});
                else
                    events.push_back({at(when), Kind::darkWake, i % 3 == 1 ? "wlan" : "xhc usb", before, battery,
                                      std::nullopt});
            }
            events.push_back({at(end), Kind::wake, waker, after, battery, std::nullopt});
        };
        sleep(39.3, 37.0, "Idle Sleep", 0, 0, false, 0, "rtc");
        sleep(15.33, 7.92, "Clamshell Sleep", 81, 78, true, 14, "lid open");
        sleep(3.2, 2.9, "Software Sleep", 64, 63, true, 1, "power button");
        // A sleep with no wake after it, so the log ends with one still open.
        events.push_back({at(0.4), Kind::sleep, "Idle Sleep", 48, true, std::nullopt});
        return events;
    };
    auto* history = new SleepHistory(std::move(environment), parent);
    history->refresh(true);
    return history;
}

// The state is not set directly but reached by the client's own calls, against an environment that
// answers accordingly. Values other than installed and failed take the refresh path with a unit
// reported as "not-found".
HelperClient* helperInState(HelperService::State state, QObject* parent) {
    HelperClient::Environment environment;
    environment.socketPath = "/nonexistent/tavrick-render.sock";
    const bool installed = state == HelperService::State::installed;
    // `installed` lives in the closure, not in the coroutine's frame, so the closure must outlive
    // the task it returns; it is stored in the environment handed to the client.
    environment.unitFileState = [installed]() -> QCoro::Task<std::optional<std::string>> {
        co_return std::string(installed ? "enabled" : "not-found");
    };
    environment.runSetup = [](const std::string&) -> QCoro::Task<HelperClient::SetupResult> {
        co_return HelperClient::SetupResult{false, "pkexec: Not authorized (the fixture installs nothing)."};
    };
    environment.clock = std::make_shared<ManualClock>(1000.0, fixtureNow());
    auto* client = new HelperClient(std::move(environment), parent);
    // Failure comes from an attempted install, which runSetup above turns down with an error text.
    if (state == HelperService::State::failed)
        QCoro::waitFor(client->install());
    else
        QCoro::waitFor(client->refresh());
    return client;
}

namespace {

// A helper that holds every fan for any boost and reports it.
class FixtureFanHelper final : public FanBoostHelper {
public:
    explicit FixtureFanHelper(HelperService::State state) : state_(state) {}
    HelperService::State helperState() const override { return state_; }
    std::optional<FanBoostRequest> sentRequest() const override { return sent_; }
    QCoro::Task<std::pair<bool, std::optional<std::string>>> sendFanBoost(const FanBoostRequest& request) override {
        sent_ = request;
        co_return std::pair<bool, std::optional<std::string>>{true, std::nullopt};
    }
    QCoro::Task<std::optional<FanBoostStatus>> readFanBoostStatus() override {
        FanBoostStatus status;
        // `sent_` is empty until the first request, so it is tested before it is dereferenced. A
        // request that is not a boost gives level 0, just like no request.
        status.level = sent_ && sent_->isBoost() ? 0.5 : 0;
        for (int i = 0; i < 2; ++i) {
            FanState fan;
            fan.id = i;
            fan.minimum = 1200;
            fan.maximum = 6000;
            // Halfway between the limits, 1200 + 0.5 × 4800, to match the boost level of 0.5. The
            // speeds stay at 3600 whatever was sent.
            fan.actual = 3600;
            fan.target = 3600;
            fan.manual = sent_ && sent_->isBoost() && i == 0 ? true : sent_ && sent_->isBoost();
            status.fans.push_back(fan);
        }
        status.temperature = 72.5;
        co_return status;
    }

private:
    HelperService::State state_;
    std::optional<FanBoostRequest> sent_;
};

} // namespace

SettingsStore* fixtureSettings(bool fahrenheit, QObject* parent) {
    // On the heap because the folder must last as long as the store whose file is inside it, well
    // beyond this call.
    auto* folder = new QTemporaryDir();
    auto* store = new SettingsStore(std::filesystem::path(folder->path().toStdString()) / "Tavrick.conf", parent);
    // `destroyed` is emitted from QObject's destructor, after SettingsStore's own has finished, so
    // the folder is removed only once the store is done with its file.
    QObject::connect(store, &QObject::destroyed, [folder] { delete folder; });
    AppSettings::registerDefaults(*store);
    if (fahrenheit) store->setString(SettingsKeys::temperatureUnit, "fahrenheit");
    return store;
}

std::shared_ptr<FanBoostFixture> fanBoostFixture(FanBoostModel::Level level, bool fahrenheit, QObject* parent) {
    auto fixture = std::make_shared<FanBoostFixture>();
    // Made without a Qt parent because the fixture owns the store; a parent as well would delete
    // it a second time.
    fixture->settings.reset(fixtureSettings(fahrenheit, nullptr));
    fixture->helper = std::make_unique<FixtureFanHelper>(HelperService::State::installed);
    // The model is handed the store and the helper by reference, so both have to exist before it
    // and outlive it.
    fixture->model = std::make_unique<FanBoostModel>(*fixture->settings, *fixture->helper);
    // Waits until the level has been set, so the model is not returned halfway through the change.
    QCoro::waitFor(fixture->model->setLevel(level));
    // Kept alive as long as the picture's widgets.
    auto* keeper = new QObject(parent);
    // The empty lambda exists for its capture: the connection holds a share of the fixture until
    // `keeper` is destroyed along with `parent`. Without it, the fixture would go as soon as the
    // caller dropped the returned pointer.
    QObject::connect(keeper, &QObject::destroyed, [fixture] {});
    return fixture;
}

} // namespace tavrick::render
