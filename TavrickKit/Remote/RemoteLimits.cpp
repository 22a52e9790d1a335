/*
 * Brings records from another machine within fixed ceilings, and cuts an outgoing reading the same
 * way. Each record is taken by value, edited and returned, so calls share no state. Lists are
 * shortened before the texts in them are cleaned, which limits that work to the elements that
 * stay. The facts and a reading have their texts cleaned by a trip through JSON; elsewhere each
 * text is cleaned by name. An outgoing reading goes through the same list ceilings as an incoming
 * one, then has its processes picked by rank.
 */
#include "Remote/RemoteLimits.h"
#include "Support/Json.h"

#include "Support/Log.h"
#include "Support/Text.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace tavrick::RemoteWire {

namespace {

// Keeps the first `limit` elements in their order. Without the size test, resize would pad a
// shorter list with default elements.
template <typename T>
void cut(std::vector<T>& list, std::size_t limit) {
    if (list.size() > limit) list.resize(limit);
}

template <typename T>
void cut(std::optional<std::vector<T>>& list, std::size_t limit) {
    if (list) cut(*list, limit);
}

// A NaN comes out as NaN, since each comparison with it is false; callers therefore test isfinite
// first.
double clamped(double value, double low, double high) { return std::min(std::max(value, low), high); }

// Every text of a document without control characters and cut to `limit`
// scalars. Object keys of the records we decode are fixed names.
void cleanTexts(Json& value, std::int64_t limit) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        value = printable(text, limit);
    } else if (value.is_structured()) {
        for (auto& element : value) cleanTexts(element, limit);
    }
}

// The trip through JSON reaches each text the record writes, however deeply nested, without naming
// its field. A field that toJson leaves out does not carry over to the result.
template <typename T>
T withCleanTexts(const T& record, std::int64_t limit) {
    try {
        Json json = record.toJson();
        cleanTexts(json, limit);
        return T::fromJson(json);
    } catch (const std::exception& error) {
        // A value that arrived as JSON always writes back; this is only for
        // values built otherwise.
        qCDebug(logRemote, "Texts left as they are: %s", error.what());
        return record;
    }
}

// Metrics that are not kept are skipped before the count is tested, so they use up none of the
// places. The points are moved out, and the emptied map is then replaced.
void boundSeries(std::map<Metric, std::vector<HistoryPoint>>& series) {
    std::map<Metric, std::vector<HistoryPoint>> kept;
    for (auto& [metric, points] : series) {
        if (!keepsMetric(metric)) continue;
        if (kept.size() >= seriesKept) break;  // the first in metric order
        kept.emplace(metric, boundedPoints(metric, std::move(points)));
    }
    series = std::move(kept);
}

// Unset stays unset, and NaN or an infinity becomes unset rather than a made-up figure.
std::optional<double> boundedOptional(std::optional<double> value, double low, double high) {
    if (!value) return value;
    if (!std::isfinite(*value)) return std::nullopt;
    return clamped(*value, low, high);
}

// For fields that cannot be absent: NaN or an infinity becomes 0, and so does a negative number.
double finiteOrZero(double value, double high) { return std::isfinite(value) ? clamped(value, 0, high) : 0; }

} // namespace

std::string firstCharacters(std::string_view text, std::size_t count) {
    // This path returns the bytes as they came; only longer text is repaired.
    if (text.size() <= count) return std::string(text);  // never more characters than bytes
    std::string repaired = utf8Repaired(text);
    UErrorCode status = U_ZERO_ERROR;
    // Reads `repaired` in place, so that string must outlive it. Declared before the iterator, it
    // is closed after it.
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, repaired.data(), static_cast<int64_t>(repaired.size()), &status), &utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> characters(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), &ubrk_close);
    // ICU calls do nothing once the status holds a failure, so one test covers both opens.
    if (U_FAILURE(status) || !utext || !characters) return {};
    ubrk_setUText(characters.get(), utext.get(), &status);
    if (U_FAILURE(status)) return {};
    std::size_t seen = 0;
    for (int32_t boundary = ubrk_next(characters.get()); boundary != UBRK_DONE;
         boundary = ubrk_next(characters.get())) {
        // Boundaries are byte offsets, as the text is opened as UTF-8. For "e", a two-byte
        // combining accent and "x" with a count of 1, the first boundary is 3 and the accent stays
        // with its letter. The loop ends here because the buffer under the iterator has changed.
        if (++seen == count) {
            repaired.resize(static_cast<std::size_t>(boundary));
            break;
        }
    }
    return repaired;
}

bool keepsMetric(const Metric& metric) { return metric.kind() != Metric::Case::fan || metric.number() < 64; }

// The cut comes before the range test, so later points do not fill gaps: of 3500 points with 100
// out of range among the first 3000, 2900 remain.
std::vector<HistoryPoint> boundedPoints(const Metric& metric, std::vector<HistoryPoint> points) {
    cut(points, pointsKept);
    // As this machine's history keeps none: a point its series cannot hold
    // would scale the chart to itself.
    const Quantity quantity = metric.quantity();
    std::erase_if(points, [quantity](const HistoryPoint& point) { return !isSensible(quantity, point.value); });
    return points;
}

std::map<std::string, std::string> boundedPaths(std::map<std::string, std::string> paths, std::size_t most) {
    if (paths.size() > most) return {};
    // Names that become equal once cut share one entry, and emplace keeps the path of the first in
    // the map's order.
    std::map<std::string, std::string> kept;
    // Keyed as the culprits' names are cut, so each still finds its app.
    for (auto& [name, path] : paths) kept.emplace(printable(name, 128), printable(path, pathScalars));
    return kept;
}

namespace {

// A short text a peer describes itself with: no control characters, and
// the first `count` characters, of at most four scalars each on average
// (one character may hold any number of combining marks).
std::string peerShortText(std::string_view text, std::size_t count) {
    return firstCharacters(printable(text, std::int64_t(count) * 4), count);
}

} // namespace

RemoteHello bounded(RemoteHello hello) {
    hello.name = printable(hello.name, 64);
    hello.version = peerShortText(hello.version, 32);
    if (hello.features) {
        cut(*hello.features, 16);
        for (auto& feature : *hello.features) feature = peerShortText(feature, 32);
    }
    cut(hello.facts.clusters, 64);
    cut(hello.facts.tiers, 16);
    hello.facts = withCleanTexts(hello.facts, 256);
    return hello;
}

MinuteCulprits bounded(MinuteCulprits culprits) {
    for (auto* list : {&culprits.cpu, &culprits.memory, &culprits.energy, &culprits.disk, &culprits.network}) {
        cut(*list, 5);
        for (auto& culprit : *list) culprit.name = printable(culprit.name, 128);
    }
    return culprits;
}

namespace {

// Each list of a reading cut to its ceiling.
void cutLists(SystemReading& reading) {
    if (reading.processes) cut(reading.processes->processes, 400);
    if (reading.sensors) {
        cut(reading.sensors->sensors, 400);
        cut(reading.sensors->groups, 16);
        cut(reading.sensors->fans, 16);
    }
    if (reading.cpu) {
        cut(reading.cpu->cores, 512);
        cut(reading.cpu->clusters, 64);
    }
    cut(reading.disks, 64);
    cut(reading.volumes, 64);
    cut(reading.drives, 64);
    cut(reading.accessories, 32);
    cut(reading.blockers, 64);
    if (reading.network) cut(reading.network->interfaces, 64);
}

} // namespace

SystemReading bounded(SystemReading reading) {
    cutLists(reading);
    return withCleanTexts(reading, 1024);
}

HistorySlice bounded(HistorySlice slice) {
    // A step of 10 becomes 60 and one of 100000 becomes 86400; NaN or an infinity becomes 60.
    slice.step = std::isfinite(slice.step) ? clamped(slice.step, 60, 86400) : 60;
    boundSeries(slice.values);
    boundSeries(slice.maxima);

    cut(slice.culprits, 3000);
    for (auto& hour : slice.culprits) {
        hour.minutes = std::clamp<std::int64_t>(hour.minutes, 0, 1000000);
        for (auto* list : {&hour.apps.cpu, &hour.apps.memory, &hour.apps.energy, &hour.apps.disk,
                           &hour.apps.network}) {
            cut(*list, 10);
            for (auto& culprit : *list) {
                culprit.name = printable(culprit.name, 128);
                culprit.value = finiteOrZero(culprit.value, 1e15);
            }
        }
    }

    slice.paths = boundedPaths(std::move(slice.paths), pathsKept);
    cut(slice.unreadableDays, unreadableDaysKept);

    constexpr std::size_t eventsKept = 20000;
    // Sorted into two groups first, so that ordinary events cannot crowd out notable ones,
    // wherever they stand in the list.
    std::vector<HistoryEvent> notable;
    std::vector<HistoryEvent> processes;
    for (auto& event : slice.events) {
        auto& group = event.isNotable() ? notable : processes;
        // Past the ceiling the rest of a group can never be kept.
        if (group.size() < eventsKept) group.push_back(std::move(event));
    }
    cut(notable, eventsKept);
    // The notable group holds at most eventsKept, so the subtraction cannot wrap. With 15000
    // notable events, 5000 others fit.
    cut(processes, eventsKept - notable.size());
    notable.insert(notable.end(), std::make_move_iterator(processes.begin()),
                   std::make_move_iterator(processes.end()));
    // From here on `notable` holds both groups, so these limits apply to each event kept.
    for (auto& event : notable) {
        if (event.subject) event.subject = printable(*event.subject, 256);
        if (event.detail) event.detail = printable(*event.detail, 1024);
        event.value = boundedOptional(event.value, -1e15, 1e15);
        event.extra = boundedOptional(event.extra, -1e15, 1e15);
        if (event.count) event.count = std::clamp<std::int64_t>(*event.count, 0, 1000000);
    }
    // Joining the groups broke the date order. Being stable, the sort leaves notable events ahead
    // of others with the same date.
    std::stable_sort(notable.begin(), notable.end(),
                     [](const HistoryEvent& a, const HistoryEvent& b) { return a.date < b.date; });
    slice.events = std::move(notable);

    cut(slice.connections, 500);
    for (auto& flow : slice.connections) {
        flow.app = printable(flow.app, 128);
        flow.address = printable(flow.address, 64);
        if (flow.host) flow.host = printable(*flow.host, 253);
        flow.bytesIn = finiteOrZero(flow.bytesIn, 1e15);
        flow.bytesOut = finiteOrZero(flow.bytesOut, 1e15);
    }
    return slice;
}

SystemReading trimmed(SystemReading reading) {
    // What a watcher would drop is not sent: a reading stays within the
    // budget a watcher reads it in, however many interfaces, cores or
    // sensors the machine has.
    cutLists(reading);
    // Up to 60 processes go out as they are. The ceiling of 400 has already been applied, so the
    // ranking below sees only those.
    if (!reading.processes || reading.processes->processes.size() <= 60) return reading;
    auto& part = *reading.processes;
    // A set of pids, so a process that ranks high by several measures counts once. The five
    // rankings ask for 30, 20, 15, 10 and 10, so at most 85 pids are kept.
    std::set<std::int32_t> kept;
    auto keep = [&](const std::function<double(const ProcessUsage&)>& measure, std::int64_t count) {
        for (const auto& process : part.top(measure, count)) kept.insert(process.pid);
    };
    keep([](const ProcessUsage& p) { return p.cpu; }, 30);
    keep([](const ProcessUsage& p) { return static_cast<double>(p.memory); }, 20);
    // A process without a figure ranks as 0 here, as it does for disk and GPU.
    keep([](const ProcessUsage& p) { return p.watts.value_or(0); }, 15);
    keep([](const ProcessUsage& p) { return p.diskReadPerSecond.value_or(0) + p.diskWritePerSecond.value_or(0); },
         10);
    keep([](const ProcessUsage& p) { return p.gpu.value_or(0); }, 10);
    // Erasing from the list, rather than rebuilding it from the rankings, keeps the reading's own
    // order.
    std::erase_if(part.processes, [&](const ProcessUsage& p) { return !kept.contains(p.pid); });
    return reading;
}

} // namespace tavrick::RemoteWire
