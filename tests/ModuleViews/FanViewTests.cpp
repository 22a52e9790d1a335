/*
 * Tests the fan boost from pure calculation up to the live control. The first cases check curve
 * geometry, wording and the step bounds that a model computes from a reading and a set of inputs.
 * The later ones build a real control over a monitor, a boost model and a helper client, with fake
 * helpers behind the model, and follow a click through to the curve or the request sent. The
 * refresh loop is driven by hand: one fake holds each status read open until told to end it, and a
 * fake timer records the waits it was asked for, so the order of reads is checked without real
 * two-second pauses.
 */
#include "../Components/PinnedLocale.h"

#include "Support/LoopTimer.h"
#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Models/HelperClient.h"
#include "ModuleViews/Fans/FanBoostControl.h"
#include "ModuleViews/Fans/FanBoostControlModel.h"
#include "ModuleViews/Fans/FanBoostLineModel.h"
#include "ModuleViews/Fans/FanCurveChartModel.h"
#include "Support/Clock.h"
#include "EventLoopWait.h"
#include "TestSupport.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <limits>

namespace tavrick {
namespace {

using tavrick::test::nan;
using Level = FanBoostModel::Level;
using State = HelperService::State;

TEST(FanCurveChartTest, CurvePointsDotAndTooltip) {
    // The expected texts are compared character by character, so the locale has to stay pinned for
    // the whole test.
    test::PinnedLocale locale(test::english24);
    // The plot is inset by half the dot (3.5) on every side: a chart 200 by
    // 54 plots across 193 and up 47.
    const double inset = FanCurveChartModel::dotSize / 2;
    FanCurveChartModel chart{FanCurve::standard(), std::nullopt, std::nullopt};
    const auto points = chart.curvePoints({200, 54});
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0], QPointF(inset, 54 - inset));
    // The horizontal scale runs from 30 to 105 °C, 75 degrees in all. The standard curve starts at
    // 60, which is 30 / 75 = 0.4 of the way, and reaches full at 85, which is 55 / 75.
    EXPECT_NEAR(points[1].x(), inset + 193 * 0.4, 1e-9);
    EXPECT_NEAR(points[2].x(), inset + 193 * 55 / 75.0, 1e-9);
    EXPECT_EQ(points[2].y(), inset);
    EXPECT_EQ(points[3], QPointF(200 - inset, inset));
    // With no temperature at all there is no dot. That differs from a temperature that is present
    // but not a number, which the last case below still draws at the left edge.
    EXPECT_FALSE(chart.dot({200, 54}));
    EXPECT_EQ(chart.toolTip(false), "");

    // Curve ends beyond the scale, 25 below its 30 and 110 above its 105, are clamped to the
    // plot's edges instead of being drawn outside it.
    const auto edges = FanCurveChartModel{{25, 110}, std::nullopt, std::nullopt}.curvePoints({200, 54});
    EXPECT_EQ(edges[1].x(), inset);
    EXPECT_EQ(edges[2].x(), 200 - inset);

    // One temperature, with an optional level, and what it should give: the height of the dot as a
    // share of the fans' range, its place across the plot, and the tooltip.
    struct Case {
        double temperature;
        std::optional<double> level;
        double floor;
        double across; // of the plot's width
        const char* tip;
    };
    const QSizeF size(200, 100);
    const QRectF chartRect(QPointF(), size);
    // A given level wins over the curve: 66 °C is only 6 / 25 = 0.24 of the way from 60 to 85, yet
    // the level 0.8 sets both the dot and the text. Without one the curve decides, and 61 °C gives
    // 5% although 1 / 25 is 4%, so the floor is not the bare linear share. Temperatures off the
    // scale are pinned to its ends, as 20 and 120 show.
    for (const Case& c : {Case{20, std::nullopt, 0, 0, "Now 20 °C: the fans at least 0% of their range"},
                          Case{61, std::nullopt, 0.05, 31 / 75.0, "Now 61 °C: the fans at least 5% of their range"},
                          Case{72.5, std::nullopt, 0.5, 42.5 / 75, "Now 72 °C: the fans at least 50% of their range"},
                          Case{120, std::nullopt, 1, 1, "Now 120 °C: the fans at least 100% of their range"},
                          Case{66, 0.8, 0.8, 36 / 75.0, "Now 66 °C: the fans at least 80% of their range"},
                          Case{nan, std::nullopt, 0, 0, "Now –: the fans at least 0% of their range"}}) {
        chart.temperature = c.temperature;
        chart.level = c.level;
        const auto dot = chart.dot(size);
        ASSERT_TRUE(dot);
        EXPECT_NEAR(dot->x(), inset + (200 - 2 * inset) * c.across, 1e-9) << c.temperature;
        // Widget y grows downwards, so a floor of 1 sits at the top inset and a floor of 0 at the
        // bottom one.
        EXPECT_NEAR(dot->y(), inset + (100 - 2 * inset) * (1 - c.floor), 1e-9) << c.temperature;
        // At an edge or a corner too, the whole dot lies within the chart.
        const double r = FanCurveChartModel::dotSize / 2;
        EXPECT_TRUE(chartRect.contains(QRectF(dot->x() - r, dot->y() - r, 2 * r, 2 * r))) << c.temperature;
        EXPECT_EQ(chart.toolTip(false), QString::fromUtf8(c.tip));
    }
}

TEST(FanBoostTextsTest, HoldSummaryExplanationLineAndPressure) {
    test::PinnedLocale locale(test::english24);
    FanBoostStatus status;
    EXPECT_FALSE(fanBoostHoldSummary(Level::medium, std::nullopt));
    EXPECT_FALSE(fanBoostHoldSummary(Level::medium, status)) << "a status without fans";
    status.fans = {FanState{0, 1200, 6000, 3000, 3000, true}, FanState{1, 1200, 6000, 3000, 3000, true}};
    // Automatic has no summary even while both fans are marked as held, because that level asks
    // for no boost.
    EXPECT_FALSE(fanBoostHoldSummary(Level::automatic, status));
    EXPECT_EQ(fanBoostHoldSummary(Level::medium, status), "2 of 2 held");
    // The flags are cleared one at a time, so the count goes from 2 of 2 to 1 of 2. With none left
    // the text names the firmware instead of saying 0 of 2.
    status.fans[1].manual = false;
    EXPECT_EQ(fanBoostHoldSummary(Level::medium, status), "1 of 2 held");
    status.fans[0].manual = false;
    EXPECT_EQ(fanBoostHoldSummary(Level::full, status), "The firmware has the fans");
    status.fans[0].manual = true;
    // Fan 0 is held again, yet the temperature level still reports being below the curve. This
    // status never had a level or a temperature set; the one in the model test below, with 0.35
    // and 66 °C, gives "1 of 1 held" for the same level.
    EXPECT_EQ(fanBoostHoldSummary(Level::temperature, status), "Below the curve: the firmware has the fans");

    EXPECT_TRUE(fanBoostExplanation(Level::automatic, FanCurve::standard(), false).startsWith("Raises the fans' lowest speed."));
    // The last argument selects Fahrenheit: 60 × 9 / 5 + 32 = 140 and 85 × 9 / 5 + 32 = 185. The
    // curve itself stays in Celsius.
    EXPECT_TRUE(fanBoostExplanation(Level::temperature, FanCurve::standard(), true).contains("from 140 °F up to full speed at 185 °F"));

    EXPECT_FALSE(FanBoostLineModel::text(Level::automatic, FanCurve::standard(), false));
    EXPECT_EQ(FanBoostLineModel::text(Level::full, FanCurve::standard(), false),
              "Boost: Full. Set it on the dashboard's Sensors page.");
    EXPECT_EQ(FanBoostLineModel::text(Level::temperature, FanCurve::standard(), false),
              "Boost: by temperature, 60°–85°. Set it on the dashboard's Sensors page.");
    EXPECT_EQ(FanBoostLineModel::text(Level::temperature, {50, 90}, true),
              "Boost: by temperature, 122°–194°. Set it on the dashboard's Sensors page.");
}

// Builds a reading with the given number of identical fans. A temperature left out adds no sensor
// group at all, which is how the tests get a chart without a temperature.
SystemReading withFans(int fans, std::optional<double> cpu = std::nullopt, std::optional<double> gpu = std::nullopt) {
    SystemReading reading(Date{800000000}, 2);
    reading.sensors = SensorsReading{};
    for (int i = 0; i < fans; ++i) reading.sensors->fans.push_back({i, 2000, std::nullopt, 1200.0, 6000.0});
    if (cpu) reading.sensors->groups.push_back({SensorGroup::cpu, *cpu, *cpu, 1});
    if (gpu) reading.sensors->groups.push_back({SensorGroup::gpu, *gpu, *gpu, 1});
    return reading;
}

TEST(FanBoostControlModelTest, VisibilityBoundsChartInputsAndNotices) {
    test::PinnedLocale locale(test::english24);
    FanBoostControlModel::Inputs inputs;
    inputs.helper = State::installed;
    // The section needs a reading with at least one fan; an installed helper alone does not make
    // it appear.
    EXPECT_FALSE(FanBoostControlModel::make(std::nullopt, inputs).isShown);
    EXPECT_FALSE(FanBoostControlModel::make(withFans(0), inputs).isShown);

    inputs.level = Level::temperature;
    auto model = FanBoostControlModel::make(withFans(2, 70, 81), inputs);
    ASSERT_TRUE(model.isShown);
    EXPECT_TRUE(model.showsCurve);
    EXPECT_TRUE(model.controlsEnabled);
    EXPECT_EQ(model.selected, 4);
    EXPECT_EQ(model.levelTitles.size(), 5u);
    // The two ends of the curve must stay 5 °C apart. With 60 and 85 the start may go up to 85 - 5
    // = 80 and the full-speed end down to 60 + 5 = 65; the outer limits are 40 and 100.
    EXPECT_EQ((std::pair(model.start.lower, model.start.upper)), (std::pair(40.0, 80.0)));
    EXPECT_EQ((std::pair(model.full.lower, model.full.upper)), (std::pair(65.0, 100.0)));
    EXPECT_EQ(model.chart.temperature, 81) << "the hotter of the CPU and GPU without a status";
    EXPECT_FALSE(model.chart.level);
    EXPECT_FALSE(model.summary);
    EXPECT_FALSE(model.helperNotice);

    // At 70 and 75 the gap is already the smallest allowed, so the ends can only move apart: the
    // start down, the full-speed end up.
    inputs.curve = {70, 75};
    model = FanBoostControlModel::make(withFans(2), inputs);
    EXPECT_FALSE(model.start.canRaise());
    EXPECT_TRUE(model.start.canLower());
    EXPECT_FALSE(model.full.canLower());
    EXPECT_TRUE(model.full.canRaise());
    EXPECT_FALSE(model.chart.temperature);

    // A curve stored outside the steps' reach still draws, and no step moves it further out.
    inputs.curve = {97, 99};
    model = FanBoostControlModel::make(withFans(2), inputs);
    // 99 - 5 gives 94, which the start of 97 already exceeds. For the full-speed end the lower
    // bound becomes 97 + 5 = 102, above the limit of 100, so the range would be inverted if it did
    // not collapse.
    EXPECT_EQ(model.start.upper, 94);
    EXPECT_FALSE(model.start.canRaise());
    EXPECT_EQ(model.full.upper, model.full.lower) << "an empty range collapses to its lower bound";
    EXPECT_FALSE(model.full.canRaise());

    inputs.curve = FanCurve::standard();
    inputs.status = FanBoostStatus{0.35, {FanState{0, 1200, 6000, 3000, 3000, true}}, std::nullopt, 66.0};
    model = FanBoostControlModel::make(withFans(2, 50), inputs);
    // The temperature in the helper's status takes precedence over the sensors: the reading says
    // 50 and the status 66.
    EXPECT_EQ(model.chart.temperature, 66);
    EXPECT_EQ(model.chart.level, 0.35);
    EXPECT_EQ(model.summary, "1 of 1 held");

    // The two notices are independent: a helper awaiting approval and an earlier failure message
    // are both shown.
    inputs.helper = State::needsApproval;
    inputs.message = "The firmware kept fan 2";
    model = FanBoostControlModel::make(withFans(2), inputs);
    EXPECT_FALSE(model.controlsEnabled);
    EXPECT_EQ(model.helperNotice, "Fan boost needs Tavrick's helper: Settings ▸ General.");
    EXPECT_EQ(model.failureNotice, "The firmware kept fan 2");

    // The helper answers but can set no fan: nothing to choose, and it says so.
    inputs.helper = State::installed;
    // With the message cleared, the failure notice checked below can only come from the status
    // that lists no fans.
    inputs.message.reset();
    inputs.status = FanBoostStatus{};
    model = FanBoostControlModel::make(withFans(2), inputs);
    EXPECT_FALSE(model.controlsEnabled);
    EXPECT_EQ(model.failureNotice, "This computer has no fans whose speed can be set.");
}

// A helper that answers at once and counts what it is asked.
class CountingHelper final : public FanBoostHelper {
public:
    HelperService::State helperState() const override { return State::installed; }
    std::optional<FanBoostRequest> sentRequest() const override { return sent; }
    QCoro::Task<std::pair<bool, std::optional<std::string>>> sendFanBoost(const FanBoostRequest& request) override {
        // Kept so that sentRequest() reports the last request back to the model, and so the test
        // can see which kind was sent.
        sent = request;
        ++sends;
        co_return std::pair<bool, std::optional<std::string>>{true, std::nullopt};
    }
    QCoro::Task<std::optional<FanBoostStatus>> readFanBoostStatus() override {
        ++reads;
        // The figures agree with each other: level 0.5 between 1200 and 6000 rpm is 1200 + 0.5 ×
        // 4800 = 3600.
        co_return FanBoostStatus{0.5, {FanState{0, 1200, 6000, 3600, 3600, true}}, std::nullopt, std::nullopt};
    }
    std::optional<FanBoostRequest> sent;
    int sends = 0;
    int reads = 0;
};

// Makes a client environment whose answer about the unit file follows a flag shared with the test.
// The flag is read each time the question is asked, so flipping it shows only after the next
// refresh().
HelperClient::Environment clientIn(std::shared_ptr<bool> installed) {
    HelperClient::Environment environment;
    environment.socketPath = "/nonexistent/tavrick-test.sock";
    environment.unitFileState = [installed]() -> QCoro::Task<std::optional<std::string>> {
        co_return std::string(*installed ? "enabled" : "not-found");
    };
    environment.clock = std::make_shared<ManualClock>();
    return environment;
}

TEST(FanBoostControlTest, ControlsFollowTheHelperAndHandChoicesToTheModel) {
    test::PinnedLocale locale(test::english24);
    test::TempDir dir;
    SettingsStore settings(dir.path() / "Tavrick.conf");
    AppSettings::registerDefaults(settings);
    CountingHelper fans;
    FanBoostModel model(settings, fans);
    auto installed = std::make_shared<bool>(false);
    HelperClient helper(clientIn(installed));
    // The client has to know that the helper is absent before the control is built, since the
    // first checks are about that state.
    QCoro::waitFor(helper.refresh());
    Monitor::Environment environment;
    environment.threaded = false;
    Monitor monitor(false, environment);
    monitor.apply(withFans(2, 60));

    FanBoostControl control(monitor, model, helper, &settings);
    // Holds if either the button or the widget around it is disabled, so the test does not depend
    // on which of them the control switches off.
    EXPECT_FALSE(control.levelButton(Level::low)->isEnabled() && control.levelButton(Level::low)->parentWidget()->isEnabled());
    EXPECT_TRUE(control.viewModel().helperNotice);
    control.setOnScreen(true);
    EXPECT_EQ(control.statusReads(), 0) << "no refresh without the helper";

    *installed = true;
    // The control was already on screen, so the helper turning up is enough to start reading; no
    // second setOnScreen() call is needed.
    QCoro::waitFor(helper.refresh());
    EXPECT_TRUE(control.viewModel().controlsEnabled);
    EXPECT_EQ(control.statusReads(), 1) << "the first refresh comes at once when the helper turns up";
    EXPECT_EQ(fans.reads, 1);

    // One click has to pass through the whole chain: the model takes the level, the helper gets a
    // curve request, and the control's view model shows the curve.
    control.levelButton(Level::temperature)->click();
    EXPECT_EQ(model.level(), Level::temperature);
    EXPECT_TRUE(fans.sent && fans.sent->isCurve());
    EXPECT_TRUE(control.viewModel().showsCurve);
    EXPECT_EQ(control.levelButton(Level::temperature)->accessibleName(), "By Temperature");

    // Stepping writes the curve; drawing the section never does.
    const int sends = fans.sends;
    control.refresh();
    EXPECT_EQ(fans.sends, sends);
    // The first argument picks the curve's end, true for the start, and the second the direction,
    // true for up. So this takes 60 down to 55, and the next click takes 85 up to 90.
    control.stepButton(true, false)->click();
    EXPECT_EQ(model.curve(), (FanCurve{55, 85}));
    control.stepButton(false, true)->click();
    EXPECT_EQ(model.curve(), (FanCurve{55, 90}));
    EXPECT_FALSE(control.stepButton(true, false)->accessibleName().isEmpty());

    settings.setString(SettingsKeys::temperatureUnit, "fahrenheit");
    // The stored 55 °C is shown as 55 × 9 / 5 + 32 = 131 °F, without a new reading being applied
    // after the setting changes.
    EXPECT_EQ(control.viewModel().start.valueText, "131 °F");
    control.stepButton(true, true)->click();
    EXPECT_EQ(model.curve(), (FanCurve{60, 90})) << "a step is 5 °C whatever the unit shown";

    control.setOnScreen(false);
    *installed = false;
    QCoro::waitFor(helper.refresh());
    EXPECT_FALSE(control.viewModel().controlsEnabled);
    EXPECT_EQ(control.statusReads(), 1);

    monitor.apply(withFans(0));
    EXPECT_FALSE(control.viewModel().isShown);
    EXPECT_TRUE(control.isHidden());
}

// A timer the test fires by hand, remembering what it was armed for.
class HandTimer final : public LoopTimer {
public:
    // Only records the request; no time passes until the test calls fire().
    void start(double seconds) override {
        armed = seconds;
        ++starts;
    }
    void cancel() override {
        if (!armed) return;
        // Disarmed before the signal goes out, so a listener sees an inactive timer and may arm it
        // again without that being undone. An idle timer emits nothing on cancel.
        armed.reset();
        emit finished(false);
    }
    bool isActive() const override { return armed.has_value(); }
    // Emits even when nothing armed the timer. HeldHelper depends on this, as its gate is fired
    // without ever being started.
    void fire() {
        armed.reset();
        emit finished(true);
    }
    std::optional<double> armed;
    int starts = 0;
};

// A helper whose status reads stay out until the test lets each one end.
class HeldHelper final : public FanBoostHelper {
public:
    HelperService::State helperState() const override { return State::installed; }
    std::optional<FanBoostRequest> sentRequest() const override { return std::nullopt; }
    QCoro::Task<std::pair<bool, std::optional<std::string>>> sendFanBoost(const FanBoostRequest&) override {
        co_return std::pair<bool, std::optional<std::string>>{true, std::nullopt};
    }
    QCoro::Task<std::optional<FanBoostStatus>> readFanBoostStatus() override {
        // Counted before the wait, so the count means reads begun, not reads finished. The tests
        // use it to know that a read is out before they answer it.
        ++reads;
        co_await qCoro(&gate, &HandTimer::finished);
        co_return FanBoostStatus{0.5, {FanState{0, 1200, 6000, 3600, 3600, true}}, std::nullopt, std::nullopt};
    }
    // Ends the read that is out.
    void answer() { gate.fire(); }
    HandTimer gate;
    int reads = 0;
};

// The status is read every 2 s from the end of the last read; a run that
// starts again while a read is out reads as soon as that one ends, without
// waiting its period.
TEST(FanBoostControlTest, ARestartedRefreshReadsAtOnceThenEveryTwoSeconds) {
    test::TempDir dir;
    SettingsStore settings(dir.path() / "Tavrick.conf");
    AppSettings::registerDefaults(settings);
    HeldHelper fans;
    FanBoostModel model(settings, fans);
    HelperClient helper(clientIn(std::make_shared<bool>(true)));
    QCoro::waitFor(helper.refresh());
    Monitor::Environment environment;
    environment.threaded = false;
    Monitor monitor(false, environment);
    monitor.apply(withFans(2, 60));
    FanBoostControl control(monitor, model, helper, &settings);
    // The reference is taken before ownership moves to the control; moving the pointer leaves the
    // timer itself where it is. It has to be in place before show(), or the first wait would go to
    // another timer.
    auto owned = std::make_unique<HandTimer>();
    HandTimer& timer = *owned;
    control.setRefreshTimer(std::move(owned));

    // On screen: the first read comes at once.
    control.show();
    ASSERT_TRUE(test::waitUntil([&] { return fans.reads == 1; }));
    fans.answer();
    ASSERT_TRUE(test::waitUntil([&] { return timer.isActive(); }));
    EXPECT_EQ(timer.armed, 2.0) << "the next one 2 s after it ended";
    timer.fire();
    EXPECT_EQ(fans.reads, 2);

    // Hidden and shown again while that read is out (as the window's
    // visibility reports it): the new run's first read starts the moment the
    // old one ends, with no timer in between.
    control.setOnScreen(false);
    control.setOnScreen(true);
    EXPECT_EQ(fans.reads, 2) << "one read at a time";
    // The number of starts is kept because an inactive timer alone would not prove the point: it
    // could have been armed and ended in between.
    const int starts = timer.starts;
    fans.answer();
    ASSERT_TRUE(test::waitUntil([&] { return fans.reads == 3; }));
    EXPECT_EQ(timer.starts, starts);
    EXPECT_FALSE(timer.isActive());
    fans.answer();
    ASSERT_TRUE(test::waitUntil([&] { return timer.isActive(); }));
    EXPECT_EQ(timer.armed, 2.0);

    // Hidden while a read is out: it ends, and nothing follows.
    timer.fire();
    EXPECT_EQ(fans.reads, 4);
    control.setOnScreen(false);
    fans.answer();
    // Waiting for the loop to end and then turning the event loop a few more times gives a stray
    // fifth read the chance to appear before the count is checked.
    ASSERT_TRUE(test::waitUntil([&] { return !control.isRefreshing(); }));
    test::turnEventLoop(5);
    EXPECT_EQ(fans.reads, 4);
    EXPECT_FALSE(timer.isActive());
}

} // namespace
} // namespace tavrick
