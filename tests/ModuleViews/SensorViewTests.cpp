/*
 * Checks the sensor screens on two levels. Most tests build a SystemReading by hand, pass it to a
 * model's static functions and compare the texts, colours and counts that come back, with no
 * widget involved. The last test instead creates the views on an unthreaded Monitor and follows
 * which sample parts they demand while they are shown, folded, taken off screen and destroyed. The
 * model tests share a fixture that pins the locale, because the expected strings depend on it.
 */
#include "../Components/PinnedLocale.h"

#include "Components/Style/TemperatureColor.h"
#include "ModuleViews/Sensors/AllSensorsModel.h"
#include "ModuleViews/Sensors/FanListModel.h"
#include "ModuleViews/Sensors/SensorSummaryModel.h"
#include "ModuleViews/Sensors/ThermalPressureNotice.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrick {
namespace {

using tavrick::test::nan;
using tavrick::test::inf;
const Date now{800000000};

struct SensorViewTest : ::testing::Test {
    // A fixture member, so the pin is in place before each test body runs and lasts until that
    // test ends.
    test::PinnedLocale locale{test::english24};

    static SystemReading withSensors(SensorsReading sensors) {
        SystemReading reading(now, 2);
        reading.sensors = std::move(sensors);
        return reading;
    }
    // Passes an empty history, so what the tests see comes from the reading and the unit flag.
    static SensorSummaryModel summary(const std::optional<SystemReading>& reading, bool fahrenheit = false) {
        return SensorSummaryModel::make(reading, History(), nullptr, 44, 300, fahrenheit, now);
    }
};

TEST_F(SensorViewTest, TemperatureColoursAtTheirEdges) {
    // Each bound belongs to the hotter colour: 59.9 is green and 60 already yellow, and 80 and 95
    // step up the same way. NaN compares false with every bound, so it gets its own case: it must
    // come out red, not the green of a cool sensor.
    const std::pair<double, ColorName> cases[] = {{59.9, ColorName::green},  {60, ColorName::yellow},
                                                  {79.9, ColorName::yellow}, {80, ColorName::orange},
                                                  {94.9, ColorName::orange}, {95, ColorName::red},
                                                  {nan, ColorName::red},     {-inf, ColorName::green},
                                                  {10000, ColorName::red}};
    for (const auto& [celsius, color] : cases) EXPECT_EQ(temperatureColor(celsius).name, color) << celsius;
}

TEST_F(SensorViewTest, GroupRowsChartSeriesAndNotices) {
    // No reading at all makes the model empty. A reading without sensor groups does not: it
    // reports that there are no sensors and leaves the chart out.
    EXPECT_TRUE(summary(std::nullopt).isEmpty);
    auto bare = summary(withSensors({}));
    EXPECT_FALSE(bare.isEmpty);
    EXPECT_TRUE(bare.noSensors);
    EXPECT_FALSE(bare.chart);

    SensorsReading sensors;
    // After the group come the hottest and average temperatures in Celsius and the number of
    // sensors. The 79.9 shows that colour goes by the unrounded value: the row prints 80 °C but
    // stays yellow, where 80 itself would be orange.
    sensors.groups = {{SensorGroup::gpu, 79.9, 60, 3}, {SensorGroup::memory, 95, 70, 2}, {SensorGroup::storage, 40, 38, 1}};
    sensors.thermalPressure = ThermalPressure::heavy;
    auto model = summary(withSensors(sensors));
    ASSERT_EQ(model.rows.size(), 3u);
    EXPECT_EQ(model.rows[0].color.name, ColorName::yellow);
    EXPECT_EQ(model.rows[1].color.name, ColorName::red);
    EXPECT_EQ(model.rows[0].count, "3 sensors");
    EXPECT_EQ(model.rows[1].count, "2 sensors");
    EXPECT_EQ(model.rows[2].count, "1 sensor") << "a group of one sensor reads in the singular";
    EXPECT_EQ(model.rows[0].average, "avg 60°");
    EXPECT_EQ(model.rows[0].hottest, "80 °C");
    EXPECT_EQ(model.rows[0].symbol, "rectangle.3.group");
    ASSERT_TRUE(model.chart);
    ASSERT_EQ(model.chart->series.size(), 2u) << "only the first two groups";
    // These two series are the GPU and memory, which share a colour; the CPU series added below is
    // orange.
    EXPECT_EQ(model.chart->series[0].color.name, ColorName::purple);
    EXPECT_EQ(model.chart->series[1].color.name, ColorName::purple);
    EXPECT_EQ(model.chart->maximum, 110);
    EXPECT_EQ(model.pressure->text, "Thermal pressure is heavy: Linux slows the chip to cool it.");

    // Goes in at the front because the checks below read row 0 and series 0 as the CPU.
    sensors.groups.insert(sensors.groups.begin(), {SensorGroup::cpu, 50, 45, 8});
    sensors.thermalPressure = ThermalPressure::nominal;
    model = summary(withSensors(sensors), true);
    EXPECT_EQ(model.chart->series[0].color.name, ColorName::orange);
    // The chart's formatter takes Celsius and converts on output: 50 × 9 / 5 + 32 = 122.
    EXPECT_EQ(model.chart->format(50), "122°");
    EXPECT_EQ(model.rows[0].hottest, "122 °F");
    // Graded by the printed 122, this row would be red, as that is above 95.
    EXPECT_EQ(model.rows[0].color.name, ColorName::green) << "colours go by Celsius";
    EXPECT_FALSE(model.pressure);

    for (auto pressure : {ThermalPressure::moderate, ThermalPressure::trapping, ThermalPressure::sleeping})
        EXPECT_TRUE(thermalPressureNotice(pressure));
    EXPECT_FALSE(thermalPressureNotice(ThermalPressure::nominal));
}

TEST_F(SensorViewTest, FanRowsLabelsBarsAndTooltips) {
    SensorsReading one;
    // After the number come the speed, target, minimum and maximum. The bar shows where the speed
    // lies between the limits: (2180 − 1200) / (6000 − 1200), about 0.2. A lone fan is labelled
    // without a number.
    one.fans = {{0, 2180, 2200.0, 1200.0, 6000.0}};
    auto model = FanListModel::make(withSensors(one));
    ASSERT_EQ(model.rows.size(), 1u);
    EXPECT_EQ(model.rows[0].label, "Fan");
    EXPECT_EQ(model.rows[0].speed, "2180 rpm");
    EXPECT_NEAR(*model.rows[0].fraction, 980.0 / 4800, 1e-9);
    EXPECT_EQ(model.rows[0].toolTip, "Minimum 1200 rpm, maximum 6000 rpm, target 2200 rpm");

    SensorsReading hostile;
    // Three rows of extreme input: limits that coincide, which would make the bar divide by zero;
    // figures that are not finite; and the largest 64-bit number as the fan's number, where adding
    // one for the label would overflow.
    hostile.fans = {{0, -1, std::nullopt, 1200.0, 1200.0},
                    {1, nan, inf, -inf, inf},
                    {std::numeric_limits<std::int64_t>::max(), 1e12, -1.0, 0.0, 1e9}};
    model = FanListModel::make(withSensors(hostile));
    EXPECT_EQ(model.rows[0].label, "Fan 1");
    EXPECT_EQ(model.rows[0].speed, "-1 rpm");
    EXPECT_FALSE(model.rows[0].fraction) << "no bar when the minimum is not below the maximum";
    EXPECT_EQ(model.rows[0].toolTip, "Minimum 1200 rpm, maximum 1200 rpm, target –");
    EXPECT_EQ(model.rows[1].speed, "–");
    EXPECT_FALSE(model.rows[1].fraction);
    // 1e12 on a scale from 0 to 1e9 is held at a full bar.
    EXPECT_EQ(model.rows[2].fraction, 1.0);
    EXPECT_FALSE(model.rows[2].label.isEmpty());
    EXPECT_TRUE(FanListModel::make(withSensors({})).isEmpty);
}

TEST_F(SensorViewTest, AllSensorsGroupedInOrderThenByKey) {
    SensorsReading sensors;
    // The order is mixed on purpose, so both the sections and the cells inside them have to be
    // sorted. No sensor belongs to memory, and that group gets no section.
    sensors.sensors = {{"Tx01", SensorGroup::other, 30, std::string("acpitz")},
                       {"Tp02", SensorGroup::cpu, 61, std::string("Core 1")},
                       {"TH00", SensorGroup::storage, 39, std::string("Composite")},
                       {"Tp00", SensorGroup::cpu, 70, std::string("Package id 0")},
                       {"Tg00", SensorGroup::gpu, nan, std::nullopt},
                       {"Tp01", SensorGroup::cpu, 10000, std::string("\u202ECore\n0")}};
    const auto model = AllSensorsModel::make(withSensors(sensors), false);
    ASSERT_EQ(model.sections.size(), 4u);
    EXPECT_EQ(model.sections[0].group, SensorGroup::cpu);
    EXPECT_EQ(model.sections[1].group, SensorGroup::gpu);
    EXPECT_EQ(model.sections[2].group, SensorGroup::storage);
    EXPECT_EQ(model.sections[3].group, SensorGroup::other);
    ASSERT_EQ(model.sections[0].cells.size(), 3u);
    EXPECT_EQ(model.sections[0].cells[0].key, "Tp00");
    // The cells run Tp00, Tp01, Tp02, so this is the label with a direction override and a line
    // break in it; both are removed and the rest joined.
    EXPECT_EQ(model.sections[0].cells[1].name, "Core0");
    EXPECT_EQ(model.sections[0].cells[1].value, "10000°");
    EXPECT_EQ(model.sections[0].cells[1].color.name, ColorName::red);
    EXPECT_EQ(model.sections[1].cells[0].name, "Tg00") << "the key stands in for a missing label";
    EXPECT_EQ(model.sections[1].cells[0].value, "–");
    EXPECT_TRUE(model.sections[0].cells[0].toolTip.startsWith("Tp00: CPU"));
    EXPECT_EQ(AllSensorsModel::columns(100), 1);
    // Even a width that is not a number yields one column, so a layout has a column to work with.
    EXPECT_EQ(AllSensorsModel::columns(nan), 1);
    EXPECT_EQ(AllSensorsModel::columns(316), 2);
    // The narrower list has fewer columns, hence more rows and more height.
    EXPECT_GT(model.height(316), model.height(1000));
}

} // namespace
} // namespace tavrick

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "ModuleViews/Sensors/AllSensors.h"
#include "ModuleViews/Sensors/SensorSummary.h"
#include "ModuleViews/Sleep/SleepView.h"
#include "TestSupport.h"

#include <QToolButton>

namespace tavrick {
namespace {

TEST(SensorDemandsTest, ViewsAskForWhatTheyShowOnlyWhileSeen) {
    Monitor::Environment environment;
    environment.threaded = false;
    Monitor monitor(false, environment);
    {
        // The inner scope destroys the views before the monitor, so the demands left behind can be
        // checked after it.
        SensorSummary summary(monitor, nullptr, 44, 300);
        AllSensors all(monitor, nullptr, true);
        SleepView sleep(monitor, nullptr, true, 3, 1);
        EXPECT_EQ(monitor.demandedParts(), SampleParts()) << "nothing before the window is seen";

        summary.sampling()->setVisible(true);
        // The demand can't wait for data: no sample has been taken yet, and the summary needs one
        // before it can draw.
        EXPECT_EQ(monitor.demandedParts(), SampleParts::sensors) << "also with nothing to draw";
        all.setOnScreen(true);
        EXPECT_TRUE(all.isExpanded()) << "opens as asked each time it comes on screen";
        EXPECT_TRUE(monitor.demandedParts().contains(SampleParts::allSensors));
        all.setExpanded(false);
        EXPECT_FALSE(monitor.demandedParts().contains(SampleParts::allSensors)) << "a closed group asks for nothing";
        // Leaving the screen and returning forgets the manual close and restores the state given
        // to the constructor.
        all.setOnScreen(false);
        all.setOnScreen(true);
        EXPECT_TRUE(all.isExpanded());
        sleep.sampling()->setVisible(true);
        EXPECT_TRUE(monitor.demandedParts().contains(SampleParts::sleep));
        EXPECT_FALSE(all.toggle()->accessibleName().isEmpty());
    }
    // The views were still shown when destroyed, so destruction itself has to withdraw their
    // demands.
    EXPECT_EQ(monitor.demandedParts(), SampleParts()) << "released when the views go";
}

} // namespace
} // namespace tavrick
