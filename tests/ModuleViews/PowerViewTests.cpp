/*
 * Checks the text, rows, colours and chart bands that the power models make out of readings,
 * without showing a widget. Each test fills plain structs by hand, passes them to a model or to a
 * free text function, and compares the finished result. Several tests keep changing one reading as
 * they go, so the order of steps matters: a field set in one step still holds in the next until it
 * is reset. Missing, NaN, infinite and absurd values run through the same paths as ordinary ones.
 * One test goes further and loads stored history into a Monitor that runs without threads.
 */
#include "../Components/PinnedLocale.h"

#include "App/Monitor/Monitor.h"
#include "History/Metric.h"
#include "Components/Formatting/ValueFormat.h"
#include "ModuleViews/Power/AccessoryBatteriesModel.h"
#include "ModuleViews/Power/AccessoryRing.h"
#include "ModuleViews/Power/BatteryChargeChartModel.h"
#include "ModuleViews/Power/BatteryDetailsModel.h"
#include "ModuleViews/Power/BatteryDrainModel.h"
#include "ModuleViews/Power/ChipPowerModel.h"
#include "ModuleViews/Power/FrozenEnergyNoticeModel.h"
#include "ModuleViews/Power/PowerSummaryModel.h"
#include "Support/Clock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using tavrick::test::nan;
using tavrick::test::inf;

// The pinned locale and the fixed instant let tests compare whole strings, clock times included.
// 800000000 seconds is 9259 whole days and 22400 seconds, which the expected texts below read as
// 06:13. Changing it changes each clock time expected in the drain test.
struct PowerViewTest : ::testing::Test {
    test::PinnedLocale locale{test::english24};
    Date now{800000000};

    // Either part may be absent. A test passes std::nullopt for the battery to stand for a machine
    // that reports power alone.
    SystemReading reading(std::optional<BatteryReading> battery, std::optional<PowerReading> power = std::nullopt) {
        SystemReading r(now, 2);
        r.battery = battery;
        r.power = power;
        return r;
    }
    // Gives the summary an empty history, so what the tests see comes from the reading alone. An
    // empty optional stands for the time before a reading has arrived.
    PowerSummaryModel summary(const std::optional<SystemReading>& r) {
        return PowerSummaryModel::make(r, History(), nullptr, 130, 3600, now);
    }
};

// The cases fix which flag wins. Charging beats full, so a battery that reports both reads
// "Charging". On external power without charging, the 30 minute estimate is left out of the text.
// On battery the estimate becomes hours and minutes: 190 is 3h 10m.
TEST_F(PowerViewTest, BatteryStateAndFlowTexts) {
    struct Case {
        // A null state marks a case whose exact wording is not fixed. Then the loop checks only
        // how the text ends and never reads the other pointer.
        bool charging, external, full;
        std::optional<std::int64_t> minutes;
        const char* state;
        const char* after;
    };
    const Case cases[] = {
        {true, true, false, 65, "Charging, full in 1h 5m", "full in 1h 5m"},
        {true, true, true, std::nullopt, "Charging", "charging"},
        {false, true, true, std::nullopt, "Fully charged", "charged"},
        {false, true, false, 30, "Not charging", "on the adapter"},
        {false, false, false, 190, "3h 10m left", "3h 10m left"},
        {false, false, false, std::nullopt, "On battery", "on battery"},
        // A firmware's absurd estimate neither overflows nor crashes.
        {false, false, false, std::numeric_limits<std::int64_t>::max(), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        BatteryReading b;
        b.isCharging = c.charging;
        b.externalPower = c.external;
        b.isFullyCharged = c.full;
        b.timeRemaining = c.minutes;
        const QString state = batteryStateText(b);
        if (c.state) {
            EXPECT_EQ(state, QString::fromUtf8(c.state));
            EXPECT_EQ(batteryStateAfterCharge(b), QString::fromUtf8(c.after));
        } else {
            // The largest 64-bit count of minutes would overflow if it were multiplied into
            // seconds, so the check asks for a text of the usual form and leaves the figure open.
            EXPECT_TRUE(state.endsWith(" left")) << state.toStdString();
        }
    }
    // A default battery counts as unplugged. The sign of the draw is dropped in the text, so -7.4
    // reads "at 7.40 W", and the wattage stays even when the estimate is gone.
    BatteryReading b;
    b.timeRemaining = 190;
    b.watts = -7.4;
    EXPECT_EQ(batteryStateAfterCharge(b), "3h 10m left at 7.40 W");
    b.timeRemaining.reset();
    EXPECT_EQ(batteryStateAfterCharge(b), "on battery at 7.40 W");

    // Positive watts flow into the battery and negative ones out of it. 0.04 either way is too
    // little to name a direction, while 0.05 already counts as charging. Infinite values and NaN
    // get the neutral label, whatever their sign.
    const std::pair<std::optional<double>, const char*> flows[] = {
        {std::nullopt, "Battery"}, {0.04, "Battery"},  {-0.04, "Battery"},           {0.05, "Charging the battery"},
        {-3.1, "From the battery"}, {nan, "Battery"}, {-inf, "Battery"}, {inf, "Battery"}};
    for (const auto& [watts, label] : flows) {
        BatteryReading flow;
        flow.watts = watts;
        // An empty optional must not be dereferenced, so the failure message prints -99 in its
        // place.
        EXPECT_EQ(batteryFlowLabel(flow), label) << (watts ? *watts : -99);
    }
}

// Covers the order in which the headline picks its figure: the whole system's power first, the
// adapter's input next, and a dash when there is no reading at all.
TEST_F(PowerViewTest, HeadlineAdapterRowsAndTheDrainWarning) {
    EXPECT_EQ(summary(std::nullopt).headline.value, "–");
    EXPECT_EQ(summary(std::nullopt).headline.caption, "From the adapter");
    EXPECT_FALSE(summary(std::nullopt).charge);

    PowerReading power;
    power.system = 18.4;
    BatteryReading adapter;
    adapter.externalPower = true;
    adapter.adapterWatts = 96;
    adapter.adapterInputWatts = 40;
    // Both figures are present here, 18.4 W for the system and 40 W from the adapter, and the
    // system's wins.
    auto model = summary(reading(adapter, power));
    EXPECT_EQ(model.headline.value, "18.4 W");
    EXPECT_EQ(model.headline.caption, "System power");
    ASSERT_EQ(model.rows.size(), 3u);
    EXPECT_EQ(model.rows[0].value, "96.0 W");
    // Without a rated wattage the adapter row still has to say that one is plugged in. These
    // readings carry no power part either, so the headline falls back to the adapter's input of 40
    // W.
    adapter.adapterWatts.reset();
    EXPECT_EQ(summary(reading(adapter)).rows[0].value, "Connected");
    EXPECT_EQ(summary(reading(adapter)).headline.value, "40.0 W");

    struct Case {
        double watts;
        bool external;
        bool warns;
    };
    // The warning needs external power and a finite draw beyond 2 W. The bound itself does not
    // warn: -2.0 is quiet and -2.01 warns. The same -3.1 W without an adapter is ordinary battery
    // use, so it stays quiet.
    for (const Case& c : {Case{-3.1, true, true}, Case{-2.0, true, false}, Case{-2.01, true, true},
                          Case{-1.5, true, false}, Case{-3.1, false, false}, Case{-inf, true, false}}) {
        BatteryReading b;
        b.externalPower = c.external;
        b.watts = c.watts;
        const auto m = summary(reading(b));
        EXPECT_EQ(m.notice.has_value(), c.warns) << c.watts;
        // The notice and the colour of the last row must appear together; a change to one
        // condition has to reach the other.
        EXPECT_EQ(m.rows.back().color.has_value(), c.warns) << c.watts;
        // The last row shows the size of the flow without its sign. The infinite case has no
        // figure to compare, so it is checked for the missing warning only.
        if (std::isfinite(c.watts)) {
            EXPECT_EQ(m.rows.back().value, formatWatts(std::abs(c.watts)));
        }
    }
}

// One battery reading is changed in three steps, from complete, to partly missing, to broken. Rows
// are read by index, so a row that comes or goes shifts those after it.
TEST_F(PowerViewTest, BatteryDetailsRows) {
    BatteryReading b;
    b.health = 1.04;
    b.maxCapacity = 4382;
    b.designCapacity = 4563;
    b.cycles = 212;
    b.voltage = 11.424;
    auto model = BatteryDetailsModel::make(reading(b), false, false);
    ASSERT_FALSE(model.isEmpty);
    // Health above the design capacity is capped in the row, while the help keeps the measured
    // figure: 1.04 shows as 100% there and as 104.0% in the help.
    EXPECT_EQ(model.healthRows[0].value, "100%");
    EXPECT_EQ(model.healthRows[0].help, "Full-charge capacity is 104.0% of the design capacity");
    EXPECT_EQ(model.healthRows[1].value, "4382 of 4563 mAh");
    EXPECT_EQ(model.healthRows[2].value, "212");
    EXPECT_TRUE(model.showsHealthLink);
    ASSERT_EQ(model.rows.size(), 1u) << "no temperature row without a temperature, no energy mode row";
    EXPECT_EQ(model.rows[0].value, "11.42 V");

    // Without a design capacity the row drops its "of" part. The temperature row goes in front,
    // which moves the voltage from index 0 to index 1, and the energy mode comes last. With both
    // flags set, 30 °C reads as 86 °F.
    b.designCapacity.reset();
    b.temperature = 30;
    b.lowPowerMode = true;
    model = BatteryDetailsModel::make(reading(b), true, true);
    EXPECT_EQ(model.healthRows[1].value, "4382 mAh");
    EXPECT_FALSE(model.showsHealthLink);
    EXPECT_EQ(model.rows[0].value, "86 °F");
    EXPECT_EQ(model.rows.back().value, "Low Power");

    // The temperature is still set from the step before, so the infinite voltage is looked for at
    // index 1. Health that is not a number loses its help as well, since there is no percentage to
    // explain.
    b.maxCapacity.reset();
    b.health = nan;
    b.voltage = inf;
    model = BatteryDetailsModel::make(reading(b), false, false);
    EXPECT_EQ(model.healthRows[0].value, "–");
    EXPECT_FALSE(model.healthRows[0].help);
    EXPECT_EQ(model.healthRows[1].value, "–");
    EXPECT_EQ(model.rows[1].value, "–");
    EXPECT_TRUE(BatteryDetailsModel::make(reading(std::nullopt), false, false).isEmpty);
}

// The body depends on which figures exist and on the state of the energy counters. The steps build
// on one PowerReading, so the later ones still carry the memory, rails and total set earlier.
TEST_F(PowerViewTest, ChipPowerBodiesAndTheOtherRow) {
    EXPECT_TRUE(ChipPowerModel::make(reading(std::nullopt)).isEmpty);
    PowerReading power;
    power.cpu = 3;
    power.gpu = 1;
    power.counters = EnergyCounters::moving();
    auto model = ChipPowerModel::make(reading(std::nullopt, power));
    EXPECT_EQ(model.body, ChipPowerModel::Body::parts);
    EXPECT_FALSE(model.title.trailing);
    const auto labels = [](const ChipPowerModel& made) {
        QStringList list;
        for (const StatRow& row : made.rows) list << row.label;
        return list;
    };
    // Neural Engine and memory rows only where the machine has those power
    // channels: elsewhere they could only ever read the dash.
    EXPECT_EQ(labels(model), (QStringList{"CPU", "GPU"}));
    power.dram = 0.4;
    model = ChipPowerModel::make(reading(std::nullopt, power));
    EXPECT_EQ(labels(model), (QStringList{"CPU", "GPU", "Memory"}));
    EXPECT_EQ(model.rows[2].help, "DRAM");
    power.ane = 0.3;
    model = ChipPowerModel::make(reading(std::nullopt, power));
    EXPECT_EQ(labels(model), (QStringList{"CPU", "GPU", "Neural Engine", "Memory"}));
    EXPECT_EQ(model.rows[2].value, "0.30 W");
    // Presence decides whether there is a row, and the value decides what it shows. A NaN keeps
    // the Neural Engine row with a dash, whereas an empty optional removes it.
    power.ane = nan;
    EXPECT_EQ(ChipPowerModel::make(reading(std::nullopt, power)).rows[2].value, "–");
    power.ane.reset();

    // The remaining rails are summed into one row, 0.12 + 0.08 = 0.20 W, and itemised in its help.
    // The help lists the fabric first although the display was given first, so the order of the
    // input does not set the order of the text.
    power.rails = {{PowerRail::display, 0.12}, {PowerRail::fabric, 0.08}};
    power.soc = 4.2;
    model = ChipPowerModel::make(reading(std::nullopt, power));
    ASSERT_EQ(model.rows.size(), 4u);
    EXPECT_EQ(model.rows[3].label, "Other");
    EXPECT_EQ(model.rows[3].value, "0.20 W");
    EXPECT_EQ(model.rows[3].help, "Fabric: 0.08 W\nDisplay engines: 0.12 W");
    EXPECT_EQ(model.title.trailing, "4.20 W");

    // Counters marked unavailable do not hide figures that are there. Only once the CPU figure is
    // gone too does the body change and a notice appear.
    power.counters = EnergyCounters::unavailable();
    EXPECT_EQ(ChipPowerModel::make(reading(std::nullopt, power)).body, ChipPowerModel::Body::parts);
    power.cpu.reset();
    model = ChipPowerModel::make(reading(std::nullopt, power));
    EXPECT_EQ(model.body, ChipPowerModel::Body::gpuOnly);
    EXPECT_TRUE(model.notice);
    // No figure of any part (a machine that meters only the whole system):
    // no claim of a GPU figure, no row of dashes, the sentence.
    PowerReading systemOnly;
    systemOnly.system = 20;
    model = ChipPowerModel::make(reading(std::nullopt, systemOnly));
    EXPECT_EQ(model.body, ChipPowerModel::Body::none);
    EXPECT_TRUE(model.rows.empty());
    EXPECT_FALSE(model.notice);
    EXPECT_EQ(model.missing, "Linux gives no chip power reading on this computer.");
    EXPECT_EQ(ChipPowerModel::make(reading(std::nullopt, systemOnly), true).missing,
              "Linux gives no chip power reading on that computer.");
    // Memory alone is enough to leave the empty body, even with no GPU figure.
    systemOnly.dram = 0.5;
    EXPECT_EQ(ChipPowerModel::make(reading(std::nullopt, systemOnly)).body, ChipPowerModel::Body::gpuOnly);
    // Frozen counters decide the body although GPU, memory and rail figures are still set, and the
    // rows shrink to one.
    power.counters = EnergyCounters::frozen(30);
    model = ChipPowerModel::make(reading(std::nullopt, power));
    EXPECT_EQ(model.body, ChipPowerModel::Body::frozen);
    EXPECT_EQ(model.rows.size(), 1u);

    // Starts afresh so that no figure from the earlier steps can supply a number. Each row made
    // from these values has to show the dash.
    power = {};
    power.cpu = nan;
    power.gpu = inf;
    power.rails = {{PowerRail::media, nan}};
    power.counters = EnergyCounters::moving();
    for (const StatRow& row : ChipPowerModel::make(reading(std::nullopt, power)).rows) EXPECT_EQ(row.value, "–");
}

// A remote machine gets no button, whatever the helper's state, while locally only an installed
// helper goes without one.
TEST_F(PowerViewTest, FrozenNoticeByHelperState) {
    using State = HelperService::State;
    struct Case {
        bool remote;
        State state;
        const char* symbol;
        bool button;
    };
    for (const Case& c : {Case{true, State::notInstalled, "info.circle", false}, Case{false, State::needsApproval, "lock", true},
                          Case{false, State::installed, "hourglass", false}, Case{false, State::notInstalled, "info.circle", true},
                          Case{false, State::failed, "info.circle", true}}) {
        // The failure text is passed in each time, but the model may show it only for a local
        // helper whose state is failed. The other cases prove that it stays hidden.
        const auto model = FrozenEnergyNoticeModel::make(c.remote, c.state, "pkexec: dismissed");
        EXPECT_EQ(model.notice.symbol, c.symbol);
        EXPECT_EQ(model.button.has_value(), c.button);
        EXPECT_EQ(model.failure.has_value(), !c.remote && c.state == State::failed);
    }
    EXPECT_TRUE(FrozenEnergyNoticeModel::make(false, State::notInstalled, "").notice.text.contains("root"));
}

TEST_F(PowerViewTest, AdapterBandsOfTheChargeChart) {
    const Date start = now.adding(-86400);
    // Points are given in seconds after the start of the day. At 86.4 seconds to a point of width,
    // 8640 seconds lie 100 pt from the left.
    auto at = [&](double seconds) { return start.adding(seconds); };
    using Band = BatteryChargeChartModel::Band;
    // 1044 pt wide: a plot of 1000 pt over a day.
    const double width = 1044;
    auto bands = [&](std::vector<HistoryPoint> points) {
        return BatteryChargeChartModel::bands(points, start, 86400, width);
    };
    // A band runs from the first plugged point to the next unplugged one, so the first covers 8640
    // to 25920 seconds: left 100, width 200. The last is still plugged at the end of the day and
    // fills the right half.
    EXPECT_EQ(bands({{at(8640), 1}, {at(17280), 1}, {at(25920), 0}, {at(43200), 1}, {at(86400), 1}}),
              (std::vector<Band>{{100, 200}, {500, 500}}));
    // A run that began before the span starts at the left edge.
    EXPECT_EQ(bands({{at(-600), 1}, {at(8640), 0.2}}), (std::vector<Band>{{0, 100}}));
    // Two points a second apart still make a band 1 pt wide.
    EXPECT_EQ(bands({{at(86398), 1}, {at(86399), 1}}).front().width, 1);
    // NaN does not open a band. A span of zero or NaN would make the scale from seconds to points
    // meaningless, so no bands come back.
    EXPECT_TRUE(bands({{at(100), nan}, {at(200), 0}}).empty());
    EXPECT_TRUE(BatteryChargeChartModel::bands({{at(1), 1}}, start, 0, width).empty());
    EXPECT_TRUE(BatteryChargeChartModel::bands({{at(1), 1}}, start, nan, width).empty());
    // A canvas narrower than the scale's column has no plot, and no band runs negative.
    for (const Band& band : BatteryChargeChartModel::bands({{at(1), 1}, {at(9000), 0}}, start, 86400, 10)) {
        EXPECT_GE(band.left, 0);
        EXPECT_GE(band.width, 1);
    }
}

// The story's fields change step by step, and each text depends on what the earlier steps left in
// place.
TEST_F(PowerViewTest, DrainStoryTextsAndAppShares) {
    BatteryStory story;
    story.start = now.adding(-3600 * 5.8);
    story.startIsUnplug = true;
    EXPECT_EQ(stretchText(story, now), "On battery since 00:25, 5h 48m");
    // When the start is not a known unplugging, the true length is unknown. The text then says "at
    // least" and leaves out the duration.
    story.startIsUnplug = false;
    EXPECT_EQ(stretchText(story, now), "On battery since at least 00:25");
    story.end = now.adding(-3600);
    EXPECT_EQ(stretchText(story, now), "Last on battery 00:25–05:13, 4h 48m");

    // The apps add up to 14 against a battery energy of 10, so the share is capped at 100% instead
    // of reading 140%.
    story.energy = 10;
    story.apps = {{"A", 12}, {"B", 2}};
    EXPECT_EQ(drainFootnote(story),
              "Apps used 100% of it, on the CPU and GPU; the display, radios and the rest of the computer the remainder.");
    story.energy.reset();
    EXPECT_TRUE(drainFootnote(story).startsWith("The CPU and GPU energy each app used"));

    // A whole model over a monitor: unplugged 90 minutes ago, two apps.
    auto clock = std::make_shared<ManualClock>(1000.0, now);
    Monitor::Environment environment;
    environment.clock = clock;
    environment.threaded = false;
    Monitor monitor(false, environment);
    // One point a minute for three hours. The charge holds at 0.9 while plugged in, then falls by
    // 0.002 a minute to 0.722 at the newest point, close to the live reading of 0.72 applied
    // below.
    std::map<Metric, std::vector<HistoryPoint>> series;
    for (int minute = 180; minute > 0; --minute) {
        series[Metric::batteryPlugged()].push_back({now.adding(-minute * 60.0), minute > 90 ? 1.0 : 0.0});
        series[Metric::batteryCharge()].push_back({now.adding(-minute * 60.0), minute > 90 ? 0.9 : 0.9 - (90 - minute) * 0.002});
    }
    std::vector<MinuteCulprits> minutes;
    // The app minutes begin ten minutes after the unplugging, so all of them lie inside the
    // stretch on battery. Over 80 minutes Heavy adds up to 480, Light to 120 and Tiny to 24, which
    // fixes the order of the rows.
    for (int minute = 80; minute > 0; --minute) {
        MinuteCulprits m(Monitor::minuteStart(now.adding(-minute * 60.0)));
        m.energy = {{"Heavy", 6}, {"Light", 1.5}, {"Tiny", 0.3}};
        minutes.push_back(m);
    }
    monitor.loadDay(series, minutes, {{"Heavy", "/usr/bin/heavy"}});
    BatteryReading battery;
    battery.charge = 0.72;
    battery.maxCapacity = 5000;
    battery.voltage = 12;
    monitor.apply(reading(battery));
    const auto model = BatteryDrainModel::make(monitor, 14400, 44, 2);
    ASSERT_TRUE(model.stretch);
    EXPECT_TRUE(model.stretch->startsWith("On battery since "));
    ASSERT_TRUE(model.showsApps);
    ASSERT_EQ(model.apps.size(), 2u) << "only `count` rows";
    EXPECT_EQ(model.apps[0].name, "Heavy");
    EXPECT_EQ(model.apps[0].path, "/usr/bin/heavy");
    EXPECT_TRUE(model.apps[0].share);
    EXPECT_TRUE(model.energyLine);
    EXPECT_TRUE(model.title.trailing->startsWith("72% · "));
}

// The part's name is looked at before the category: Left and Right have their own symbols even for
// the category other. "Main" says nothing about the part, so there the category decides.
TEST_F(PowerViewTest, AccessoryRingsSymbolsAndHostileLists) {
    using Category = AccessoryBattery::Category;
    EXPECT_EQ(accessorySymbol("Left", "x", Category::other), "airpod.left");
    EXPECT_EQ(accessorySymbol("Right", "x", Category::other), "airpod.right");
    EXPECT_EQ(accessorySymbol("Case", "Buds PRO 2", Category::headphones), "airpodspro.chargingcase.wireless.fill");
    EXPECT_EQ(accessorySymbol("Case", "Buds", Category::headphones), "airpods.chargingcase.fill");
    EXPECT_EQ(accessorySymbol("Main", "x", Category::headphones), "headphones");
    EXPECT_EQ(accessorySymbol("Main", "x", Category::keyboard), "keyboard");
    EXPECT_EQ(accessorySymbol("Main", "x", Category::mouse), "magicmouse.fill");
    EXPECT_EQ(accessorySymbol("Main", "x", Category::trackpad), "rectangle.and.hand.point.up.left.filled");
    EXPECT_EQ(accessorySymbol("Main", "x", Category::gamepad), "gamecontroller.fill");
    EXPECT_EQ(accessorySymbol("Main", "x", Category::other), "battery.100percent");

    // The size sets the stroke and whether the percentage is drawn: 56 gives a line of 4 with the
    // figure, 40 a line of 3 without it.
    AccessoryRing caseRing{{"Case", 0.15, true}, "x", 56};
    EXPECT_EQ(caseRing.color(), ThemeColor{ColorName::red}) << "low wins over charging";
    EXPECT_EQ(caseRing.toolTip(), "Case: 15%, charging");
    EXPECT_EQ(caseRing.lineWidth(), 4);
    EXPECT_TRUE(caseRing.showsPercentage());
    // "Main" is not a name for people, so the tool tip says "Battery" instead.
    AccessoryRing keyboard{{"Main", 0.55, false}, "keyboard", 40};
    EXPECT_EQ(keyboard.color(), ThemeColor{ColorName::blue});
    EXPECT_EQ(keyboard.toolTip(), "Battery: 55%");
    EXPECT_EQ(keyboard.lineWidth(), 3);
    EXPECT_FALSE(keyboard.showsPercentage());
    EXPECT_EQ((AccessoryRing{{"Main", 0.5, true}, "", 20}.color()), ThemeColor{ColorName::green});
    // A charge past what a charge can be is no figure: no arc and the dash;
    // one within rounding of full is full.
    EXPECT_EQ((AccessoryRing{{"Main", 1.2, false}, "", 20}.arcFraction()), 0);
    EXPECT_EQ((AccessoryRing{{"Main", 1.004, false}, "", 20}.arcFraction()), 1);
    EXPECT_EQ((AccessoryRing{{"Main", -0.1, false}, "", 20}.arcFraction()), 0);
    EXPECT_EQ((AccessoryRing{{"Main", nan, false}, "", 20}.arcFraction()), 0);
    EXPECT_EQ((AccessoryRing{{"Main", 1.2, false}, "", 20}.toolTip()), "Battery: –");
    // The part's name comes from the device. The right-to-left override and the line break are
    // removed, as they could reorder or split the text around them.
    EXPECT_EQ((AccessoryRing{{"Pad\u202E\n", 0.5, false}, "", 20}.partName()), "Pad");

    SystemReading r(now, 2);
    r.accessories = std::vector<AccessoryBattery>{};
    // Many entries, control characters in the names and an impossible charge of 250% at once. No
    // entry is dropped, and the height of the list must stay finite.
    for (int i = 0; i < 500; ++i)
        r.accessories->push_back({std::to_string(i), "Evil\u202E\x07\nname", Category::mouse, {{"Main", 2.5, false}}});
    const auto list = AccessoryBatteriesModel::make(r, 22, true);
    ASSERT_EQ(list.entries.size(), 500u);
    EXPECT_EQ(list.entries[0].name, "Evilname");
    EXPECT_TRUE(std::isfinite(list.height()));
    EXPECT_TRUE(AccessoryBatteriesModel::make(SystemReading(now, 2), 56, false).isEmpty());
    // A ring size that is not a number falls back to 56, so it cannot spread into the layout.
    EXPECT_EQ(AccessoryBatteriesModel::make(r, nan, false).ringSize, 56);
}

} // namespace
} // namespace tavrick
