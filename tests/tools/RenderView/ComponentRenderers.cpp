// Pictures of the interface components, each from fixture data.

#include "Fixtures.h"
#include "RenderRegistry.h"

#include "Components/Bars/CapsuleBars.h"
#include "Components/Bars/TimeAxis.h"
#include "Components/Cards/BarHistories.h"
#include "Components/Cards/CardHeader.h"
#include "Components/Cards/LegendValue.h"
#include "Components/Cards/MenuCard.h"
#include "Components/Cards/RingGauge.h"
#include "Components/Charts/ChartInspectorOverlay.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Culprits/CulpritTotalsView.h"
#include "Components/Events/EventViews.h"
#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "ModuleViews/TopProcessesView.h"
#include "Components/Rows/HeadlineValue.h"
#include "Components/Rows/Notice.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Rows/StatRow.h"
#include "Components/Rows/TranslationNotice.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Palette.h"
#include "History/Metric.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace tavrick::render {

namespace {

// Wraps a component value in a widget and appends it to the parent's layout, so pieces come out
// from top to bottom in the order of the calls. The parent must already have a layout, since the
// pointer is used unchecked. Qt's parent owns the new widget; callers may ignore the returned
// pointer.
template <typename Component>
QWidget* add(QWidget* parent, Component component) {
    auto* widget = new ComponentWidget<Component>(std::move(component), parent);
    parent->layout()->addWidget(widget);
    return widget;
}

// As add(), but for a layout inside a widget, such as a card's content or a row of rings. No
// parent is passed: Qt gives the widget one through the layout, once that layout belongs to a
// widget. A nested row therefore has to be added to its card's layout as well, or its widgets
// would have no owner.
template <typename Component>
QWidget* addTo(QBoxLayout* layout, Component component) {
    auto* widget = new ComponentWidget<Component>(std::move(component));
    layout->addWidget(widget);
    return widget;
}

QString percent(double value) {
    return formatWholePercent(value);
}

// The header goes into the content layout first, so whatever the caller adds to the returned card
// lands beneath it. The page's layout is used unchecked, and the page owns the card.
MenuCard* card(QWidget* page, const QString& title, std::optional<QString> trailing, bool highlighted = false) {
    auto* frame = new MenuCard(page);
    frame->setHighlighted(highlighted);
    page->layout()->addWidget(frame);
    addTo(frame->contentLayout(), CardHeader{title, std::move(trailing)});
    return frame;
}

// A day of CPU as the look-back pages chart it: three stacked series.
HistoryChartModel dayChart(std::shared_ptr<HistorySlice> slice) {
    // The model keeps the slice it is given and takes its System and User series from it, so the
    // chart and the slice cover the same span.
    HistoryChartModel model;
    model.slice = slice;
    model.stacked = true;
    model.height = 110;
    model.showsScale = true;
    model.showsTimeAxis = true;
    // No fixed top, unlike the live chart further down that sets 1: three stacked shares can add
    // up to more than one.
    model.maximum = std::nullopt;
    model.format = [](double v) { return formatWholePercent(v); };
    model.culprits = CulpritKind::cpu;
    model.logicalCores = 8;
    // GPU does not come from the slice. It is made from minutes and gathered into buckets of the
    // slice's own step, so that its points are spaced like those of the other two. The last field
    // is the optional peaks, which none of the three has.
    model.series = {
        {QStringLiteral("System"), Palette::cpuSystem, slice->values[Metric::cpuSystem()], std::nullopt},
        {QStringLiteral("User"), Palette::cpuUser, slice->values[Metric::cpuUser()], std::nullopt},
        {QStringLiteral("GPU"), Palette::gpu, buckets(dayOfMinutes(7, 0.1), slice->step, false), std::nullopt},
    };
    return model;
}

// Built at namespace scope, so this runs before main, in an order between source files that C++
// leaves open. The drawing code sits in a lambda for that reason: no widget is made until the
// picture is asked for.
const RegisterRenderer gauge("gauge", "ring gauges with segments, captions and details, and a legend", [](const RenderOptions&) {
    std::unique_ptr<QWidget> owner;
    // The page is handed out twice: owner holds it and p is a borrowed pointer for filling it.
    // Returning owner at the end passes the whole tree on; dropping it would delete every widget
    // added below.
    QWidget* p = page(owner, 360);
    MenuCard* frame = card(p, QStringLiteral("Memory"), QStringLiteral("16.0 GB"));
    auto* rings = new QHBoxLayout();
    rings->setSpacing(14);
    frame->contentLayout()->addLayout(rings);
    RingGauge memory;
    // Shares of the whole ring, matching the 16 GB in the header: 0.42 of 16 is 6.7, 0.14 is 2.2
    // and 0.2 is 3.2, the figures of the legend below. They add up to 0.84, so part of the ring
    // stays empty.
    memory.segments = {{"app", 0.42, Palette::appMemory},
                       {"wired", 0.14, Palette::wiredMemory},
                       {"compressed", 0.08, Palette::compressedMemory},
                       {"cached", 0.2, Palette::cachedFiles}};
    memory.value = formatPlainNumber(10.4, 1);
    memory.unit = QStringLiteral(" GB");
    memory.caption = QStringLiteral("USED");
    memory.size = 74;
    memory.lineWidth = 7;
    addTo(rings, memory);
    // The one gauge of the three with a detail, the frequency, besides its value and caption.
    RingGauge load{{{"gpu", 0.63, Palette::gpu}}, QStringLiteral("63"), QStringLiteral("%"), QStringLiteral("GPU"),
                   formatFrequency(1398.0), 74, 7};
    addTo(rings, load);
    // The segments add up to 1.3, more than a full turn, to show what the ring does with the
    // excess. It has neither caption text nor detail.
    RingGauge full{{{"a", 0.7, Palette::good}, {"b", 0.6, Palette::accent}}, QStringLiteral("100"), QStringLiteral("%"),
                   QString(), std::nullopt, 74, 7};
    addTo(rings, full);
    // Takes up the spare width, so the rings stay together at the start of the row instead of
    // spreading over the card.
    rings->addStretch();
    addTo(frame->contentLayout(), LegendValue{QStringLiteral("App Memory"), formatBytes(6.7e9), Palette::appMemory});
    addTo(frame->contentLayout(), LegendValue{QStringLiteral("Wired"), formatBytes(2.2e9), Palette::wiredMemory});
    addTo(frame->contentLayout(), LegendValue{QStringLiteral("Cached Files"), formatBytes(3.2e9), Palette::cachedFiles});
    return owner;
});

const RegisterRenderer cardPicture("card", "menu cards, plain and highlighted, with bars and bar histories", [](const RenderOptions&) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 360);
    MenuCard* network = card(p, QStringLiteral("Network"), QStringLiteral("↓ 1.24 MB/s  ↑ 86.2 KB/s"), true);
    MirroredBars bars;
    for (int i = 0; i < 90; ++i) {
        // A wave between 0 and 1e6 with a spike of 1.5e6 on top at each 17th bar: i = 0 gives 5e5
        // + 1.5e6 = 2e6. The spikes show how the scale copes with short bursts among ordinary
        // traffic.
        bars.up.push_back(5e5 * (1 + std::sin(i / 6.0)) + (i % 17 == 0 ? 1.5e6 : 0));
        // At most 1.6e5, far below the upper half, so the picture shows how two halves of unequal
        // size look together.
        bars.down.push_back(8e4 * (1 + std::cos(i / 9.0)));
    }
    // The upper half carries the colour of received traffic, so here up on the picture means
    // download, as in the rows beneath.
    bars.upColor = Palette::received;
    bars.downColor = Palette::sent;
    bars.preferredSize = {300, 34};
    addTo(network->contentLayout(), bars);
    addTo(network->contentLayout(), StatRow{QStringLiteral("Download"), formatRate(1.24e6), Palette::received, std::nullopt});
    addTo(network->contentLayout(), StatRow{QStringLiteral("Upload"), formatRate(86200.0), Palette::sent, std::nullopt});

    MenuCard* cpu = card(p, QStringLiteral("CPU"), percent(0.47));
    HistoryBars history;
    std::vector<double> user;
    std::vector<double> system;
    for (int i = 0; i < 60; ++i) {
        // User stays within 0.05 and 0.55 and system within 0.03 and 0.13, so the two together
        // reach 0.68 at the very most and stay under the maximum of 1.
        user.push_back(0.3 + 0.25 * std::sin(i / 5.0));
        system.push_back(0.08 + 0.05 * std::cos(i / 3.0));
    }
    // System comes before user, the same order as in dayChart(), so both kinds of chart stack
    // alike.
    history.series = {{system, Palette::cpuSystem}, {user, Palette::cpuUser}};
    history.maximum = 1;
    history.preferredSize = {300, 30};
    addTo(cpu->contentLayout(), history);
    // The parts add up to 13.2 against a total of 16, which leaves 2.8 that belongs to no part.
    SegmentedBar memory{{{"App", 6.7, Palette::appMemory},
                         {"Wired", 2.2, Palette::wiredMemory},
                         {"Compressed", 1.1, Palette::compressedMemory},
                         {"Cached", 3.2, Palette::cachedFiles}},
                        16,
                        8};
    addTo(cpu->contentLayout(), memory);
    auto* usage = new QHBoxLayout();
    cpu->contentLayout()->addLayout(usage);
    // The edges of the range beside ordinary values: nothing at all, a tenth of a percent that
    // could vanish in rounding, and 1.5, which is past full.
    for (double f : {0.0, 0.001, 0.35, 0.8, 1.5}) addTo(usage, UsageBar{f, Palette::cpuUser, 5});
    return owner;
});

const RegisterRenderer rows("rows", "section titles, stat rows, a headline value, notices and the translation notice", [](const RenderOptions&) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 340, 8);
    add(p, HeadlineValue{percent(0.47), QStringLiteral("8 cores"), Palette::accent});
    add(p, SectionTitle{QStringLiteral("Load"), QStringLiteral("1.42  1.10  0.96")});
    // The figures agree with each other: 0.352 and 0.118 make the headline's 0.47, and the idle
    // 0.53 below fills up the rest. The rows differ in their optional fields: this one has a
    // colour and an explanation, System a colour alone, Idle neither.
    add(p, StatRow{QStringLiteral("User"), formatPercentTenths(0.352), Palette::cpuUser, QStringLiteral("Time in apps")});
    add(p, StatRow{QStringLiteral("System"), formatPercentTenths(0.118), Palette::cpuSystem, std::nullopt});
    add(p, StatRow{QStringLiteral("Idle"), formatPercentTenths(0.53), std::nullopt, std::nullopt});
    // 273,600 seconds, which is 3 days and 4 hours.
    add(p, StatRow{QStringLiteral("Uptime"), formatDuration(3 * 86400.0 + 4 * 3600), std::nullopt, std::nullopt});
    add(p, SectionTitle{QStringLiteral("Paging"), std::nullopt});
    // Long enough to need several lines at this page's width, while the next notice is short.
    add(p, Notice{QStringLiteral("exclamationmark.triangle"),
                  QStringLiteral("The helper is not installed, so the chip's power by part is unknown. Install it to "
                                 "see the power of the CPU, the GPU and the Neural Engine.")});
    add(p, Notice{QStringLiteral("info.circle"), QStringLiteral("Noted every minute.")});
    // Already a widget, so it goes straight into the layout without add(). The language is passed
    // in, which keeps the picture independent of the machine's own.
    p->layout()->addWidget(new TranslationNotice(QStringLiteral("de"), p));
    return owner;
});

// The day chart with its inspector open over 14:00.
const RegisterRenderer chart("history-chart", "a day of stacked history at 10-minute buckets with the inspector open", [](const RenderOptions&) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 520);
    add(p, SectionTitle{QStringLiteral("CPU"), percent(0.47)});
    auto slice = daySlice(600);
    auto* widget = new HistoryChart(dayChart(slice), p);
    p->layout()->addWidget(widget);
    // A live chart of the last hour with peaks and a fixed scale.
    HistoryChartModel live;
    // This model has no slice. Its span is given by the reading's date and a window of 3,600
    // seconds back from it.
    live.readingDate = fixtureNow();
    live.window = 3600;
    live.maximum = 1;
    live.height = 60;
    live.showsScale = true;
    live.format = [](double v) { return formatWholePercent(v); };
    auto minutes = dayOfMinutes(5, 0.5);
    auto peaks = dayOfMinutes(6, 0.3, 0.45);
    live.series = {{QStringLiteral("GPU"), Palette::gpu, minutes, peaks}};
    p->layout()->addWidget(new HistoryChart(live, p));
    // Put on the page, not on one chart, and after both charts are in it.
    ChartInspectorOverlay::install(p);
    // Nothing moves a pointer over a still picture, so its place is left on the chart as a
    // property, a fraction between 0 and 1. Properties are looked up by name: a misspelt one still
    // compiles and merely creates another that nobody reads. The live chart gets none.
    widget->setProperty("renderPointerFraction", 0.62);
    return owner;
});

const RegisterRenderer zoom("chart-zoom", "a chart with a drag selection for zooming in progress", [](const RenderOptions&) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 520);
    auto* widget = new HistoryChart(dayChart(daySlice(600)), p);
    // The picture stops in the middle of the drag, so the callback for the chosen dates has
    // nothing to do.
    widget->setZoom(ChartZoom{p, [](Date, Date) {}});
    p->layout()->addWidget(widget);
    // Start and end of the drag as fractions, here a fifth of the way across. The name must match
    // what reads it, as with the pointer above.
    widget->setProperty("renderDragFractions", QVariantList{0.35, 0.55});
    ChartInspectorOverlay::install(p);
    return owner;
});

const RegisterRenderer axes("time-axis", "time axes over ten minutes, a day, a week and a month", [](const RenderOptions&) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 420, 8);
    const Date end = fixtureNow();
    // Spans in seconds. Each axis ends at the same fixed moment, so the axes differ in length
    // alone, and each heading is written from the same number as its axis.
    for (double span : {600.0, 86400.0, 7 * 86400.0, 30 * 86400.0}) {
        add(p, SectionTitle{formatDuration(span), std::nullopt});
        add(p, TimeAxis{end.adding(-span), end});
    }
    return owner;
});

const RegisterRenderer top("top-processes", "the busiest processes by CPU, energy and GPU, and a list still waiting", [](const RenderOptions&) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 340, 14);
    const ProcessesReading reading = processes();
    auto* cpu = new TopProcessesView(ProcessMeasure::cpu, 5, p);
    cpu->setProcesses(reading);
    p->layout()->addWidget(cpu);
    auto* energy = new TopProcessesView(ProcessMeasure::energy, 3, p);
    energy->setProcesses(reading);
    p->layout()->addWidget(energy);
    auto* gpu = new TopProcessesView(ProcessMeasure::gpu, 3, p);
    // A copy, so that clearing the GPU values leaves the reading used by the lists above as it
    // was. This list gets processes, but none with a GPU value.
    ProcessesReading idle = reading;
    for (ProcessUsage& process : idle.processes) process.gpu.reset();
    gpu->setProcesses(idle);
    p->layout()->addWidget(gpu);
    // Gets no setProcesses() call, so it shows the state before a first reading, which differs
    // from a reading with nothing to list.
    p->layout()->addWidget(new TopProcessesView(ProcessMeasure::disk, 2, p));
    return owner;
});

const RegisterRenderer events("events", "the event lane under a day's chart and the list of events", [](const RenderOptions&) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 520, 4);
    auto slice = daySlice(600);
    HistoryChartModel model = dayChart(slice);
    // The chart gives up its time axis and some height so that the event lane can sit directly
    // beneath it.
    model.showsTimeAxis = false;
    model.height = 70;
    p->layout()->addWidget(new HistoryChart(model, p));
    // Takes the slice's start and end and the chart's own scale column width, so that an event
    // stands under its moment in the chart. Changing one of these on its own would shift the
    // marks.
    add(p, EventsLane{dayOfEvents(), slice->start, slice->end, HistoryChartModel::scaleColumnWidth});
    p->layout()->addItem(new QSpacerItem(0, 10));
    add(p, EventList{QStringLiteral("Events"), dayOfEvents(), 10, true});
    p->layout()->addItem(new QSpacerItem(0, 10));
    // No events at all, to show the empty list.
    add(p, EventList{QStringLiteral("Today"), {}, 5, false});
    return owner;
});

const RegisterRenderer culprits("culprit-totals", "the apps that used the most, live and looked back", [](const RenderOptions&) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 340, 14);
    auto history = dayOfCulprits();
    p->layout()->addWidget(new CulpritTotalsView(
        CulpritTotalsModel::live(CulpritKind::cpu, 3600, 4, *history, fixtureNow()), p));
    p->layout()->addWidget(new CulpritTotalsView(
        CulpritTotalsModel::live(CulpritKind::network, 86400, 3, *history, fixtureNow()), p));
    // The slice is reached through a temporary pointer and may be gone once this statement ends,
    // so the model has to have taken what it needs by then.
    p->layout()->addWidget(new CulpritTotalsView(
        CulpritTotalsModel::lookBack(CulpritKind::energy, 3, *daySlice(3600)), p));
    // A slice of one hour in steps of 60 seconds that nobody has filled: the look-back with
    // nothing to report. The view after it does the same for a live history.
    p->layout()->addWidget(new CulpritTotalsView(
        CulpritTotalsModel::lookBack(CulpritKind::disk, 3, HistorySlice(fixtureNow().adding(-3600), fixtureNow(), 60)), p));
    p->layout()->addWidget(new CulpritTotalsView(
        CulpritTotalsModel::live(CulpritKind::memory, 3600, 2, CulpritHistory(), fixtureNow()), p));
    return owner;
});

const RegisterRenderer bad("bad-input", "charts and bars given NaN, infinity, negative and no values", [](const RenderOptions&) {
    std::unique_ptr<QWidget> owner;
    QWidget* p = page(owner, 420, 8);
    // Comparisons with NaN are false, so a check such as v < 0 or v > 1 lets it through. That is
    // why it gets its own cases here.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Date end = fixtureNow();
    std::vector<HistoryPoint> broken;
    for (int i = 0; i < 60; ++i) {
        double v = 0.4 + 0.3 * std::sin(i / 4.0);
        // The three conditions run in turn and the last that holds wins. At i = 58 both the first
        // and the third hold, and the value ends as -2. The hour then has 5 NaN, 5 infinite and 4
        // negative points among 46 ordinary ones.
        if (i % 11 == 3) v = nan;
        if (i % 13 == 5) v = inf;
        if (i % 17 == 7) v = -2;
        // Oldest first: i = 0 lies 60 minutes before the end and i = 59 one minute before it.
        broken.push_back({end.adding(-(60 - i) * 60.0), v});
    }
    HistoryChartModel mixed;
    mixed.readingDate = end;
    mixed.height = 60;
    mixed.showsScale = true;
    mixed.format = [](double v) { return formatWholePercent(v); };
    mixed.series = {{QStringLiteral("Broken"), Palette::accent, broken, std::nullopt}};
    p->layout()->addWidget(new HistoryChart(mixed, p));
    // Keeps the settings of the chart above and replaces its series with one that has a name but
    // no points.
    HistoryChartModel empty = mixed;
    empty.series = {{QStringLiteral("Nothing"), Palette::accent, {}, std::nullopt}};
    p->layout()->addWidget(new HistoryChart(empty, p));
    HistoryChartModel stackedBad = mixed;
    stackedBad.stacked = true;
    // The scale is broken as well as the values, so the chart cannot rely on a given maximum being
    // a number.
    stackedBad.maximum = nan;
    // The same points a second time, so that bad values fall on bad values where the series are
    // stacked.
    stackedBad.series.push_back({QStringLiteral("Also broken"), Palette::cpuSystem, broken, std::nullopt});
    p->layout()->addWidget(new HistoryChart(stackedBad, p));
    // The halves also differ in length, four values against three.
    add(p, MirroredBars{{nan, inf, -1, 3}, {-inf, 2, nan}, Palette::received, Palette::sent, 3, 1, {200, 24}});
    // The maximum is NaN too, so even the one good value, 0.5, has nothing to be measured against.
    add(p, HistoryBars{{{{nan, inf, -1, 0.5}, Palette::cpuUser}}, nan, 3, 1, {200, 24}});
    // The total is 0, so a share worked out by division would divide by zero.
    add(p, SegmentedBar{{{"a", nan, Palette::appMemory}, {"b", inf, Palette::wiredMemory}}, 0, 8});
    add(p, UsageBar{nan, Palette::cpuUser, 5});
    // One segment is NaN and the other negative, and the text in the middle is formatted from NaN
    // too.
    add(p, RingGauge{{{"x", nan, Palette::gpu}, {"y", -0.3, Palette::accent}}, formatPercent(nan, 0), {}, QStringLiteral("NaN"), std::nullopt, 60, 6});
    return owner;
});

} // namespace

} // namespace tavrick::render
