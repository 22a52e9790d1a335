/*
 * Works out how much space was in use on each volume over time and prepares a chart for it. The
 * history keeps available and total space as separate series per mount path, so entries() joins
 * the two by date and subtracts. make() then derives each block's name, summary, colour and range
 * from its entry, and chart() turns a finished block into a chart model. The live reading supplies
 * names and a fallback total; its volumes are matched by the path that VolumeListModel::mountPath
 * gives, so the history's paths must have that same form.
 */
#include "ModuleViews/Storage/VolumeSpaceChartModel.h"

#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "ModuleViews/Storage/VolumeListModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace tavrick {

namespace {

// The pointer leads into the reading's own list, so it must not outlive the reading. The first
// volume with the path wins; null means there is no reading, no list or no match.
const VolumeReading* volumeAt(const std::optional<SystemReading>& reading, const std::string& path) {
    if (!reading || !reading->volumes) return nullptr;
    for (const VolumeReading& volume : *reading->volumes)
        if (VolumeListModel::mountPath(volume.url) == path) return &volume;
    return nullptr;
}

} // namespace

ThemeColor VolumeSpaceChartModel::color(std::size_t position) {
    static const std::array<ThemeColor, 4> colors{ThemeColor{ColorName::blue}, ThemeColor{ColorName::teal},
                                                  ThemeColor{ColorName::indigo}, ThemeColor{ColorName::orange}};
    // The colour follows the position among the charted entries, not the path, so a volume's
    // colour can change when one before it comes or goes. Position 4 would wrap round to blue.
    return colors[position % colors.size()];
}

std::vector<std::string> VolumeSpaceChartModel::orderedPaths(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        const bool aRoot = a == "/";
        const bool bRoot = b == "/";
        if (aRoot != bRoot) return aRoot;
        return a < b;
    });
    // std::unique removes only equal neighbours, so the sort has to come first. The cut comes
    // last, so that duplicates take none of the four places and the root is kept.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    if (paths.size() > mostVolumes) paths.resize(mostVolumes);
    return paths;
}

std::vector<VolumeSpaceChartModel::Entry> VolumeSpaceChartModel::entries(const std::optional<SystemReading>& reading,
                                                                         const History& history,
                                                                         const std::shared_ptr<const HistorySlice>& slice,
                                                                         double window, Date now) {
    std::set<std::string> found;
    const auto collect = [&](const std::map<Metric, std::vector<HistoryPoint>>& series) {
        // A volume is found by its available series; a total series alone does not bring it in.
        for (const auto& [metric, points] : series)
            if (metric.kind() == Metric::Case::volumeAvailable) found.insert(metric.name());
    };
    // Live, both of the history's collections are searched, so a path held by just one of them
    // still counts.
    if (slice) {
        collect(slice->values);
    } else {
        collect(history.series());
        collect(history.minutes());
    }

    // Looking back, the slice's series; one the slice lacks is read from
    // the live history, as are the totals a point has none of.
    const auto series = [&](const Metric& metric) -> std::vector<HistoryPoint> {
        if (slice) {
            const auto it = slice->values.find(metric);
            // The slice's series is taken whole, even when empty; the window limits only what is
            // read from the live history.
            if (it != slice->values.end()) return it->second;
        }
        return history.recent(metric, window, now);
    };

    std::vector<Entry> result;
    // The paths are cut to four before their points are read, so a path that yields no usable
    // point still takes up a place.
    for (const std::string& path : orderedPaths({found.begin(), found.end()})) {
        const std::vector<HistoryPoint> available = series(Metric::volumeAvailable(path));
        // Keyed by the exact date value: an available point and a total point pair up only when
        // their dates are identical, with no nearest match.
        std::map<double, double> totals;
        for (const HistoryPoint& point : series(Metric::volumeTotal(path)))
            totals[point.date.sinceReferenceDate] = point.value;
        std::optional<double> liveTotal;
        if (const VolumeReading* volume = volumeAt(reading, path)) liveTotal = static_cast<double>(volume->total);

        Entry entry;
        entry.path = path;
        for (const HistoryPoint& point : available) {
            const auto total = totals.find(point.date.sinceReferenceDate);
            const std::optional<double> chosen = total != totals.end() ? std::optional(total->second) : liveTotal;
            // A point with no total from either source, or with a value that is not finite, is
            // dropped rather than charted as zero.
            if (!chosen || !std::isfinite(*chosen) || !std::isfinite(point.value)) continue;
            const double used = *chosen - point.value;
            // A total of 500 GB with 120 GB available charts 380 GB; more available than the total
            // charts 0.
            entry.used.push_back({point.date, used > 0 && std::isfinite(used) ? used : 0});
        }
        // Taken from the raw series, so it can be later than the last used point when that date
        // had no total.
        if (!available.empty() && std::isfinite(available.back().value)) entry.available = available.back().value;
        if (!entry.used.empty()) result.push_back(std::move(entry));
    }
    return result;
}

std::pair<double, double> VolumeSpaceChartModel::range(const std::vector<HistoryPoint>& used) {
    std::optional<double> low, high;
    for (const HistoryPoint& point : used) {
        if (!std::isfinite(point.value)) continue;
        low = low ? std::min(*low, point.value) : point.value;
        high = high ? std::max(*high, point.value) : point.value;
    }
    const double lo = low.value_or(0);
    const double hi = high.value_or(1);
    // A quarter of the spread goes on each side, but at least 1 GB, so a flat line still gets some
    // height. From 100 to 120 GB the pad is 5 GB and the range 95 to 125 GB; a flat 0.5 GB gives 0
    // to 1.5 GB, as the lower end stops at zero.
    const double pad = std::max(0.25 * (hi - lo), smallestPad);
    const double minimum = lo - pad;
    return {minimum > 0 ? minimum : 0, hi + pad};
}

QString VolumeSpaceChartModel::name(const std::string& path, const std::optional<SystemReading>& reading) {
    // The live name comes first, so a volume that is no longer mounted falls back to a name made
    // from its path.
    if (const VolumeReading* volume = volumeAt(reading, path)) return outsideText(volume->name);
    if (path == "/")
        //: Name of the startup volume when the live reading does not give it one
        return QCoreApplication::translate("VolumeSpaceChart", "Startup Disk");
    std::string_view text(path);
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    // The last part of the path is the name: "/media/data/" has lost its trailing slash by now and
    // gives "data".
    const auto slash = text.rfind('/');
    if (slash != std::string_view::npos && text.size() > 1) text = text.substr(slash + 1);
    return outsideText(text);
}

QString VolumeSpaceChartModel::changeSummary(const std::vector<HistoryPoint>& used, std::optional<double> available) {
    std::optional<QString> availableText;
    if (available) availableText = formatDecimalBytes(*available);
    if (!used.empty()) {
        const double first = used.front().value;
        const double last = used.back().value;
        // Only the two ends are compared; a rise that is undone within the span does not show in
        // the summary.
        const double change = std::abs(last - first);
        // A change below 100 MB, or one that is not finite, falls through to the text with the
        // available space alone. Past this check the ends differ, so whatever is not a rise is
        // space freed.
        if (std::isfinite(change) && change >= smallestChange) {
            if (last > first) {
                if (availableText)
                    //: Change of a volume's space over the chart's span: the space taken, then the space available at its end
                    return QCoreApplication::translate("VolumeSpaceChart", "+%1 used, %2 available")
                        .arg(formatDecimalBytes(change), *availableText);
                //: Change of a volume's space over the chart's span: the space taken
                return QCoreApplication::translate("VolumeSpaceChart", "+%1 used").arg(formatDecimalBytes(change));
            }
            if (availableText)
                //: Change of a volume's space over the chart's span: the space freed, then the space available at its end
                return QCoreApplication::translate("VolumeSpaceChart", "%1 freed, %2 available")
                    .arg(formatDecimalBytes(change), *availableText);
            //: Change of a volume's space over the chart's span: the space freed
            return QCoreApplication::translate("VolumeSpaceChart", "%1 freed").arg(formatDecimalBytes(change));
        }
    }
    // With no change worth telling and no available space known, the summary is empty.
    if (!availableText) return QString();
    //: A volume's space available at the end of the chart's span, when it hardly changed
    return QCoreApplication::translate("VolumeSpaceChart", "%1 available").arg(*availableText);
}

VolumeSpaceChartModel VolumeSpaceChartModel::make(const std::optional<SystemReading>& reading, const History& history,
                                                  const std::shared_ptr<const HistorySlice>& slice, double window,
                                                  Date now) {
    VolumeSpaceChartModel model;
    //: Title over the charts of the volumes' space in use, on the Disks page
    model.title = QCoreApplication::translate("VolumeSpaceChart", "Space Used");
    std::vector<Entry> found = entries(reading, history, slice, window, now);
    for (std::size_t i = 0; i < found.size(); ++i) {
        Block block;
        block.name = name(found[i].path, reading);
        block.summary = changeSummary(found[i].used, found[i].available);
        block.color = color(i);
        std::tie(block.minimum, block.maximum) = range(found[i].used);
        // The move must stay last, as the name, summary and range above still read the entry.
        block.entry = std::move(found[i]);
        model.blocks.push_back(std::move(block));
    }
    return model;
}

// The window and slice should be the ones given to make(), since the block's points were chosen by
// them.
HistoryChartModel VolumeSpaceChartModel::chart(const Block& block, double chartHeight, double window,
                                               const std::shared_ptr<const HistorySlice>& slice) {
    HistoryChartModel chart;
    chart.series = {ChartSeries{
        //: A chart's series, named under the pointer: a volume's space in use
        QCoreApplication::translate("VolumeSpaceChart", "Used"), block.color, block.entry.used, std::nullopt}};
    chart.window = window;
    chart.maximum = block.maximum;
    chart.minimum = block.minimum;
    chart.height = chartHeight;
    chart.format = [](double value) { return formatDecimalBytes(value); };
    chart.showsScale = true;
    chart.culprits = CulpritKind::disk;
    chart.slice = slice;
    chart.showsTimeAxis = true;
    return chart;
}

} // namespace tavrick
