/*
 * Condenses one slice of history into the figures of a weekly report. The archive overload only
 * reads the slice, at a 60-second step, and hands it to the slice overload, which does the work.
 * That one takes totals and first-to-last changes from the metric series, and counts and durations
 * from one pass over the events. The events must come in date order, because the slowed time is
 * measured from one thermal event to a later one.
 */
#include "History/WeekSummary.h"

#include "History/HistoryArchive.h"
#include "History/TextOrder.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tavrick {

namespace {

// The pointer leads into the slice's own map, so it is good only while the slice lives unchanged.
// Null means the metric has no entry.
const std::vector<HistoryPoint>* series(const std::map<Metric, std::vector<HistoryPoint>>& map, const Metric& metric) {
    auto it = map.find(metric);
    return it == map.end() ? nullptr : &it->second;
}

// Relies on the points being in date order. A single point gives the same value at both ends,
// which reads as no change.
std::optional<WeekSummary::Change> change(const HistorySlice& slice, const Metric& metric) {
    const auto* points = series(slice.values, metric);
    if (!points || points->empty()) return std::nullopt;
    return WeekSummary::Change{points->front().value, points->back().value};
}

double bytes(const HistorySlice& slice, const Metric& metric) {
    const auto* points = series(slice.values, metric);
    if (!points) return 0;
    double total = 0;
    // Each point is a rate that stands for a whole step: at 60 seconds, a point of 1000 bytes per
    // second adds 60,000 bytes.
    for (const auto& point : *points) total += point.value * slice.step;
    return total;
}

// (name, count) pairs by count, highest first, then by name.
template <typename Pair> std::vector<Pair> ranked(const std::map<std::string, std::int64_t>& counts) {
    std::vector<Pair> out;
    out.reserve(counts.size());
    for (const auto& [name, count] : counts) out.push_back(Pair{name, count});
    // Counts of a 3, b 5 and c 3 put b first and leave a and c to compareText. Names it finds
    // equal keep the map's order, as the sort is stable.
    std::stable_sort(out.begin(), out.end(), [](const Pair& a, const Pair& b) {
        if (a.count != b.count) return a.count > b.count;
        const auto& x = [](const Pair& p) -> const std::string& {
            if constexpr (std::is_same_v<Pair, WeekSummary::WakeCause>)
                return p.cause;
            else
                return p.app;
        };
        return compareText(x(a), x(b)) < 0;
    });
    return out;
}

} // namespace

WeekSummary WeekSummary::make(HistoryArchive& archive, Date from, Date to, std::string_view timeZone,
                              std::stop_token stop) {
    return make(archive.slice(from, to, 60, timeZone, std::move(stop)));
}

WeekSummary WeekSummary::make(const HistorySlice& slice) {
    WeekSummary summary;
    summary.start = slice.start;
    summary.end = slice.end;

    for (const auto& record : slice.culprits) summary.minutes += record.minutes;
    // Without culprit records the longest series stands in, one point a minute. The longest is
    // taken, not the sum, since the series overlap in time: 300 and 420 points give 420.
    if (summary.minutes == 0)
        for (const auto& [metric, points] : slice.values)
            summary.minutes = std::max(summary.minutes, static_cast<std::int64_t>(points.size()));

    std::set<std::string> named;
    for (CulpritKind kind : allCulpritKinds) {
        auto list = slice.totals(kind).culprits;
        // Cut before the names are gathered, so that paths are kept only for apps the report
        // lists.
        if (list.size() > busiestKept) list.resize(busiestKept);
        for (const auto& culprit : list) named.insert(culprit.name);
        summary.busiest[kind] = std::move(list);
    }
    for (const auto& [name, path] : slice.paths)
        if (named.contains(name)) summary.paths.emplace(name, path);

    summary.received = bytes(slice, Metric::networkIn());
    summary.sent = bytes(slice, Metric::networkOut());

    if (const auto* maxima = series(slice.maxima, Metric::temperature(SensorGroup::cpu))) {
        for (const auto& point : *maxima) {
            // A NaN taken as the first peak would stay, since no later value compares greater than
            // it.
            if (std::isnan(point.value)) continue;
            if (!summary.hottest || point.value > summary.hottest->celsius)
                summary.hottest = Hottest{point.value, point.date};
        }
    }

    summary.health = change(slice, Metric::batteryHealth());
    summary.cycles = change(slice, Metric::batteryCycles());
    summary.startupSpace = change(slice, Metric::volumeAvailable("/"));

    std::map<std::string, std::int64_t> opened;
    std::map<std::string, std::int64_t> causes;
    std::optional<Date> slowedSince;
    using Kind = HistoryEvent::Kind;
    for (const auto& event : slice.events) {
        switch (event.kind) {
        case Kind::appLaunched:
            if (event.subject) opened[*event.subject] += 1;
            break;
        case Kind::slept:
            summary.sleeps += 1;
            summary.asleep += event.value.value_or(0);
            break;
        case Kind::darkWake:
            // A dark wake without a subject still counts, under "unknown", whereas a launch
            // without one is left out.
            causes[event.subject.value_or("unknown")] += 1;
            break;
        case Kind::alert:
            summary.alerts.push_back(event);
            break;
        case Kind::thermal:
            // The first event at 2 or more opens a slowed stretch and further ones leave its start
            // alone; a lower or missing level closes it. Level 2 at 10:00, 3 at 10:05 and 1 at
            // 10:20 add 1200 seconds.
            if (event.value && *event.value >= 2) {
                if (!slowedSince) slowedSince = event.date;
            } else if (slowedSince) {
                summary.slowed += event.date.secondsSince(*slowedSince);
                slowedSince.reset();
            }
            break;
        case Kind::internetLost:
            summary.outages += 1;
            break;
        case Kind::internetBack:
            summary.offline += event.value.value_or(0);
            break;
        default:
            break;
        }
    }
    // A stretch still open after the last event runs to the end of the slice.
    if (slowedSince) summary.slowed += slice.end.secondsSince(*slowedSince);

    summary.wakeCauses = ranked<WakeCause>(causes);
    summary.appsOpened = ranked<AppOpened>(opened);
    if (summary.appsOpened.size() > appsOpenedKept) summary.appsOpened.resize(appsOpenedKept);
    return summary;
}

} // namespace tavrick
