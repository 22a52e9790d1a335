/*
 * Orders and dedupes events, maps dates to UTC days and minute indices, lays one day over another,
 * and rolls a day up into hours. Merging sends the joined events through the same sort-and-dedupe
 * step, so a merged list stays in date order. The roll-up leaves the day unchanged and groups
 * minute-keyed data by minute / 60.
 */
#include "History/HistoryDay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

namespace tavrick {

std::vector<HistoryEvent> sortedUniqueEvents(std::vector<HistoryEvent> events) {
    // A date that is not a number sorts after every other, so the order
    // stays a strict weak one.
    std::stable_sort(events.begin(), events.end(), [](const HistoryEvent& a, const HistoryEvent& b) {
        const double x = a.date.sinceReferenceDate;
        const double y = b.date.sinceReferenceDate;
        const bool xNaN = std::isnan(x);
        const bool yNaN = std::isnan(y);
        if (xNaN || yNaN) return !xNaN && yNaN;
        return x < y;
    });
    std::unordered_set<HistoryEvent> seen;
    std::vector<HistoryEvent> kept;
    kept.reserve(events.size());
    for (auto& event : events) {
        if (seen.contains(event)) continue;
        // Copied into the set before the move below, which may leave the event's texts empty.
        seen.insert(event);
        kept.push_back(std::move(event));
    }
    return kept;
}

Date HistoryDay::startOf(Date date) {
    const double seconds = date.unixSeconds();
    // Floor, not truncation, so times before 1970 also go back: -1 s gives -86400, not 0.
    return Date::fromUnix(std::floor(seconds / 86400) * 86400);
}

std::int64_t HistoryDay::minuteOf(Date date, Date dayStart) {
    // Floor keeps the minute before midnight apart from the first: 30 s early gives -1, 30 s after
    // gives 0.
    const double minutes = std::floor((date.sinceReferenceDate - dayStart.sinceReferenceDate) / 60);
    if (std::isnan(minutes)) return std::numeric_limits<std::int64_t>::min();
    // 2^63 as a double; anything at or past it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // Casting a double outside the 64-bit range is undefined, so both ends are caught first; -2^63
    // itself fits, hence the strict test below.
    if (minutes >= limit) return std::numeric_limits<std::int64_t>::max();
    if (minutes < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(minutes);
}

bool HistoryDay::isEmpty() const { return values.empty() && culprits.empty() && events.empty() && connections.empty(); }

void HistoryDay::merge(const HistoryDay& other) {
    for (const auto& [metric, minutesOfOther] : other.values) {
        auto& mine = values[metric];
        for (const auto& [minute, value] : minutesOfOther) mine[minute] = value;
    }
    for (const auto& [minute, record] : other.culprits) culprits[minute] = record;
    for (const auto& [minute, flows] : other.connections) connections[minute] = flows;
    for (const auto& [name, path] : other.paths) paths[name] = path;
    if (!other.events.empty()) {
        // Own events go first, so of equal ones this day's stays; unlike the tables above, neither
        // list replaces the other.
        std::vector<HistoryEvent> all = std::move(events);
        all.insert(all.end(), other.events.begin(), other.events.end());
        events = sortedUniqueEvents(std::move(all));
    }
}

HistoryHours HistoryDay::hours() const {
    HistoryHours result(start);

    for (const auto& [metric, byMinute] : values) {
        struct Running {
            double sum = 0;
            std::int64_t count = 0;
            // Minus infinity lets an hour of negative maxima keep its true peak, where 0 would win
            // over them.
            double max = -std::numeric_limits<double>::infinity();
        };
        std::map<std::int64_t, Running> byHour;
        for (const auto& [minute, value] : byMinute) {
            Running& hour = byHour[minute / 60];
            hour.sum += value.mean;
            hour.count += 1;
            hour.max = std::max(hour.max, value.max);
        }
        auto& out = result.values[metric];
        // Each minute present weighs the same and gaps are left out: means 10 and 20 at minutes 5
        // and 50 give hour 0 a mean of 15. An hour has at least one minute, so the count is never
        // 0.
        for (const auto& [hour, running] : byHour)
            out[hour] = MinuteValue{running.sum / static_cast<double>(running.count), running.max};
    }

    std::map<std::int64_t, std::vector<MinuteCulprits>> culpritsByHour;
    for (const auto& [minute, record] : culprits) culpritsByHour[minute / 60].push_back(record);
    std::set<std::string> named;
    for (const auto& [hour, records] : culpritsByHour) {
        HourCulprits rolled = HourCulprits::rollUp(records, start.adding(static_cast<double>(hour) * 3600));
        for (CulpritKind kind : allCulpritKinds)
            for (const auto& culprit : rolled.apps[kind]) named.insert(culprit.name);
        // Names are gathered before this move, and from the rolled-up lists, so paths of apps
        // absent from those lists are dropped below.
        result.culprits.emplace(hour, std::move(rolled));
    }
    for (const auto& [name, path] : paths)
        if (named.contains(name)) result.paths.emplace(name, path);

    for (const auto& event : events)
        if (event.kind != HistoryEvent::Kind::processStarted && event.kind != HistoryEvent::Kind::processEnded)
            result.events.push_back(event);

    std::map<std::int64_t, std::vector<ConnectionFlow>> flowsByHour;
    for (const auto& [minute, flows] : connections) {
        // The whole hour's flows are gathered first, so that the cap applies to the hour and not
        // to single minutes.
        auto& hour = flowsByHour[minute / 60];
        hour.insert(hour.end(), flows.begin(), flows.end());
    }
    for (auto& [hour, flows] : flowsByHour)
        result.connections.emplace(hour, ConnectionFlow::adding(flows, HistoryHours::flowsKept));

    return result;
}

} // namespace tavrick
