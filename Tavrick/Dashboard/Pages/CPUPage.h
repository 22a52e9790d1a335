#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Dashboard/Pages/ModulePage.h"

#include <optional>

class QLabel;

namespace tavrick {

class History;
class HistoryChart;
struct MacFacts;
struct SystemReading;

// The chart of each core cluster's frequency over the span: none when no
// cluster of the reading reports a requested or delivered frequency.
std::optional<HistoryChartModel> clusterFrequencyChart(const std::optional<SystemReading>& reading,
                                                       const History& history, double window, Date now);

// The CPU page's first card title: the chip's name, else "CPU".
QString cpuPageTitle(const std::optional<MacFacts>& facts);

// The chart inside the Clusters card, updated in place at each reading.
// Where no core tells its frequency (a virtual machine), a sentence says so
// in its place; before the first reading of the CPU, neither shows.
class ClusterFrequencyChart : public QWidget {
    Q_OBJECT
public:
    // `isRemote`: the machine shown is a watched one.
    ClusterFrequencyChart(Monitor& monitor, double window, bool isRemote = false, QWidget* parent = nullptr);
    void refresh();
    HistoryChart* chart() const { return chart_; }
    QLabel* missing() const { return missing_; }

private:
    Monitor& monitor_;
    double window_;
    HistoryChart* chart_ = nullptr;
    QLabel* missing_ = nullptr;
};

// The live CPU page: the summary with its chart, the clusters with their
// frequencies beside the cores, and the busiest processes and apps.
class CPUPage : public ModulePage {
    Q_OBJECT
public:
    explicit CPUPage(const PageContext& context, QWidget* parent = nullptr);
    DashboardCard* summaryCard() const { return summary_; }

protected:
    QString shape() const override;
    void build() override;

private:
    DashboardCard* summary_ = nullptr;
};

} // namespace tavrick
