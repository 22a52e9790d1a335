#include "History/HistorySlice.h"
#include "Support/Json.h"

#include "History/TextOrder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace tavrick {

namespace {

// Largest first; equal values in name order so that a cut is stable; a value
// that is not a number goes last.
bool rankedHigher(const std::string& aName, double aValue, const std::string& bName, double bValue) {
    const bool aNaN = std::isnan(aValue);
    const bool bNaN = std::isnan(bValue);
    if (aNaN != bNaN) return bNaN;
    if (!aNaN && aValue != bValue) return aValue > bValue;
    return compareText(aName, bName) < 0;
}

bool higherFirst(const Culprit& a, const Culprit& b) { return rankedHigher(a.name, a.value, b.name, b.value); }

// A name -> running value table folded the way culprits add up in a span:
// memory keeps the peak, every other kind sums.
template <typename Table>
void fold(Table& table, CulpritKind kind, const std::vector<Culprit>& list) {
    for (const auto& culprit : list) {
        double& value = table[culprit.name];
        if (kind == CulpritKind::memory)
            value = std::max(value, culprit.value);
        else
            value += culprit.value;
    }
}

bool finite(Date date) {
    return std::isfinite(date.sinceReferenceDate);
}

// The step a slice uses: at least 60, at most `maxStep`.
double normalisedStep(double step) {
    if (!(step > 60)) return 60;
    return std::min(step, HistorySlice::maxStep);
}

// The step a bucket lookup uses: a step that cannot divide time counts as 60.
double usableStep(double step) {
    if (!(step > 0)) return 60;
    return std::min(step, HistorySlice::maxStep);
}

struct Running {
    double sum = 0;
    std::int64_t count = 0;
    double maximum = -std::numeric_limits<double>::infinity();
};

// A hash of an app name (or an address), eight bytes at a time: names are
// short, and a long look-back looks one up for each app of every hour.
struct NameHash {
    std::size_t operator()(std::string_view name) const noexcept {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
        const char* at = name.data();
        std::size_t left = name.size();
        auto mix = [&h](std::uint64_t word) {
            h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
        };
        std::uint64_t word = 0;
        if (left < 8) {
            for (std::size_t i = 0; i < left; ++i)
                word |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
            mix(word);
        } else {
            for (; left > 8; at += 8, left -= 8) {
                std::memcpy(&word, at, 8);
                mix(word);
            }
            // The last eight bytes, overlapping those before when fewer are left.
            std::memcpy(&word, at + left - 8, 8);
            mix(word);
        }
        // Every bit reaches the low ones, which pick the slot: names that
        // differ only in their last bytes differ in the high bits above.
        h ^= h >> 30;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 27;
        h *= 0x94D049BB133111EBull;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

// Running values by app name, 0 when first asked for, in a flat table
// addressed by hash: a long look-back folds each app of every hour into its
// bucket. Iterates in first-come order.
class NameTotals {
public:
    double& operator[](const std::string& name) {
        if (slots_.empty()) slots_.assign(16, 0);
        std::uint32_t& slot = slotOf(name);
        if (slot != 0) return entries_[slot - 1].second;
        entries_.emplace_back(name, 0.0);
        slot = static_cast<std::uint32_t>(entries_.size());
        if (2 * entries_.size() > slots_.size()) {
            // Kept at most half full.
            slots_.assign(2 * slots_.size(), 0);
            for (std::size_t i = 0; i < entries_.size(); ++i)
                slotOf(entries_[i].first) = static_cast<std::uint32_t>(i + 1);
        }
        return entries_.back().second;
    }
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::uint32_t& slotOf(const std::string& name) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = NameHash{}(name) & mask;
        while (slots_[at] != 0 && entries_[slots_[at] - 1].first != name) at = (at + 1) & mask;
        return slots_[at];
    }

    std::vector<std::pair<std::string, double>> entries_;
    // 1 + the entry's place; 0 when free.
    std::vector<std::uint32_t> slots_;
};

// The culprits of the records of one span, folded as they come.
struct CulpritTotals {
    std::int64_t minutes = 0;
    std::array<NameTotals, allCulpritKinds.size()> tables;

    void add(const MinuteCulprits& apps, std::int64_t recordMinutes) {
        minutes += recordMinutes;
        for (std::size_t k = 0; k < allCulpritKinds.size(); ++k)
            fold(tables[k], allCulpritKinds[k], apps[allCulpritKinds[k]]);
    }

    HourCulprits combined(Date date) && {
        MinuteCulprits apps(date);
        for (std::size_t k = 0; k < allCulpritKinds.size(); ++k) {
            // Ranked through views of the table's entries, laid out in name
            // order first so that the ranking meets the apps in the same
            // order whatever the table's own order; only the kept ones are
            // copied out.
            std::vector<std::pair<const std::string*, double>> ranked;
            ranked.reserve(tables[k].size());
            for (const auto& node : tables[k]) ranked.emplace_back(&node.first, node.second);
            std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
            std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
                return rankedHigher(*a.first, a.second, *b.first, b.second);
            });
            if (ranked.size() > HourCulprits::kept) ranked.resize(HourCulprits::kept);
            auto& list = apps[allCulpritKinds[k]];
            list.reserve(ranked.size());
            for (const auto& [name, value] : ranked) list.push_back(Culprit{*name, value});
        }
        return HourCulprits(date, minutes, std::move(apps));
    }
};

// Flows of one app, address and port added up as they come, each kept where
// it first came, its host the first one known: what ConnectionFlow::adding
// merges, without gathering every flow of a long span first.
class FlowTotals {
public:
    void add(const ConnectionFlow& flow) {
        const std::uint16_t port = flow.port.value_or(0);
        auto it = index_.find(Key{flow.app, flow.address, port});
        if (it == index_.end()) {
            ConnectionFlow& stored = merged_.emplace_back(flow);
            stored.bytesIn = ConnectionFlow::countable(flow.bytesIn);
            stored.bytesOut = ConnectionFlow::countable(flow.bytesOut);
            // The key views the stored flow's own texts, which never move in a deque.
            index_.emplace(Key{stored.app, stored.address, port}, merged_.size() - 1);
            return;
        }
        ConnectionFlow& stored = merged_[it->second];
        stored.bytesIn += ConnectionFlow::countable(flow.bytesIn);
        stored.bytesOut += ConnectionFlow::countable(flow.bytesOut);
        if (!stored.host) stored.host = flow.host;
    }

    std::vector<ConnectionFlow> take() {
        std::vector<ConnectionFlow> out(std::make_move_iterator(merged_.begin()), std::make_move_iterator(merged_.end()));
        index_.clear();
        merged_.clear();
        return out;
    }

private:
    using Key = std::tuple<std::string_view, std::string_view, std::uint16_t>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            const NameHash text;
            std::size_t h = text(std::get<0>(key));
            h = h * 1000003u ^ text(std::get<1>(key));
            return h * 1000003u ^ std::get<2>(key);
        }
    };
    std::deque<ConnectionFlow> merged_;
    std::unordered_map<Key, std::size_t, KeyHash> index_;
};

} // namespace

HourCulprits combiningHourCulprits(const std::vector<HourCulprits>& records, Date date) {
    CulpritTotals totals;
    for (const auto& record : records) totals.add(record.apps, record.minutes);
    return std::move(totals).combined(date);
}

double HistorySlice::stepFor(double span) {
    if (span <= 129600) return 60;
    for (double step : {300.0, 600.0, 1800.0, 3600.0, 10800.0, 21600.0})
        if (span / step <= 1100) return step;
    return 86400;
}

bool HistorySlice::isCalendarStep(double step) {
    return step >= 10800 && step <= 86400 && std::fmod(86400.0, step) == 0;
}

std::vector<Date> HistorySlice::calendarBoundaries(Date from, Date to, const GregorianCalendar& calendar, double step,
                                                   std::stop_token stop) {
    std::vector<Date> boundaries;
    if (!finite(from) || !finite(to) || !(step > 0)) return boundaries;
    const int h = static_cast<int>(std::floor(std::min(step, 86400.0) / 3600));
    Date current = calendar.startOfDay(from);
    if (!finite(current)) return boundaries;
    std::int64_t days = 0;
    do {
        Date next = calendar.startOfDay(current.adding(129600));
        // A calendar always moves on by a day; guard against one that does not.
        if (!finite(next) || !(next > current)) next = current.adding(86400);
        std::vector<Date> hours;
        if (h >= 1 && h < 24) {
            for (int k = h; k < 24; k += h) {
                const Date at = calendar.date(current, k);
                if (finite(at) && at > current && at < next) hours.push_back(at);
            }
            std::sort(hours.begin(), hours.end());
            hours.erase(std::unique(hours.begin(), hours.end()), hours.end());
        }
        boundaries.push_back(current);
        boundaries.insert(boundaries.end(), hours.begin(), hours.end());
        current = next;
        ++days;
    } while (current < to && days < maxCalendarDays && !stop.stop_requested());
    boundaries.push_back(current);
    return boundaries;
}

Date HistorySlice::bucketStart(Date date, const std::vector<Date>& boundaries, double step) {
    if (boundaries.empty()) {
        const double s = usableStep(step);
        return Date::fromUnix(s * std::floor(date.unixSeconds() / s));
    }
    auto after = std::upper_bound(boundaries.begin(), boundaries.end(), date);
    if (after == boundaries.begin()) return boundaries.front();
    return *(after - 1);
}

DateInterval HistorySlice::bucket(Date date, double step, const GregorianCalendar& calendar) {
    if (isCalendarStep(step) && finite(date)) {
        const auto boundaries = calendarBoundaries(date, date.adding(1), calendar, step);
        auto after = std::upper_bound(boundaries.begin(), boundaries.end(), date);
        if (after != boundaries.begin() && after != boundaries.end()) return DateInterval{*(after - 1), *after};
    }
    const double s = usableStep(step);
    const Date start = Date::fromUnix(s * std::floor(date.unixSeconds() / s));
    return DateInterval{start, start.adding(s)};
}

std::optional<MinuteCulprits> HistorySlice::culpritsAt(Date date) const {
    for (auto it = culprits.rbegin(); it != culprits.rend(); ++it) {
        if (!(it->date <= date)) continue;
        if (!(date.secondsSince(it->date) < step)) return std::nullopt;
        MinuteCulprits apps = it->apps;
        const double minutes = it->minutes > 1 ? static_cast<double>(it->minutes) : 1.0;
        for (CulpritKind kind : allCulpritKinds) {
            if (kind == CulpritKind::memory) continue;
            for (auto& culprit : apps[kind]) culprit.value /= minutes;
        }
        return apps;
    }
    return std::nullopt;
}

HistorySlice::Totals HistorySlice::totals(CulpritKind kind, std::optional<Date> from, std::optional<Date> to) const {
    std::map<std::string, double> table;
    Totals result;
    for (const auto& entry : culprits) {
        if (from && !(entry.date >= *from)) continue;
        if (to && !(entry.date < *to)) continue;
        result.minutes += entry.minutes;
        fold(table, kind, entry.apps[kind]);
    }
    for (auto& [name, value] : table) {
        double total = value;
        switch (kind) {
        case CulpritKind::cpu:
            total = value / static_cast<double>(result.minutes > 1 ? result.minutes : 1);
            break;
        case CulpritKind::memory:
            break;
        case CulpritKind::energy:
            total = value * 60 / 3600;
            break;
        case CulpritKind::disk:
        case CulpritKind::network:
            total = value * 60;
            break;
        }
        result.culprits.push_back(Culprit{name, total});
    }
    std::sort(result.culprits.begin(), result.culprits.end(), higherFirst);
    return result;
}

HistorySlice HistorySlice::make(Date from, Date to, double step, std::string_view timeZone, const Source& source,
                                std::stop_token stop) {
    const double s = normalisedStep(step);
    HistorySlice slice(from, to, s);
    if (!finite(from) || !finite(to)) return slice;

    const GregorianCalendar calendar(timeZone);
    std::vector<Date> boundaries;
    if (isCalendarStep(s)) boundaries = calendarBoundaries(from, to, calendar, s, stop);
    const Date first = bucketStart(from, boundaries, s);
    // Process starts and ends are kept only at the finest step asked for.
    const bool processEvents = step <= 60;

    std::map<Metric, std::map<Date, Running>> running;
    std::map<Date, CulpritTotals> culpritsByBucket;
    FlowTotals flows;

    // The bucket a metric's last value went to: the values of a day come in
    // time order, so most fall in the same bucket as the one before and
    // skip the search for it.
    struct Cursor {
        const Metric* metric = nullptr;
        // Made at the metric's first value in the span.
        std::map<Date, Running>* buckets = nullptr;
        double low = 0, high = 0; // seconds since the reference date; [low, high)
        Running* bucket = nullptr;
    };
    auto bucketFor = [&](Cursor& cursor, Date date) -> Running& {
        const double t = date.sinceReferenceDate;
        if (cursor.bucket && t >= cursor.low && t < cursor.high) return *cursor.bucket;
        Date key;
        if (boundaries.empty()) {
            key = bucketStart(date, boundaries, s);
            cursor.low = key.sinceReferenceDate;
            cursor.high = key.adding(s).sinceReferenceDate;
        } else {
            auto after = std::upper_bound(boundaries.begin(), boundaries.end(), date);
            key = after == boundaries.begin() ? boundaries.front() : *(after - 1);
            cursor.low = after == boundaries.begin() ? -std::numeric_limits<double>::infinity()
                                                     : (after - 1)->sinceReferenceDate;
            cursor.high = after == boundaries.end() ? std::numeric_limits<double>::infinity()
                                                    : after->sinceReferenceDate;
        }
        if (!cursor.buckets) cursor.buckets = &running[*cursor.metric];
        cursor.bucket = &(*cursor.buckets)[key];
        return *cursor.bucket;
    };
    auto addValue = [&](Cursor& cursor, Date date, const MinuteValue& value) {
        if (!(date >= first && date < to)) return;
        Running& bucket = bucketFor(cursor, date);
        bucket.sum += value.mean;
        bucket.count += 1;
        bucket.maximum = std::max(bucket.maximum, value.max);
    };
    auto layPaths = [&](const std::map<std::string, std::string>& paths) {
        for (const auto& [name, path] : paths) slice.paths[name] = path;
    };

    const std::vector<Date> days = source.dayStarts ? source.dayStarts(first, to) : std::vector<Date>{};
    for (const Date dayStart : days) {
        if (!(dayStart < to)) continue;
        if (stop.stop_requested()) break;
        if (s < 3600) {
            if (!source.day) break;
            const std::shared_ptr<const HistoryDay> day = source.day(dayStart);
            if (!day) {
                slice.unreadableDays.push_back(dayStart);
                continue;
            }
            for (const auto& [metric, minutes] : day->values) {
                Cursor cursor{&metric};
                for (const auto& [minute, value] : minutes) addValue(cursor, day->dateOfMinute(minute), value);
            }
            for (const auto& [minute, record] : day->culprits) {
                if (!(record.date >= first && record.date < to)) continue;
                culpritsByBucket[bucketStart(record.date, boundaries, s)].add(record, 1);
            }
            layPaths(day->paths);
            for (const auto& event : day->events) {
                if (!(event.date >= from && event.date < to)) continue;
                if (!processEvents && !event.isNotable()) continue;
                slice.events.push_back(event);
            }
            for (const auto& [minute, list] : day->connections) {
                const Date date = day->dateOfMinute(minute);
                if (date >= from && date < to)
                    for (const auto& flow : list) flows.add(flow);
            }
        } else {
            if (!source.hours) break;
            const std::shared_ptr<const HistoryHours> hours = source.hours(dayStart);
            if (!hours) {
                slice.unreadableDays.push_back(dayStart);
                continue;
            }
            auto dateOfHour = [&](std::int64_t hour) { return hours->start.adding(static_cast<double>(hour) * 3600); };
            for (const auto& [metric, byHour] : hours->values) {
                Cursor cursor{&metric};
                for (const auto& [hour, value] : byHour) addValue(cursor, dateOfHour(hour), value);
            }
            for (const auto& [hour, record] : hours->culprits) {
                if (!(record.date >= first && record.date < to)) continue;
                culpritsByBucket[bucketStart(record.date, boundaries, s)].add(record.apps, record.minutes);
            }
            layPaths(hours->paths);
            for (const auto& event : hours->events)
                if (event.date >= from && event.date < to) slice.events.push_back(event);
            // A day's flows read already added up stand for every hour of a
            // day wholly inside the span; added in their first-come order
            // they merge as the hours' flows one by one would.
            if (hours->dayConnections && dateOfHour(0) >= first && dateOfHour(23) < to)
                for (const auto& flow : *hours->dayConnections) flows.add(flow);
            for (const auto& [hour, list] : hours->connections) {
                const Date date = dateOfHour(hour);
                if (date >= first && date < to)
                    for (const auto& flow : list) flows.add(flow);
            }
        }
    }

    for (const auto& [metric, buckets] : running) {
        auto& means = slice.values[metric];
        auto& maxima = slice.maxima[metric];
        means.reserve(buckets.size());
        maxima.reserve(buckets.size());
        for (const auto& [bucketStart, bucket] : buckets) {
            const Date middle = bucketStart.adding(s / 2);
            means.push_back(HistoryPoint{middle, bucket.sum / static_cast<double>(bucket.count)});
            maxima.push_back(HistoryPoint{middle, bucket.maximum});
        }
    }
    for (auto& [bucketStart, totals] : culpritsByBucket) slice.culprits.push_back(std::move(totals).combined(bucketStart));
    const auto earlier = [](const HistoryEvent& a, const HistoryEvent& b) {
        return a.date.sinceReferenceDate < b.date.sinceReferenceDate;
    };
    // Days come in order with their events in order: mostly nothing to move.
    if (!std::is_sorted(slice.events.begin(), slice.events.end(), earlier))
        std::stable_sort(slice.events.begin(), slice.events.end(), earlier);
    slice.connections = ConnectionFlow::adding(flows.take(), connectionsKept);
    return slice;
}

Json HistorySlice::toJson() const {
    Json object = Json::object();
    json::set(object, "start", start);
    json::set(object, "end", end);
    json::set(object, "step", step);
    json::set(object, "values", values);
    json::set(object, "maxima", maxima);
    json::set(object, "culprits", culprits);
    json::set(object, "paths", paths);
    json::set(object, "events", events);
    json::set(object, "connections", connections);
    if (!unreadableDays.empty()) json::set(object, "unreadableDays", unreadableDays);
    return object;
}

HistorySlice HistorySlice::fromJson(const Json& json) {
    HistorySlice slice(json::required<Date>(json, "start"), json::required<Date>(json, "end"),
                       json::required<double>(json, "step"));
    slice.values = json::required<std::map<Metric, std::vector<HistoryPoint>>>(json, "values");
    slice.maxima = json::required<std::map<Metric, std::vector<HistoryPoint>>>(json, "maxima");
    slice.culprits = json::required<std::vector<HourCulprits>>(json, "culprits");
    slice.paths = json::required<std::map<std::string, std::string>>(json, "paths");
    slice.events = json::required<std::vector<HistoryEvent>>(json, "events");
    slice.connections = json::required<std::vector<ConnectionFlow>>(json, "connections");
    slice.unreadableDays = json::optional<std::vector<Date>>(json, "unreadableDays").value_or(std::vector<Date>{});
    return slice;
}

} // namespace tavrick
