/*
 * Turns one stretch of recorded history into a column of rows, each with a label of figures on the
 * left and a small chart on the right. The rows are plain data: a TimelineRow names its metrics,
 * scale and number format, and timelineFigures, timelineTexts and timelineChart each derive one
 * part of the display from it. The TimelineRows constructor runs these in that order for each row
 * and hands the results to the widgets. The slice is read at construction, and setZoom is the one
 * change made to the widgets here afterwards.
 */
#include "Dashboard/LookBack/TimelineRows.h"

#include "Components/Bars/TimeAxis.h"
#include "Components/Events/EventViews.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Labels/ElidedLabel.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/DashboardSymbols.h"
#include "Components/Style/Tone.h"
#include "Dashboard/LookBack/LookBackTexts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace tavrick {
namespace {

// Null stands for a metric the slice has no entry for, which the callers treat like an empty list.
// The pointer leads into the map itself, so it is good only as long as the slice is.
const std::vector<HistoryPoint>* pointsOf(const std::map<Metric, std::vector<HistoryPoint>>& map,
                                          const Metric& metric) {
    const auto it = map.find(metric);
    return it == map.end() ? nullptr : &it->second;
}

// There is no default case, so a compiler that checks enum switches can point out a module added
// without a page. The return after the switch answers for a value outside the enumerators.
DashboardPage pageOf(Module module) {
    switch (module) {
    case Module::cpu: return DashboardPage::cpu;
    case Module::gpu: return DashboardPage::gpu;
    case Module::memory: return DashboardPage::memory;
    case Module::disk: return DashboardPage::disk;
    case Module::network: return DashboardPage::network;
    case Module::sensors: return DashboardPage::sensors;
    case Module::power: return DashboardPage::power;
    }
    return DashboardPage::overview;
}

QString wholePercent(double value) { return formatWholePercent(value); }

// A hairline between two rows, in the separator colour of the window's
// appearance as it is when painted.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), resolve({ColorName::separator}, appearanceOf(this)));
    }
};

} // namespace

// The length is passed along with the data, so the raw value need not end in a null character. The
// id also goes into object names and decides which rows count as duplicates, so it has to differ
// between modules.
QString TimelineRow::id() const { return QString::fromLatin1(rawValue(module).data(), rawValue(module).size()); }

DashboardPage TimelineRow::page() const { return pageOf(module); }

// The order of the pushes is the order on screen. Each row is filled by position (module, series,
// stacked, maximum, format, culprits), so a field added in the middle of TimelineRow shifts the
// values here.
std::vector<TimelineRow> overviewRows(const QString& unitName) {
    std::vector<TimelineRow> rows;
    //: A look-back timeline series: CPU time spent in the system's kernel
    const QString system = QCoreApplication::translate("LookBack", "System");
    // The one stacked row: system and user time are shares of the same processor time, so their
    // sum is meaningful and is measured against the fixed top of 1.0.
    rows.push_back({Module::cpu,
                    //: A look-back timeline series: CPU time spent in apps
                    {{system, ColorName::pink, Metric::cpuSystem()},
                     {QCoreApplication::translate("LookBack", "User"), ColorName::blue, Metric::cpuUser()}},
                    true,
                    1.0,
                    wholePercent,
                    CulpritKind::cpu});
    //: A look-back timeline series: the GPU's load
    rows.push_back({Module::gpu,
                    {{QCoreApplication::translate("LookBack", "GPU"), ColorName::purple, Metric::gpu()}},
                    false,
                    1.0,
                    wholePercent,
                    {}});
    rows.push_back({Module::memory,
                    //: A look-back timeline series: memory pressure
                    {{QCoreApplication::translate("LookBack", "Pressure"), ColorName::green, Metric::memoryPressure()}},
                    false,
                    1.0,
                    wholePercent,
                    CulpritKind::memory});
    // A rate has no natural top, so the maximum is left open. In and Out are not stacked: the
    // label's average is the larger of the two means, not their sum.
    rows.push_back({Module::network,
                    //: A look-back timeline series: bytes received
                    {{QCoreApplication::translate("LookBack", "In"), ColorName::blue, Metric::networkIn()},
                     //: A look-back timeline series: bytes sent
                     {QCoreApplication::translate("LookBack", "Out"), ColorName::pink, Metric::networkOut()}},
                    false,
                    std::nullopt,
                    rateText,
                    CulpritKind::network});
    rows.push_back({Module::disk,
                    //: A look-back timeline series: bytes read from disks
                    {{QCoreApplication::translate("LookBack", "Read"), ColorName::pink, Metric::diskRead()},
                     //: A look-back timeline series: bytes written to disks
                     {QCoreApplication::translate("LookBack", "Write"), ColorName::blue, Metric::diskWrite()}},
                    false,
                    std::nullopt,
                    rateText,
                    CulpritKind::disk});
    // The lambda keeps its own copy of unitName, because the row and its format are called long
    // after the argument's reference may have ended.
    rows.push_back(
        {Module::sensors,
         //: A look-back timeline series: the CPU's group of temperature sensors
         {{QCoreApplication::translate("LookBack", "CPU"), ColorName::orange, Metric::temperature(SensorGroup::cpu)}},
         false,
         std::nullopt,
         [unitName](double value) { return lookBackTemperatureText(value, unitName); },
         CulpritKind::energy});
    rows.push_back({Module::power,
                    //: A look-back timeline series: the whole machine's power
                    {{system, ColorName::yellow, Metric::systemPower()}}, false, std::nullopt, wattsText,
                    CulpritKind::energy});
    return rows;
}

// Reduces a row to its average and peak in one pass over the series, then corrects the peak with
// the stacked totals. Averages come from the slice's values, peaks from its maxima, and either may
// be missing for a metric.
TimelineFigures timelineFigures(const TimelineRow& row, const HistorySlice& slice) {
    TimelineFigures figures;
    bool averaged = false;
    // A stacked row's total at each date: its peak is never below the
    // largest of them, else it would read lower than its own average.
    std::map<double, double> totals;
    for (const auto& series : row.series) {
        double sum = 0;
        long long count = 0;
        // Only what the series' quantity can be counts, as on the chart.
        const Quantity quantity = series.metric.quantity();
        if (const auto* points = pointsOf(slice.values, series.metric)) {
            for (const auto& point : *points)
                if (isSensible(quantity, point.value)) {
                    sum += point.value;
                    ++count;
                    // Series add up only where their dates are exactly equal as numbers. A date
                    // that one series lacks gets the total of the others.
                    if (row.stacked) totals[point.date.sinceReferenceDate] += point.value;
                }
        }
        const double mean = count > 0 ? sum / static_cast<double>(count) : 0;
        if (count > 0) figures.hasData = true;
        // With means of 0.2 and 0.5, a stacked row averages 0.7 and any other row 0.5. Each mean
        // is divided by its own series' count, so series with different numbers of points still
        // add up evenly.
        if (row.stacked)
            figures.average += mean;
        else
            figures.average = averaged ? std::max(figures.average, mean) : mean;
        // The first mean is taken as it is, not compared with the initial 0; otherwise a single
        // series with a mean of -5 would read 0.
        averaged = true;
        if (const auto* maxima = pointsOf(slice.maxima, series.metric))
            for (const auto& point : *maxima)
                if (isSensible(quantity, point.value))
                    figures.peak = figures.peak ? std::max(*figures.peak, point.value) : point.value;
    }
    // Say system is 0.1 then 0.3 and user 0.4 then 0.6, with 0.6 the largest single maximum: the
    // totals are 0.5 and 0.9, so the peak rises to 0.9. Totals only raise a peak that the maxima
    // have set; without maxima there is none.
    if (figures.peak)
        for (const auto& [date, total] : totals)
            if (std::isfinite(total)) figures.peak = std::max(*figures.peak, total);
    // Huge finite values can still sum to infinity.
    if (!std::isfinite(figures.average)) figures.average = 0;
    // This has to follow the peak's calculation: a slice may hold maxima for a metric but no
    // usable values, and a peak must not stand beside a missing average.
    if (!figures.hasData) {
        figures.average = 0;
        figures.peak.reset();
    }
    return figures;
}

TimelineTexts timelineTexts(const TimelineRow& row, const TimelineFigures& figures) {
    TimelineTexts texts;
    texts.title = title(row.page());
    // Calling an empty std::function throws, so a row without a format falls back to a plain
    // number.
    const auto format = [&](double value) { return row.format ? row.format(value) : formatPlainNumber(value, 0); };
    texts.value = figures.hasData ? format(figures.average) : QStringLiteral("–");
    if (figures.hasData && figures.peak)
        //: Under a look-back timeline row's average: %1 its largest minute
        texts.peak = QCoreApplication::translate("LookBack", "peak %1").arg(format(*figures.peak));
    //: Tooltip of a look-back timeline row's label: %1 the module, such as CPU or Network
    texts.toolTip =
        QCoreApplication::translate("LookBack", "%1: on average over the span, and its peak. Opens its page.")
            .arg(texts.title);
    // The arguments go into one arg call, which replaces all the markers at once. Chained calls
    // would search the text already inserted, where a percent sign followed by a digit would pass
    // for a marker.
    texts.accessibleName =
        texts.peak.isEmpty()
            //: Spoken name of a look-back timeline row's label: %1 the module, %2 its average
            ? QCoreApplication::translate("LookBack", "%1, %2").arg(texts.title, texts.value)
            //: Spoken name of a look-back timeline row's label: %1 the module, %2 its average, %3 its peak line
            : QCoreApplication::translate("LookBack", "%1, %2, %3").arg(texts.title, texts.value, texts.peak);
    return texts;
}

// Without a slice the chart still gets all its series, with their names and colours but no points.
HistoryChartModel timelineChart(const TimelineRow& row, const std::shared_ptr<const HistorySlice>& slice) {
    HistoryChartModel model;
    for (const auto& s : row.series) {
        ChartSeries series;
        series.id = s.name;
        series.color = ThemeColor{s.color};
        series.quantity = s.metric.quantity();
        if (slice)
            if (const auto* points = pointsOf(slice->values, s.metric)) series.points = *points;
        model.series.push_back(std::move(series));
    }
    model.window = 120;
    model.maximum = row.maximum;
    model.minimum = 0;
    model.stacked = row.stacked;
    model.height = 44;
    model.format = row.format;
    model.showsScale = false;
    model.culprits = row.culprits;
    model.slice = slice;
    // The charts carry no times of their own because TimelineRows puts one axis under them all.
    model.showsTimeAxis = false;
    return model;
}

TimelineLabel::TimelineLabel(const TimelineRow& row, const TimelineTexts& texts, QWidget* parent)
    : QAbstractButton(parent) {
    registerDashboardSymbols();
    setObjectName(QStringLiteral("timelineLabel-") + row.id());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The fixed width keeps every chart's left edge in the same place, whatever the label says.
    setFixedWidth(columnWidth);
    setToolTip(texts.toolTip);
    setAccessibleName(texts.accessibleName);
    setAccessibleDescription(texts.toolTip);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 4, 0);
    stack->setSpacing(1);
    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    auto* icon = new QLabel(this);
    setSymbol(icon, symbolName(row.page()), ColorName::secondary, 12);
    auto* name = new QLabel(texts.title, this);
    // Plain text stops QLabel from guessing at the format and reading a title as markup.
    name->setTextFormat(Qt::PlainText);
    name->setFont(Fonts::callout(QFont::DemiBold));
    setTone(name, ColorName::secondary);
    header->addWidget(icon);
    header->addWidget(name, 1);
    stack->addLayout(header);
    value_ = new ElidedLabel(this);
    value_->setFullText(texts.value);
    value_->setFont(Fonts::title3(QFont::DemiBold));
    stack->addWidget(value_);
    peak_ = new ElidedLabel(this);
    peak_->setFullText(texts.peak);
    peak_->setFont(Fonts::caption());
    setTone(peak_, ColorName::secondary);
    peak_->setVisible(!texts.peak.isEmpty());
    stack->addWidget(peak_);
    // The labels cover most of the button. With the mouse passing through them, hover and clicks
    // reach the button underneath.
    for (QLabel* label : {icon, name, static_cast<QLabel*>(value_), static_cast<QLabel*>(peak_)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString TimelineLabel::valueText() const { return value_->fullText(); }
// isVisibleTo asks whether the line was hidden explicitly, so the answer is right even before the
// window is shown, when isVisible would be false.
QString TimelineLabel::peakText() const { return peak_->isVisibleTo(this) ? peak_->fullText() : QString(); }

// The height comes from the layout, so a label without a peak line is shorter. As minimumSizeHint
// returns the same size, a layout does not squeeze the lines together.
QSize TimelineLabel::sizeHint() const { return QSize(columnWidth, layout()->sizeHint().height()); }

// The child labels paint the content, so only the focus ring is left to draw. The 2 wide pen is
// centred on its path; moving the path in by 1 keeps the whole stroke inside the widget.
void TimelineLabel::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(resolve({ColorName::blue}, appearanceOf(this)), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

TimelineRows::TimelineRows(std::shared_ptr<const HistorySlice> slice, std::vector<HistoryEvent> events,
                           std::vector<TimelineRow> rows, DashboardModel* model, bool onRemote, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("timelineRows"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Without a slice the lane and the axis get default dates, and each row shows a dash and an
    // empty chart.
    const Date start = slice ? slice->start : Date();
    const Date end = slice ? slice->end : Date();
    // Lane, rows and axis share one column of labels so that the lane's
    // marks and the axis's times stand over and under the charts' times.
    auto besideLabels = [stack](QWidget* widget) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        // A layout puts no spacing next to a spacer: the gap between a
        // row's label and its chart is added here by hand.
        row->addSpacing(TimelineLabel::columnWidth + row->spacing());
        row->addWidget(widget, 1);
        stack->addLayout(row);
    };
    EventsLane lane;
    lane.events = std::move(events);
    lane.start = start;
    lane.end = end;
    lane.trailing = 0;
    auto* laneWidget = new ComponentWidget<EventsLane>(std::move(lane), this);
    laneWidget->setObjectName(QStringLiteral("timelineLane"));
    // The name is read from the widget's own component because lane has been moved from by now.
    laneWidget->setAccessibleName(laneWidget->component().accessibilityLabel());
    besideLabels(laneWidget);
    stack->addSpacing(6);

    std::vector<QString> seen;
    for (const auto& row : rows) {
        // Two rows of one module would be one row twice.
        const QString id = row.id();
        // The first row of a module wins. The check comes before the divider is added, so a
        // skipped row leaves no stray line, and the first row has none above it.
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        if (!seen.empty()) {
            auto* divider = new Divider(this);
            divider->setObjectName(QStringLiteral("timelineDivider-") + id);
            stack->addWidget(divider);
        }
        seen.push_back(id);
        const TimelineFigures figures = slice ? timelineFigures(row, *slice) : TimelineFigures{};
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 8, 0, 8);
        // Must equal the spacing in besideLabels: charts start at 150 + 12 = 162, the same offset
        // the lane and the axis are given there.
        line->setSpacing(12);
        auto* label = new TimelineLabel(row, timelineTexts(row, figures), this);
        const DashboardPage page = row.page();
        // The page is copied into the lambda, since row ends with the constructor's loop. The
        // model is held as a bare pointer; when it is null a click does nothing.
        connect(label, &QAbstractButton::clicked, this, [model, page, onRemote] {
            if (model) model->show(page, onRemote);
        });
        auto* chart = new HistoryChart(timelineChart(row, slice), this);
        chart->setObjectName(QStringLiteral("timelineChart-") + id);
        line->addWidget(label, 0, Qt::AlignVCenter);
        // Only the vertical alignment is set, so the chart still fills the width left over. A
        // horizontal flag would shrink it to its size hint and break the line-up with the axis.
        line->addWidget(chart, 1, Qt::AlignVCenter);
        stack->addLayout(line);
        // Both lists grow together, so the same index gives the label and chart of one row. They
        // do not own the widgets, which are children of this one.
        labels_.push_back(label);
        charts_.push_back(chart);
    }

    stack->addSpacing(2);
    auto* axis = new ComponentWidget<TimeAxis>(TimeAxis{start, end}, this);
    axis->setObjectName(QStringLiteral("timelineAxis"));
    besideLabels(axis);
}

// Every chart gets the same value, no zoom included, so the rows keep showing the same stretch of
// time.
void TimelineRows::setZoom(const std::optional<ChartZoom>& zoom) {
    for (HistoryChart* chart : charts_) chart->setZoom(zoom);
}

} // namespace tavrick
