#include "Dashboard/Pages/CPUPage.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Support/AccessibleView.h"
#include "ModuleViews/LiveCulpritTotals.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Labels/CoreTierColor.h"
#include "Components/Labels/ValueLabels.h"
#include "ModuleViews/TopProcessesView.h"
#include "ModuleViews/CPU/CPUSummary.h"
#include "ModuleViews/CPU/ClusterList.h"
#include "ModuleViews/CPU/CoreGrid.h"
#include "ModuleViews/MissingPart.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace tavrick {

std::optional<HistoryChartModel> clusterFrequencyChart(const std::optional<SystemReading>& reading,
                                                       const History& history, double window, Date now) {
    if (!reading || !reading->cpu || reading->cpu->clusters.empty()) return std::nullopt;
    const auto& clusters = reading->cpu->clusters;
    const bool reports = std::any_of(clusters.begin(), clusters.end(), [](const ClusterReading& cluster) {
        return cluster.requestedMHz || cluster.deliveredMHz;
    });
    if (!reports) return std::nullopt;
    HistoryChartModel model;
    std::optional<double> top;
    for (const ClusterReading& cluster : clusters) {
        ChartSeries series;
        series.id = clusterTitle(cluster);
        series.color = coreTierColor(cluster.tier);
        series.points = history.recent(Metric::clusterFrequency(cluster.name), window, now);
        model.series.push_back(std::move(series));
        // A maximum that is no frequency (NaN, 0, negative) does not fix the top.
        if (cluster.maxMHz && std::isfinite(*cluster.maxMHz) && *cluster.maxMHz > 0)
            top = std::max(top.value_or(0), *cluster.maxMHz);
    }
    model.window = window;
    model.maximum = top;
    model.minimum = 0;
    model.stacked = false;
    model.height = 90;
    model.format = [](double megahertz) { return formatFrequency(megahertz); };
    model.showsScale = true;
    model.culprits = CulpritKind::cpu;
    model.showsTimeAxis = true;
    model.readingDate = reading->date;
    return model;
}

QString cpuPageTitle(const std::optional<MacFacts>& facts) {
    if (facts && facts->chip && !facts->chip->empty()) {
        const QString chip = outsideText(*facts->chip, 128);
        if (!chip.isEmpty()) return chip;
    }
    //: Title of the CPU page's first card when the processor's name is unknown
    return QCoreApplication::translate("CPUPage", "CPU");
}

ClusterFrequencyChart::ClusterFrequencyChart(Monitor& monitor, double window, bool isRemote, QWidget* parent)
    : QWidget(parent), monitor_(monitor), window_(window) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    chart_ = new HistoryChart({}, this);
    // The chart is read by its clusters; what it charts names the group.
    //: Spoken name of the chart of each core cluster's frequency
    setAccessibleView(*this, AccessibleView::element(QAccessible::Grouping, tr("Cluster frequencies")));
    layout->addWidget(chart_);
    missing_ = missingPartLabel(MissingPart::frequencies, isRemote, this);
    layout->addWidget(missing_);
    connect(&monitor_, &Monitor::readingChanged, this, &ClusterFrequencyChart::refresh);
    connect(&monitor_, &Monitor::culpritsChanged, this, &ClusterFrequencyChart::refresh);
    refresh();
}

void ClusterFrequencyChart::refresh() {
    const auto& reading = monitor_.reading();
    const Date now = reading ? reading->date : Date::now();
    auto model = clusterFrequencyChart(reading, monitor_.history(), window_, now);
    // Without frequencies the chart takes no space: the sentence says why,
    // once the machine has told its CPU. Not yet on its page, it shows with
    // the page: shown alone it would open as a window of its own.
    if (!model && !(reading && reading->cpu))
        hide();
    else if (parentWidget())
        show();
    chart_->setVisible(model.has_value());
    missing_->setVisible(!model.has_value());
    if (!model) return;
    model->culpritHistory = monitor_.sharedCulprits();
    chart_->setModel(std::move(*model));
}

CPUPage::CPUPage(const PageContext& context, QWidget* parent)
    : ModulePage(context, SampleParts::cpu | SampleParts::processes, parent) {
    setObjectName(QStringLiteral("cpuPage"));
}

QString CPUPage::shape() const { return {}; }

void CPUPage::build() {
    Monitor& machine = monitor();
    summary_ = card(cpuPageTitle(machine.facts()), {new CPUSummary(machine, 150, window())});
    connect(&machine, &Monitor::factsChanged, summary_,
            [this] { summary_->setTitle(cpuPageTitle(monitor().facts())); });
    addWidget(summary_);
    //: Title of the CPU page's card of core clusters
    DashboardCard* clusters = card(tr("Clusters"), {new ClusterList(machine, false),
                                                    new ClusterFrequencyChart(machine, window(), context().isRemote)});
    //: Title of the CPU page's card of cores
    DashboardCard* cores = card(tr("Cores"), {new CoreGrid(machine)});
    addWidget(row({clusters, cores}));
    auto* top = new TopProcessesView(ProcessMeasure::cpu, 10);
    top->watch(machine);
    addWidget(row({card({}, {top}), card({}, {new LiveCulpritTotals(machine, CulpritKind::cpu, window(), 10)})}));
}

} // namespace tavrick
