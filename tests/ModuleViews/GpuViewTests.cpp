/*
 * Tests the GPU and Neural Engine summaries, first as models made from a reading and a history,
 * then as widgets attached to a monitor. The model cases check the figures, the dash for a missing
 * or unusable value, and when a summary takes no space at all. The last case applies readings to a
 * monitor and checks that both widgets appear and disappear with them.
 */
#include "ViewTestSupport.h"

#include "../Components/PinnedLocale.h"
#include "tools/RenderView/ModuleFixtures.h"

#include "Components/Style/Palette.h"
#include "History/Metric.h"
#include "ModuleViews/GPU/GPUSummary.h"
#include "ModuleViews/GPU/NeuralEngineSummary.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using test::PinnedLocale;

// A fixed instant shared by readings and samples, so that a sample's age against the 3600-second
// span does not depend on when the test runs.
const Date gpuAt = Date::fromUnix(1791903600);
// The en dash that the summaries show in place of a missing figure.
const QString gpuDash(QChar(0x2013));

// Either part may be absent, which is different from a part that is present but empty: the first
// hides the GPU summary, the second leaves it visible with dashes.
std::optional<SystemReading> gpuReadingWith(std::optional<GPUReading> gpu, std::optional<PowerReading> power) {
    SystemReading reading(gpuAt, 2);
    reading.gpu = std::move(gpu);
    reading.power = std::move(power);
    return reading;
}

PowerReading powerWith(std::optional<double> gpu, std::optional<double> ane) {
    PowerReading power;
    power.gpu = gpu;
    power.ane = ane;
    return power;
}

TEST(GPUSummary, ShowsUtilisationItsPartsFrequencyMemoryAndPower) {
    PinnedLocale locale(test::english24);
    GPUReading gpu;
    gpu.utilization = 0.634;
    gpu.active = 0.97;
    gpu.mhz = 912;
    gpu.maxMHz = 1398;
    // 1.2 × 1024³ bytes, rounded to a whole byte, so "1.20 GB" below means binary gigabytes.
    gpu.memoryUsed = 1'288'490'189;
    History history;
    // Ten samples two seconds apart, from 20 to 2 seconds before the reading. All lie within the
    // span, so the chart must keep ten points.
    for (int i = 0; i < 10; ++i) history.append(Metric::gpu(), 0.1 * i, gpuAt.adding(-20 + i * 2.0), true);
    const GPUSummaryModel model = GPUSummaryModel::make(gpuReadingWith(gpu, powerWith(1.234, std::nullopt)), history, 3600, 100);
    ASSERT_TRUE(model.isVisible);
    EXPECT_EQ(model.headline.headline.value, "63%");
    EXPECT_EQ(model.headline.headline.caption, "Utilization");
    ASSERT_EQ(model.headline.rows.size(), 3u);
    EXPECT_EQ(model.headline.rows[0].label, "Renderer");
    // Renderer and Tiler were never set, yet their rows stay with a dash, so the rows keep their
    // places.
    EXPECT_EQ(model.headline.rows[0].value, gpuDash);
    EXPECT_EQ(model.headline.rows[1].label, "Tiler");
    EXPECT_EQ(model.headline.rows[1].value, gpuDash);
    EXPECT_EQ(model.headline.rows[2].label, "Active");
    EXPECT_EQ(model.headline.rows[2].value, "97%");
    // Only "Active" explains itself.
    EXPECT_FALSE(model.headline.rows[0].help);
    EXPECT_EQ(model.headline.rows[2].help, "Share of the time the GPU was out of its off state");

    ASSERT_EQ(model.chart.series.size(), 1u);
    EXPECT_EQ(model.chart.series[0].id, "GPU");
    EXPECT_EQ(model.chart.series[0].color, Palette::gpu);
    EXPECT_EQ(model.chart.series[0].points.size(), 10u);
    EXPECT_FALSE(model.chart.stacked);
    // Utilization is a share, so the chart's top is fixed at 1. The power chart further down has
    // no fixed maximum.
    EXPECT_EQ(model.chart.maximum, 1.0);
    EXPECT_FALSE(model.chart.culprits);

    ASSERT_EQ(model.details.size(), 4u);
    EXPECT_EQ(model.details[0].label, "Frequency");
    // Each figure picks its own unit: 912 stays in MHz while 1398 becomes 1.40 GHz.
    EXPECT_EQ(model.details[0].value, "912 MHz of 1.40 GHz");
    EXPECT_EQ(model.details[1].label, "Memory in use");
    EXPECT_EQ(model.details[1].value, "1.20 GB");
    EXPECT_EQ(model.details[2].label, "Memory allocated");
    EXPECT_EQ(model.details[2].value, gpuDash);
    EXPECT_EQ(model.details[3].label, "Power");
    EXPECT_EQ(model.details[3].value, "1.23 W");
}

TEST(GPUSummary, FrequencyAndPowerWhenTheirFiguresAreMissing) {
    PinnedLocale locale(test::english24);
    struct Case {
        std::optional<double> mhz;
        std::optional<double> maxMHz;
        QString text;
    };
    // Without a current frequency the maximum is dropped and only the dash remains; without a
    // maximum the current one still shows, followed by "of" and the dash.
    const Case cases[] = {
        {912.0, std::nullopt, "912 MHz of " + gpuDash},
        {std::nullopt, 1398.0, gpuDash},
        {std::nullopt, std::nullopt, gpuDash},
        {2410.0, 2615.0, "2.41 GHz of 2.62 GHz"},
    };
    for (const Case& c : cases) {
        GPUReading gpu;
        gpu.mhz = c.mhz;
        gpu.maxMHz = c.maxMHz;
        EXPECT_EQ(GPUSummaryModel::frequencyText(gpu), c.text);
    }
    // No power part: the power shows the dash while the rest shows.
    const GPUSummaryModel noPower = GPUSummaryModel::make(gpuReadingWith(GPUReading{}, std::nullopt), History(), 3600, 100);
    ASSERT_TRUE(noPower.isVisible);
    EXPECT_EQ(noPower.details[3].value, gpuDash);
    EXPECT_EQ(noPower.details[1].value, gpuDash);
    // No GPU part, or no reading: nothing.
    EXPECT_FALSE(GPUSummaryModel::make(gpuReadingWith(std::nullopt, powerWith(3, 1)), History(), 3600, 100).isVisible);
    EXPECT_FALSE(GPUSummaryModel::make(std::nullopt, History(), 3600, 100).isVisible);
}

TEST(NeuralEngineSummary, WorksFromFiveHundredthsOfAWattAndShowsItsPeak) {
    PinnedLocale locale(test::english24);
    struct Case {
        double watts;
        QString state;
    };
    // The limit is inclusive: exactly 0.05 W counts as working and 0.049 W as resting.
    for (const Case& c : {Case{0.05, "working"}, Case{0.049, "resting"}, Case{0, "resting"}, Case{3.2, "working"}}) {
        const auto model = NeuralEngineSummaryModel::make(gpuReadingWith(std::nullopt, powerWith(std::nullopt, c.watts)),
                                                          History(), nullptr, 3600, 70);
        ASSERT_TRUE(model.isVisible);
        EXPECT_EQ(model.state, c.state) << c.watts;
    }

    History history;
    history.append(Metric::anePower(), 0.4, gpuAt.adding(-4000), true);  // before the span
    history.append(Metric::anePower(), 1.25, gpuAt.adding(-600), true);
    history.append(Metric::anePower(), 0.2, gpuAt.adding(-300), true);
    const auto model =
        NeuralEngineSummaryModel::make(gpuReadingWith(std::nullopt, powerWith(2, 0.01)), history, nullptr, 3600, 70);
    EXPECT_EQ(model.title.title, "Neural Engine");
    // The peak comes from the history, not from the current 0.01 W or the latest sample of 0.2 W.
    EXPECT_EQ(model.title.trailing, "peak 1.25 W");
    EXPECT_EQ(model.power, "0.01 W");
    ASSERT_EQ(model.chart.series.size(), 1u);
    EXPECT_EQ(model.chart.series[0].color, Palette::neuralEngine);
    EXPECT_FALSE(model.chart.maximum);
    EXPECT_EQ(model.chart.culprits, CulpritKind::energy);
    EXPECT_EQ(model.chart.format(1.5), "1.50 W");

    // No history within the span: no peak, the power and the chart still show.
    const auto quiet = NeuralEngineSummaryModel::make(gpuReadingWith(std::nullopt, powerWith(2, 0.3)), History(), nullptr,
                                                      3600, 70);
    EXPECT_FALSE(quiet.title.trailing);
    EXPECT_EQ(quiet.power, "0.30 W");
    // The NaN comes first on purpose. Every ordered comparison with NaN is false, so a plain
    // running maximum that started from it would never move on to 0.5.
    EXPECT_EQ(NeuralEngineSummaryModel::peak({{gpuAt, std::nan("")}, {gpuAt, 0.5}, {gpuAt, -1}}), 0.5);
}

TEST(NeuralEngineSummary, TakesNoSpaceWhereTheReadingHasNoNeuralEnginePower) {
    // Three ways to have no figure: no reading, a reading without a power part, and a power part
    // without this one value. GPU power of 3 W does not stand in for it.
    EXPECT_FALSE(NeuralEngineSummaryModel::make(std::nullopt, History(), nullptr, 3600, 70).isVisible);
    EXPECT_FALSE(NeuralEngineSummaryModel::make(gpuReadingWith(GPUReading{}, std::nullopt), History(), nullptr, 3600, 70)
                     .isVisible);
    // Most Linux machines have no Neural Engine at all: no notice of one either.
    EXPECT_FALSE(NeuralEngineSummaryModel::make(gpuReadingWith(GPUReading{}, powerWith(3, std::nullopt)), History(),
                                                nullptr, 3600, 70)
                     .isVisible);
    EXPECT_TRUE(NeuralEngineSummaryModel::make(render::fixtureAppleLaptop(), History(), nullptr, 3600, 70).isVisible);
    EXPECT_FALSE(NeuralEngineSummaryModel::make(render::fixtureAmdDesktop(), History(), nullptr, 3600, 70).isVisible);
}

TEST(GPUViews, AHostileReadingDrawsNothingWrong) {
    PinnedLocale locale(test::english24);
    const std::optional<SystemReading> reading = render::fixtureHostile();
    const GPUSummaryModel gpu = GPUSummaryModel::make(reading, History(), 3600, 100);
    // The GPU part exists, so the summary stays visible; bad values turn into dashes one by one
    // instead of hiding everything.
    ASSERT_TRUE(gpu.isVisible);
    EXPECT_EQ(gpu.headline.headline.value, gpuDash);
    // Negative and non-finite shares, frequencies and power read as missing.
    EXPECT_EQ(gpu.headline.rows[0].value, gpuDash);
    EXPECT_EQ(gpu.headline.rows[2].value, gpuDash);
    EXPECT_EQ(gpu.details[3].value, gpuDash);
    // Only the ending is checked here, so this pins down the unusable maximum and leaves the
    // current frequency to the general format check below.
    EXPECT_TRUE(gpu.details[0].value.endsWith(" of " + gpuDash));
    for (const StatRow& row : gpu.details) EXPECT_TRUE(test::looksFormatted(row.value)) << row.value.toStdString();
    EXPECT_TRUE(test::looksFormatted(gpu.accessibleName()));

    const auto ane = NeuralEngineSummaryModel::make(reading, History(), nullptr, 3600, 70);
    ASSERT_TRUE(ane.isVisible);
    EXPECT_EQ(ane.power, gpuDash);
    // Without a usable power figure the state is neither working nor resting, so no word is shown.
    EXPECT_TRUE(ane.state.isEmpty());
}

TEST(GPUViews, FollowTheMonitor) {
    PinnedLocale locale(test::english24);
    auto monitor = test::quietMonitor();
    // Declared before the two summaries so that it is destroyed after them. A Qt parent deletes
    // the children it still has, which must not happen to objects on the stack.
    QWidget window;
    GPUSummary gpu(*monitor, 100, 3600, &window);
    NeuralEngineSummary ane(*monitor, 70, 3600, &window);
    window.show();
    test::settle();
    // Before any reading arrives both are explicitly hidden although their window is shown.
    // isHidden() tells that apart from being invisible because of a parent.
    EXPECT_TRUE(gpu.isHidden());
    EXPECT_TRUE(ane.isHidden());
    monitor->apply(render::fixtureAppleLaptop());
    test::settle();
    EXPECT_FALSE(gpu.isHidden());
    EXPECT_FALSE(ane.isHidden());
    EXPECT_EQ(gpu.model().headline.headline.value, "34%");
    EXPECT_EQ(ane.model().state, "working");
    // Going back to a reading without these parts must hide widgets that were already shown, not
    // leave the old figures standing.
    monitor->apply(render::fixtureVm());
    test::settle();
    EXPECT_TRUE(gpu.isHidden());
    EXPECT_TRUE(ane.isHidden());
}

} // namespace
} // namespace tavrick
