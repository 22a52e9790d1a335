/*
 * Drives a StatusLabel through its real inputs: readings go into a Monitor, keys into a
 * SettingsStore and layout edits into a MenuBarConfiguration, and the tests then look at the
 * content the label made of them. The fixture counts contentChanged signals, so a test can tell
 * content that was announced from content that merely stayed right. Readings are stamped from a
 * shared tick counter, which a test moves on by hand before it applies a further one. A predicate
 * given to the label stands for whether anything shows it, which decides whether updates are built
 * at once or left for later.
 */
#include "MenuBar/StatusLabel.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/PinnedLocale.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "StatusTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using M = Module;
using S = SegmentStyle;

class StatusLabelTest : public ::testing::Test {
protected:
    // Defaults and layout are in place before the label is made, so its first content already
    // follows them. The counter is connected last and sees nothing of this setup.
    StatusLabelTest() {
        AppSettings::registerDefaults(store);
        Monitor::Environment environment;
        // Without a thread the effect of apply() can be checked on the very next line.
        environment.threaded = false;
        monitor = std::make_unique<Monitor>(false, std::move(environment));
        MenuBarLayout layout;
        layout.order = {M::sensors, M::cpu, M::memory, M::power};
        // Memory has a place in the order but is not in the bar, so a test can add it and see it
        // land between CPU and power.
        layout.inBar = {M::cpu, M::sensors, M::power};
        layout.inMenu = {M::cpu};
        layout.styles = {{M::cpu, S::value}, {M::sensors, S::caption}, {M::power, S::value}};
        configuration.setLayout(layout);
        label = std::make_unique<StatusLabel>(*monitor, configuration, store);
        // No receiver object is given, so the connection lasts as long as the label, and the
        // lambda may use the fixture until then.
        QObject::connect(label.get(), &StatusLabel::contentChanged, [this] { ++changes; });
    }

    SystemReading reading(double cpu, double cpuTemperature) const {
        SystemReading r(test::at(ticks), 2);
        r.cpu = CPUReading{};
        r.cpu->user = cpu;
        r.sensors = SensorsReading{};
        // Two groups with different temperatures, so a change of the chosen group shows in the
        // text.
        r.sensors->groups = {test::sensorGroup(SensorGroup::cpu, cpuTemperature),
                             test::sensorGroup(SensorGroup::storage, 38)};
        return r;
    }

    std::vector<std::string> tops() const {
        std::vector<std::string> result;
        // A segment without a top text keeps its place as "(none)", so the indexes still match the
        // items.
        for (const auto& item : label->content().items) result.push_back(item.segment.top.value_or("(none)"));
        return result;
    }

    test::PinnedLocale locale{test::english24};
    test::TempDir dir;
    SettingsStore store{dir.path() / "Tavrick.conf"};
    MenuBarConfiguration configuration{store};
    // Declared before the label, which was built from a reference to it and so has to be destroyed
    // first.
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<StatusLabel> label;
    int changes = 0;
    double ticks = 0;
};

TEST_F(StatusLabelTest, FollowsReadingsOnlyWhenWhatItShowsChanges) {
    // Sensors come first because the layout's order decides, not the order of inBar.
    EXPECT_EQ(tops(), (std::vector<std::string>{"–°", "–", "–W"}));
    monitor->apply(reading(0.42, 52));
    EXPECT_EQ(tops(), (std::vector<std::string>{"52°", "42%", "–W"}));
    EXPECT_EQ(changes, 1);
    // A reading whose texts round the same changes nothing.
    ticks += 2;
    // 42.1% and 52.2° round to the 42% and 52° already shown.
    monitor->apply(reading(0.421, 52.2));
    EXPECT_EQ(changes, 1);
}

TEST_F(StatusLabelTest, FollowsTheSettingsAndTheLayoutAtOnce) {
    monitor->apply(reading(0.42, 52));
    const int before = changes;

    store.setString(SettingsKeys::menuBarSensorsGroup, "storage");
    EXPECT_EQ(label->content().items[0].segment.caption, "SSD");
    EXPECT_EQ(tops()[0], "38°");
    // Any other text means the CPU group.
    store.setString(SettingsKeys::menuBarSensorsGroup, "gpus");
    EXPECT_EQ(tops()[0], "52°");

    store.setString(SettingsKeys::temperatureUnit, "fahrenheit");
    // 52 °C is 125.6 °F, rounded to 126. The capital F tried next is not the stored name, so
    // Celsius returns.
    EXPECT_EQ(tops()[0], "126°");
    store.setString(SettingsKeys::temperatureUnit, "Fahrenheit");
    EXPECT_EQ(tops()[0], "52°");

    // The flag alone makes a new picture, with the same readings.
    const int beforeMonochrome = changes;
    store.setBoolean(SettingsKeys::menuBarMonochrome, true);
    EXPECT_TRUE(label->content().monochrome);
    EXPECT_EQ(changes, beforeMonochrome + 1);

    configuration.setStyle(S::bar, M::cpu);
    ASSERT_TRUE(label->content().items[1].segment.bar);
    configuration.setInBar(true, M::memory);
    EXPECT_EQ(label->content().items.size(), 4u);
    EXPECT_EQ(label->content().items[2].name, "memory");
    EXPECT_GT(changes, before + 4);
}

TEST_F(StatusLabelTest, IconOnlyShowsTheProductIconWhateverTheLayout) {
    EXPECT_EQ(label->accessibleLabel().toStdString(), "Sensors, CPU, Power");
    store.setBoolean(SettingsKeys::menuBarIconOnly, true);
    EXPECT_TRUE(label->content().iconOnly);
    EXPECT_TRUE(label->content().items.empty());
    EXPECT_EQ(label->accessibleLabel().toStdString(), "Tavrick");
    // The edit shows nothing now but is not lost: Memory is in the label once icon-only is off.
    configuration.setInBar(true, M::memory);
    EXPECT_TRUE(label->content().items.empty());
    store.setBoolean(SettingsKeys::menuBarIconOnly, false);
    EXPECT_EQ(label->accessibleLabel().toStdString(), "Sensors, CPU, Memory, Power");

    StatusLabelContent empty;
    EXPECT_TRUE(statusAccessibleLabel(empty).isEmpty());
}

TEST_F(StatusLabelTest, BuildsNothingWhileNothingShowsItAndTellsTheLatestOnceShownAgain) {
    bool shown = false;
    int asked = 0;
    label->setShownWhen([&] {
        ++asked;
        return shown;
    });
    const StatusLabelContent atStart = label->content();
    // Readings, a setting and a layout edit while hidden: nothing is built.
    for (double cpu : {0.10, 0.20, 0.30}) {
        ticks += 2;
        monitor->apply(reading(cpu, 50 + cpu * 10));
    }
    store.setBoolean(SettingsKeys::menuBarMonochrome, true);
    configuration.setInBar(true, M::memory);
    // The monochrome flag and the added module are both absent, so settings and layout edits wait
    // just as readings do.
    EXPECT_EQ(label->content(), atStart);
    EXPECT_EQ(changes, 0);
    // Shows that updates did reach the label and were held back by the predicate.
    EXPECT_GT(asked, 0);

    // Shown again: the next reading builds everything that changed meanwhile.
    shown = true;
    ticks += 2;
    monitor->apply(reading(0.42, 52));
    // Turning the flag alone tells the label nothing; the reading makes it ask again, and one
    // signal covers all that was missed.
    EXPECT_EQ(tops(), (std::vector<std::string>{"52°", "42%", "–", "–W"}));
    EXPECT_TRUE(label->content().monochrome);
    EXPECT_EQ(changes, 1);

    // Hidden through a reading that changes nothing visible, the label still
    // tells of its content when asked again: whoever shows it now gets it.
    shown = false;
    ticks += 2;
    monitor->apply(reading(0.421, 52.2));
    label->refresh();
    EXPECT_EQ(changes, 2);
    // Shown all along, an unchanged content is not told again.
    shown = true;
    label->refresh();
    EXPECT_EQ(changes, 2);
}

TEST_F(StatusLabelTest, StatusSettingsReadTheStoredKeysStrictly) {
    EXPECT_EQ(statusSettings(store), StatusSettings{});
    store.setString(SettingsKeys::menuBarSensorsGroup, "battery");
    store.setString(SettingsKeys::temperatureUnit, "fahrenheit");
    store.setBoolean(SettingsKeys::menuBarMonochrome, true);
    EXPECT_EQ(statusSettings(store), (StatusSettings{SensorGroup::battery, true, true, false}));
}

} // namespace
} // namespace tavrick
