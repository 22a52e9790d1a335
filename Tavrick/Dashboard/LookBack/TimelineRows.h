#pragma once

#include "Components/Charts/HistoryChart.h"
#include "Components/Charts/HistoryChartModel.h"
#include "Style/ThemeColor.h"
#include "Dashboard/DashboardPage.h"
#include "History/Culprits/Culprit.h"
#include "History/HistoryEvent.h"
#include "History/HistorySlice.h"
#include "History/Metric.h"
#include "MenuBar/MenuBarLayout.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace tavrick {

class DashboardModel;
class ElidedLabel;

// One series of a timeline row: its label, colour and the metric it reads.
struct TimelineSeries {
    QString name;
    ColorName color = ColorName::blue;
    Metric metric;
};

// One module's row of the Overview looking back: its series, their scale
// and how its values read.
struct TimelineRow {
    Module module = Module::cpu;
    std::vector<TimelineSeries> series;
    // The series are parts of one whole: drawn stacked, averaged as a sum.
    bool stacked = false;
    // The top of the scale; none lets the chart pick it from the data.
    std::optional<double> maximum;
    std::function<QString(double)> format;
    // Whose busiest apps the chart's inspector lists.
    std::optional<CulpritKind> culprits;

    // The module's raw value: a row's identity among its neighbours.
    QString id() const;
    // The page a click on the row opens: the one named as the module.
    DashboardPage page() const;
};

// The seven rows of the Overview looking back, network before disk; the
// sensors row writes degrees in the unit the "temperatureUnit" setting names.
std::vector<TimelineRow> overviewRows(const QString& unitName);

// What a row shows beside its chart, from the slice.
struct TimelineFigures {
    // Some series has a point.
    bool hasData = false;
    // The mean of each series' points: summed when stacked, else the largest.
    double average = 0;
    // The largest bucket maximum of any single series, never a sum.
    std::optional<double> peak;
};
// Points that are not finite are left out of the means and the peak.
TimelineFigures timelineFigures(const TimelineRow& row, const HistorySlice& slice);

// The label's texts: the average or "–", the peak line (empty without data
// or a peak), the tooltip and the spoken name.
struct TimelineTexts {
    QString title;
    QString value;
    QString peak;
    QString toolTip;
    QString accessibleName;
};
TimelineTexts timelineTexts(const TimelineRow& row, const TimelineFigures& figures);

// The row's compact chart over the slice: 44 points high, no scale, no axis.
HistoryChartModel timelineChart(const TimelineRow& row, const std::shared_ptr<const HistorySlice>& slice);

// A row's label: the module's symbol and title, its average and its peak
// line; a flat button that opens the module's page.
class TimelineLabel : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int columnWidth = 150;

    TimelineLabel(const TimelineRow& row, const TimelineTexts& texts, QWidget* parent = nullptr);
    QString valueText() const;
    QString peakText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Shortened to the column, however long a value's text.
    ElidedLabel* value_ = nullptr;
    ElidedLabel* peak_ = nullptr;
};

// The Overview's rows looking back: a lane of the span's events, a row per
// module with its label and chart, and one time axis under them all, the
// lane and the axis lined up with the charts. Made again with each slice.
class TimelineRows : public QWidget {
    Q_OBJECT
public:
    // `onRemote`: the rows stand on a watched machine's page, whose page a
    // click switches.
    TimelineRows(std::shared_ptr<const HistorySlice> slice, std::vector<HistoryEvent> events,
                 std::vector<TimelineRow> rows, DashboardModel* model, bool onRemote, QWidget* parent = nullptr);

    const std::vector<TimelineLabel*>& labels() const { return labels_; }
    const std::vector<HistoryChart*>& charts() const { return charts_; }
    void setZoom(const std::optional<ChartZoom>& zoom);

private:
    std::vector<TimelineLabel*> labels_;
    std::vector<HistoryChart*> charts_;
};

} // namespace tavrick
