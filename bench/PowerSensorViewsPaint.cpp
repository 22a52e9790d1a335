// Working out and painting each power, sleep, sensor and fan view at scale
// 2, as a visible view does on every tick: its model from the monitor's
// reading and history, then the widget into an image.

#include "PowerSensorFixtures.h"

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
#include "ModuleViews/Sleep/SleepView.h"

#include <QApplication>
#include <QImage>
#include <QLayout>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

using namespace tavrick;
using render::Machine;

// Members are destroyed in reverse order, so the widget goes before owner, the object handed to
// the fixtures that supply its monitor. Whatever they attach to owner therefore outlives the view
// that uses it.
struct Picture {
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    std::unique_ptr<QWidget> widget;
    std::function<void()> refresh;
};

// Runs make once, untimed, then times refresh and render together. make must set both widget and
// refresh: the widget is dereferenced right after, and calling an empty std::function throws.
void paint(benchmark::State& state, const std::function<void(Picture&)>& make, int width = 380) {
    Picture picture;
    make(picture);
    QWidget& widget = *picture.widget;
    // Set before show so that the widget counts as shown without appearing on screen. The width is
    // fixed before adjustSize, which then finds the height that goes with it.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.setFixedWidth(width);
    widget.show();
    widget.adjustSize();
    const double scale = 2;
    // The size is taken once, after the layout: a width of 380 gives 760 pixels. A refresh that
    // changed the widget's height later would not change the image.
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    for (auto _ : state) {
        picture.refresh();
        image.fill(Qt::white);
        // Rendered with the default flags, so the widget's own background is drawn and timed along
        // with its children.
        widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["height"] = widget.height();
}

// Hands the view to the picture, which deletes it, so it should come without a parent. The lambda
// keeps a plain pointer that is good as long as picture.widget holds the view. A template, because
// refresh is called on the view's own type.
template <typename View>
void viewOf(Picture& picture, View* view) {
    picture.widget.reset(view);
    picture.refresh = [view] { view->refresh(); };
}

void BM_PowerSummary(benchmark::State& state) {
    paint(state, [](Picture& p) {
        // The monitor is made inside make, so building its reading and history is not part of the
        // time.
        viewOf(p, new PowerSummary(*render::machineMonitor(Machine::laptop, p.owner.get()), 130, 86400));
    });
}
BENCHMARK(BM_PowerSummary)->Unit(benchmark::kMillisecond);

void BM_BatteryDetails(benchmark::State& state) {
    paint(state, [](Picture& p) {
        viewOf(p, new BatteryDetails(*render::machineMonitor(Machine::laptop, p.owner.get()), false, nullptr));
    });
}
BENCHMARK(BM_BatteryDetails)->Unit(benchmark::kMillisecond);

void BM_ChipPower(benchmark::State& state) {
    paint(state, [](Picture& p) {
        // Drawn from the desktop machine, unlike the battery views around it, which use the
        // laptop.
        viewOf(p, new ChipPower(*render::machineMonitor(Machine::desktop, p.owner.get()), nullptr, false));
    });
}
BENCHMARK(BM_ChipPower)->Unit(benchmark::kMillisecond);

void BM_BatteryDrain(benchmark::State& state) {
    paint(state, [](Picture& p) {
        viewOf(p, new BatteryDrain(*render::machineMonitor(Machine::laptop, p.owner.get()), 86400, 90, 8));
    });
}
BENCHMARK(BM_BatteryDrain)->Unit(benchmark::kMillisecond);

void BM_Accessories(benchmark::State& state) {
    paint(state, [](Picture& p) {
        viewOf(p, new AccessoryBatteries(*render::machineMonitor(Machine::laptop, p.owner.get()), 56, false));
    });
}
BENCHMARK(BM_Accessories)->Unit(benchmark::kMillisecond);

// Differs from BM_Accessories in the last two constructor arguments as well as in the machine, so
// the gap between the two times does not come from the data alone.
void BM_AccessoriesHostile500(benchmark::State& state) {
    paint(state, [](Picture& p) {
        viewOf(p, new AccessoryBatteries(*render::machineMonitor(Machine::hostile, p.owner.get()), 22, true));
    });
}
BENCHMARK(BM_AccessoriesHostile500)->Unit(benchmark::kMillisecond);

void BM_SleepView(benchmark::State& state) {
    paint(state, [](Picture& p) {
        // The view needs a monitor and a sleep record. Both are asked for with the same machine,
        // so that they belong together, and with the same owner, so that they last as long as the
        // picture.
        auto* monitor = render::machineMonitor(Machine::laptop, p.owner.get());
        viewOf(p, new SleepView(*monitor, render::machineSleeps(Machine::laptop, p.owner.get()), false, 6, 12));
    });
}
BENCHMARK(BM_SleepView)->Unit(benchmark::kMillisecond);

void BM_SensorSummary(benchmark::State& state) {
    paint(state, [](Picture& p) {
        viewOf(p, new SensorSummary(*render::machineMonitor(Machine::desktop, p.owner.get()), nullptr, 130, 86400));
    });
}
BENCHMARK(BM_SensorSummary)->Unit(benchmark::kMillisecond);

void BM_FanList(benchmark::State& state) {
    paint(state, [](Picture& p) { viewOf(p, new FanList(*render::machineMonitor(Machine::desktop, p.owner.get()))); });
}
BENCHMARK(BM_FanList)->Unit(benchmark::kMillisecond);

void BM_AllSensorsOpen(benchmark::State& state) {
    paint(state, [](Picture& p) {
        auto* view = new AllSensors(*render::machineMonitor(Machine::desktop, p.owner.get()), nullptr, true);
        // Expanded before paint measures the widget, so the image is sized for the open list.
        // Opened later, it would be drawn into an image sized for the closed one.
        view->setExpanded(true);
        viewOf(p, view);
    }, 440);
}
BENCHMARK(BM_AllSensorsOpen)->Unit(benchmark::kMillisecond);

void BM_FanBoostControl(benchmark::State& state) {
    // Held outside paint because the view refers to the fixture's model and settings. The picture
    // is local to paint, so the view is gone before this pointer lets the fixture go. Capturing it
    // by reference is enough, as make runs within the call.
    std::shared_ptr<render::FanBoostFixture> fixture;
    paint(state, [&fixture](Picture& p) {
        fixture = render::fanBoostFixture(FanBoostModel::Level::temperature, false, p.owner.get());
        auto* helper = render::helperInState(HelperService::State::installed, p.owner.get());
        viewOf(p, new FanBoostControl(*render::machineMonitor(Machine::desktop, p.owner.get()), *fixture->model, *helper,
                                      fixture->settings.get()));
    }, 440);
}
BENCHMARK(BM_FanBoostControl)->Unit(benchmark::kMillisecond);

void BM_FanCurveChart(benchmark::State& state) {
    paint(state, [](Picture& p) {
        auto* chart = new FanCurveChart();
        p.widget.reset(chart);
        // This chart has no monitor to read and is given its model from outside, so viewOf is not
        // used. The model is built anew inside refresh, which puts that cost in the time; its
        // values are the same on every iteration.
        p.refresh = [chart] {
            FanCurveChartModel model{FanCurve::standard(), 72.5, std::nullopt};
            chart->setModel(model, false);
        };
    }, 260);
}
BENCHMARK(BM_FanCurveChart)->Unit(benchmark::kMillisecond);

void BM_FanBoostLine(benchmark::State& state) {
    // Outlives the picture for the same reason as in BM_FanBoostControl. This view takes only the
    // model and settings, with no monitor or helper.
    std::shared_ptr<render::FanBoostFixture> fixture;
    paint(state, [&fixture](Picture& p) {
        fixture = render::fanBoostFixture(FanBoostModel::Level::temperature, false, p.owner.get());
        viewOf(p, new FanBoostLine(*fixture->model, fixture->settings.get()));
    });
}
BENCHMARK(BM_FanBoostLine)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Set before QApplication reads it, and only if the caller chose no platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before any widget is made, which happens when the benchmarks run below.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
