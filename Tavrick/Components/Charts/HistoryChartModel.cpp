/*
 * Turns a chart's series into lines, baselines and labels in the plot's own coordinates, and turns
 * an x in the plot back into dates and values; it paints nothing. The caller takes a range from
 * range() and hands the same one to draw(), inspect() and zoomSpan(), so that drawing, marker and
 * drag agree on what each x means. A slice, when there is one, decides the span and widens the gap
 * and the tolerance to suit its step; without it the live window applies. Heights run downwards,
 * with the top of the scale at 0.
 */
#include "Components/Charts/HistoryChartModel.h"

#include "Components/Formatting/DateText.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "History/GregorianCalendar.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace tavrick {

namespace {

// Gives tr() a translation context of its own, since the model is not a QObject.
class ChartTexts {
    Q_DECLARE_TR_FUNCTIONS(ChartTexts)
};

bool isFinite(Date date) {
    return std::isfinite(date.sinceReferenceDate);
}

} // namespace

// xOf() divides by this, so a span that is not finite or not above one second counts as one
// second.
double HistoryChartModel::Range::span() const {
    const double seconds = end.secondsSince(start);
    return std::isfinite(seconds) && seconds > 1 ? seconds : 1;
}

// A slice fixes both ends. Live, the window ends at the last reading rather than now, so a chart
// whose readings stopped keeps its place. A window that is not finite leaves start and end equal,
// which span() copes with.
HistoryChartModel::Range HistoryChartModel::range(Date now) const {
    if (slice) return {slice->start, slice->end};
    const Date end = readingDate && isFinite(*readingDate) ? *readingDate : now;
    const double seconds = std::isfinite(window) ? window : 0;
    return {end.adding(-seconds), end};
}

// Without a fixed maximum this walks all the series through autoMaximum(), so it is worth calling
// once per drawing.
double HistoryChartModel::top() const {
    const double value = maximum ? *maximum : autoMaximum(series, stacked);
    if (!std::isfinite(value)) return 1;
    return std::max(value, smallestTop);
}

// Two and a half steps let one bucket be absent without breaking the line: with a step of 3600 s
// the limit is 9000 s, unless liveGap is larger, so points 7200 s apart stay joined.
double HistoryChartModel::gap() const {
    if (!slice) return liveGap;
    const double step = std::isfinite(slice->step) ? slice->step : 0;
    return std::max(2.5 * step, liveGap);
}

// Nothing is clamped here: a date outside the range lands outside the plot, so draw() filters by
// range first.
double HistoryChartModel::xOf(Date date, Range range, double plotWidth) const {
    return date.secondsSince(range.start) / range.span() * plotWidth;
}

namespace {

// The height of a value in a plot whose scale runs from `bottom` to `top`.
double heightOf(double value, double top, double bottom, double height) {
    // A value beyond the scale is drawn at its edge. On a scale of 0 to 100 in a height of 80, 25
    // gives f = 0.25 and y = 60.
    const double clamped = std::min(top, std::max(value, bottom));
    // The tiny least divisor keeps a scale with equal top and bottom from dividing zero by zero;
    // the value then lies at the bottom.
    const double f = (clamped - bottom) / std::max(top - bottom, std::numeric_limits<double>::min());
    return height - f * height;
}

} // namespace

// Thins a line to at most two points per unit of x, its smallest and largest y, so that spikes
// survive. It returns indices, which lets the caller thin a matching baseline alike. The x must
// ascend, as a column ends at the first point with another floor. With y of 10, 4, 12 and 9 in one
// column, indices 1 and 2 are kept.
std::vector<std::size_t> columnExtremes(const std::vector<QPointF>& line) {
    std::vector<std::size_t> kept;
    std::size_t i = 0;
    while (i < line.size()) {
        const double column = std::floor(line[i].x());
        std::size_t low = i;
        std::size_t high = i;
        std::size_t j = i + 1;
        for (; j < line.size() && std::floor(line[j].x()) == column; ++j) {
            if (line[j].y() < line[low].y()) low = j;
            if (line[j].y() > line[high].y()) high = j;
        }
        // A column flatter than half a point draws as one point.
        kept.push_back(std::min(low, high));
        // The smaller index went in first, so the kept points stay in x order whichever extreme
        // came first.
        if (high != low && line[high].y() - line[low].y() >= 0.5) kept.push_back(std::max(low, high));
        i = j;
    }
    return kept;
}

double HistoryChartModel::yOf(double value) const {
    return heightOf(value, top(), std::isfinite(minimum) ? minimum : 0, height);
}

HistoryChartModel::Drawing HistoryChartModel::draw(double width, Range range) const {
    Drawing drawing;
    drawing.plotWidth = std::max(0.0, (std::isfinite(width) ? width : 0) - scaleWidth());
    if (showsScale) {
        const double t = top();
        const double bottom = std::isfinite(minimum) ? minimum : 0;
        const auto text = [this](double value) { return format ? format(value) : formatNumber(value, 1); };
        drawing.scale.push_back({text(t), 0.25, true});
        drawing.scale.push_back({text(bottom + (t - bottom) / 2), height / 2, false});
    }
    const double maxGap = gap();
    // The scale is found once: finding it looks at every point.
    const double scaleTop = top();
    const double scaleBottom = std::isfinite(minimum) ? minimum : 0;
    const auto yOf = [&](double value) { return heightOf(value, scaleTop, scaleBottom, height); };
    // Running totals of stacked series by exact date.
    std::map<double, double> totals;
    for (const ChartSeries& one : series) {
        SeriesDrawing out;
        out.color = one.color;
        out.areaOpacity = stacked ? 0.75 : 0.45;
        // The points of the range that can be drawn: a point that is not a
        // number a chart can draw is left out, so a bad value never bends a
        // path.
        std::vector<HistoryPoint> inRange;
        // Filtering comes before runs(), so a left-out point widens the gap between its neighbours
        // and may split the line there.
        for (const HistoryPoint& point : one.points)
            if (point.date >= range.start && point.date <= range.end && one.plots(point.value))
                inRange.push_back(point);
        for (const auto& [first, last] : runs(inRange, maxGap)) {
            // A point alone in its run is a sample (or a bucket) between
            // gaps: no line can be drawn through it, live or looking back.
            if (last - first < 2) continue;
            Run run;
            for (std::size_t i = first; i < last; ++i) {
                const HistoryPoint& point = inRange[i];
                // A date not seen before starts at 0. With 20 in the first series and 30 in the
                // second at the same date, the second fills from 20 to 50. Dates must match
                // exactly to stack, and a point skipped as alone in its run adds nothing.
                const double base = stacked ? totals[point.date.sinceReferenceDate] : minimum;
                const double drawn = stacked ? base + point.value : point.value;
                const double x = xOf(point.date, range, drawing.plotWidth);
                run.line.emplace_back(x, yOf(drawn));
                run.baseline.emplace_back(x, stacked ? yOf(base) : height);
                if (stacked) totals[point.date.sinceReferenceDate] = base + point.value;
            }
            // The limit is the most columnExtremes() can return: a plot 300 wide has columns 0 to
            // 300, as a point may lie on the right edge, so 602 points. A shorter line gains
            // nothing from thinning.
            if (run.line.size() > 2 * static_cast<std::size_t>(std::ceil(drawing.plotWidth)) + 2) {
                const std::vector<std::size_t> kept = columnExtremes(run.line);
                Run thin;
                thin.line.reserve(kept.size());
                thin.baseline.reserve(kept.size());
                for (std::size_t i : kept) {
                    thin.line.push_back(run.line[i]);
                    thin.baseline.push_back(run.baseline[i]);
                }
                run = std::move(thin);
            }
            // This must follow the thinning, which uses one index for both line and baseline.
            std::reverse(run.baseline.begin(), run.baseline.end());
            out.runs.push_back(std::move(run));
        }
        // Peaks are plain values with no place in a stack, so they are drawn only when the series
        // are not stacked.
        if (!stacked && one.peaks) {
            std::vector<HistoryPoint> peaks;
            for (const HistoryPoint& point : *one.peaks)
                if (point.date >= range.start && point.date <= range.end && one.plots(point.value))
                    peaks.push_back(point);
            for (const auto& [first, last] : runs(peaks, maxGap)) {
                if (last - first < 2) continue;
                std::vector<QPointF> line;
                for (std::size_t i = first; i < last; ++i)
                    line.emplace_back(xOf(peaks[i].date, range, drawing.plotWidth), yOf(peaks[i].value));
                if (line.size() > 2 * static_cast<std::size_t>(std::ceil(drawing.plotWidth)) + 2) {
                    std::vector<QPointF> thin;
                    for (std::size_t i : columnExtremes(line)) thin.push_back(line[i]);
                    line = std::move(thin);
                }
                out.peakRuns.push_back(std::move(line));
            }
        }
        // Peaks alone do not count as content. The series is added even with no runs, so the
        // drawing keeps one entry per series, in order.
        if (!out.runs.empty()) drawing.isEmpty = false;
        drawing.series.push_back(std::move(out));
    }
    return drawing;
}

// The marker reaches as far as four units of plot width, but at least 90 s live or one and a half
// steps in a slice. A day over 400 units gives 864 s; an hour over 300 gives 48 s, raised to 90.
double HistoryChartModel::tolerance(double span, double plotWidth) const {
    const double covered = span / std::max(plotWidth, 1.0) * 4;
    const double least = slice ? 1.5 * slice->step : 90;
    return std::max(covered, least);
}

// Reads the series' own points rather than the thinned drawing, so the text shows a recorded value
// and not a position on the line.
HistoryChartModel::Marker HistoryChartModel::inspect(double x, double width, Range range,
                                                   std::optional<long long> machineCores) const {
    Marker marker;
    const double plotWidth = std::max(1.0, width - scaleWidth());
    marker.x = std::min(plotWidth, std::max(std::isfinite(x) ? x : 0, 0.0));
    // Here a span below a second is not raised.
    const double span = range.end.secondsSince(range.start);
    // In a plot 300 wide over 3600 s, an x of 75 is 900 s after the start.
    marker.time = range.start.adding(span * marker.x / plotWidth);
    marker.tolerance = tolerance(span, plotWidth);
    marker.inspector.time = timeText(marker.time, span);
    for (const ChartSeries& one : series) {
        const std::optional<std::size_t> index = nearest(one.points, marker.time);
        if (!index) continue;
        const HistoryPoint& point = one.points[*index];
        // Written as a negated comparison so that a distance that is not a number is skipped too.
        if (!(std::fabs(point.date.secondsSince(marker.time)) <= marker.tolerance)) continue;
        const auto text = [this](double value) { return format ? format(value) : formatNumber(value, 1); };
        QString valueText = text(point.value);
        if (one.peaks) {
            if (const auto peakIndex = nearest(*one.peaks, point.date)) {
                const HistoryPoint& peak = (*one.peaks)[*peakIndex];
                // The peak must belong to the same bucket and stand more than 5% above the value:
                // beside 40, a peak of 41 is left out and 50 is shown.
                if (peak.date == point.date && peak.value > 1.05 * point.value)
                    //: A chart's inspector on the dashboard: a series' value at the pointer, then the largest minute in that bucket. Each %1, %2 is a value such as 42% or 1.2 MB/s
                    valueText = ChartTexts::tr("%1 · peak %2").arg(valueText, text(peak.value));
            }
        }
        marker.inspector.values.push_back({one.id, one.color, valueText});
    }
    if (culprits) {
        std::optional<MinuteCulprits> minute;
        const std::map<std::string, std::string>* paths = nullptr;
        if (slice) {
            minute = slice->culpritsAt(marker.time);
            paths = &slice->paths;
        } else if (culpritHistory) {
            minute = culpritHistory->minute(marker.time);
            paths = &culpritHistory->paths();
        }
        if (minute) {
            const std::vector<Culprit>& list = (*minute)[*culprits];
            // An app's CPU time, in cores, as a share of the whole machine.
            const double cores =
                static_cast<double>(std::max<long long>(machineCores ? *machineCores : logicalCores.value_or(1), 1));
            // Takes the first three in the order the list has them; nothing is sorted here.
            for (std::size_t i = 0; i < list.size() && i < 3; ++i) {
                InspectorApp app;
                app.name = list[i].name;
                if (paths) {
                    auto found = paths->find(list[i].name);
                    if (found != paths->end()) app.path = found->second;
                }
                // Only CPU is divided: 2 cores' worth on a machine of 8 becomes 0.25.
                const double value = *culprits == CulpritKind::cpu ? list[i].value / cores : list[i].value;
                app.text = formatCulpritRate(*culprits, value);
                marker.inspector.apps.push_back(std::move(app));
            }
        }
    }
    return marker;
}

// The order of the cases matters. Buckets longer than a minute are named as a stretch, since one
// moment would claim too much precision. Then short spans get seconds, and a live chart drops the
// date when the time is today or the span is at most a day.
QString HistoryChartModel::timeText(Date time, double span) const {
    if (slice && slice->step > 60) {
        const DateInterval bucket = HistorySlice::bucket(time, slice->step, GregorianCalendar());
        return bucketText(bucket.start, bucket.end);
    }
    if (span <= 600) return formatDate(time, "jmmss");
    if (!slice) {
        const GregorianCalendar calendar;
        if (calendar.startOfDay(time) == calendar.startOfDay(Date::now()) || span <= 86'400)
            return formatDate(time, "jmm");
    }
    return formatDate(time, "EEEMMMdjmm");
}

QString HistoryChartModel::bucketText(Date start, Date end) {
    const GregorianCalendar calendar;
    const Date startDay = calendar.startOfDay(start);
    // The end is exclusive, so one second is taken off: a bucket from 23:00 to midnight still
    // belongs to its starting day. A bucket from midnight to midnight is named by its date alone.
    if (calendar.startOfDay(end.adding(-1)) == startDay) {
        if (startDay == start && calendar.startOfDay(end) == end) return formatDate(start, "EEEMMMd");
        return daySpanText(formatDate(start, "EEEMMMd"), formatDate(start, "jmm"), formatDate(end, "jmm"));
    }
    return formatDateInterval(start, end, "EEEMMMdj");
}

std::optional<HistoryChartModel::Range> HistoryChartModel::zoomSpan(double fromX, double toX, double plotWidth,
                                                                  Range range) {
    // These checks come first because std::clamp needs bounds in order and the division below a
    // width above 0.
    if (!(plotWidth > 0) || !std::isfinite(plotWidth) || !std::isfinite(fromX) || !std::isfinite(toX)) return std::nullopt;
    const double span = range.end.secondsSince(range.start);
    // A drag works in either direction and stops at the plot's edges. From x 200 to 50 in a plot
    // 300 wide over 3600 s, the span runs from 600 s to 2400 s.
    const double lo = std::clamp(std::min(fromX, toX), 0.0, plotWidth);
    const double hi = std::clamp(std::max(fromX, toX), 0.0, plotWidth);
    const Date from = range.start.adding(span * lo / plotWidth);
    const Date to = range.start.adding(span * hi / plotWidth);
    if (!(to.secondsSince(from) >= shortestZoom)) return std::nullopt;
    return Range{from, to};
}

QPointF inspectorPlacement(double markerX, double chartTop, QSizeF page, QSizeF panel) {
    const double W = page.width();
    const double H = page.height();
    const double w = panel.width();
    const double h = panel.height();
    double X = markerX + 8;
    // The panel goes to the marker's left when it would cross the right margin. On a page 400
    // wide, a panel of 120 at marker 300 would end at 428, so it starts at 172 instead.
    if (W - 4 < X + w) X = markerX - 8 - w;
    // The inner maximum settles a panel too wide for the page: it starts at 4 and runs over on the
    // right. The height below follows the same rule.
    X = std::min(std::max(X, 4.0), std::max(W - w - 4, 4.0));
    const double Y = std::min(std::max(chartTop, 4.0), std::max(H - h - 4, 4.0));
    return {X, Y};
}

} // namespace tavrick
