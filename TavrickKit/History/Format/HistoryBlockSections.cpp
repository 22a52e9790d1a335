/*
 * Converts the section bodies of a day block between the history types and bytes. Each encoder has
 * a decoder that must take the same fields in the same order, since apart from counts and flags
 * nothing in the bytes says which field comes next. Texts go through a name table: encoders add to
 * it while writing and store indices, and decoders look those indices up in the list that
 * readStrings has read before them. Measured values travel as whole multiples of a step. Decoders
 * read an out-of-range or unknown entry to its end before dropping it, which keeps the reader in
 * place for the next one.
 */
#include "History/Format/HistoryBlockSections.h"

#include "History/Format/DataAppend.h"
#include "History/Format/HistoryHead.h"
#include "History/TextOrder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace tavrick::HistoryBlock {

// Gives a text the position of its first use and keeps the map and the vector in step: "a", "b",
// "a" yields 0, 1, 0. Indices already written into a body refer to positions in `names`, so
// entries must not be reordered or removed while a section is being built.
std::uint64_t NameTable::index(const std::string& text) {
    if (auto found = indices.find(text); found != indices.end()) return found->second;
    const std::uint64_t next = names.size();
    indices.emplace(text, next);
    names.push_back(text);
    return next;
}

// Divides by the step and rounds to the nearest whole number: 0.4237 at a step of 0.001 gives 424.
// The loss is at most half a step as long as the limit is not reached.
std::int64_t quantise(double value, double quantum) {
    const double steps = std::round(value / quantum);
    // NaN and infinity become 0 here, since converting them to an integer is undefined. The clamp
    // on the next line guards the cast the same way against finite values that are too large.
    if (!std::isfinite(steps)) return 0;
    return static_cast<std::int64_t>(std::clamp(steps, -quantisedLimit, quantisedLimit));
}

// Folds the sign into the lowest bit so that small values of either sign make short varints: 0,
// -1, 1, -2 become 0, 1, 2, 3. The left shift is done unsigned to avoid signed overflow; the right
// shift yields all ones for a negative value and 0 otherwise.
std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

// Undoes zigzag. For 3, the shift gives 1 and the odd lowest bit makes a mask of all ones, so the
// exclusive or returns -2; an even code meets a zero mask and is just halved.
std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>((value >> 1) ^ (0 - (value & 1)));
}

// The step for a metric's values when writing. It is stored with each series and readers scale by
// the stored one, so changing a step here leaves existing blocks readable at their old step.
double quantum(const Metric& metric) {
    using Case = Metric::Case;
    switch (metric.kind()) {
    case Case::cpuUser:
    case Case::cpuSystem:
    case Case::cluster:
    case Case::gpu:
    case Case::memoryPressure:
        return 0.001;
    case Case::clusterFrequency:
        return 1;
    case Case::memoryUsed:
    case Case::swapUsed:
        return 1048576;
    case Case::networkIn:
    case Case::networkOut:
        return 100;
    case Case::diskRead:
    case Case::diskWrite:
        return 1000;
    case Case::systemPower:
    case Case::socPower:
    case Case::cpuPower:
    case Case::gpuPower:
    case Case::anePower:
    case Case::batteryPower:
    case Case::batteryCharge:
    case Case::batteryPlugged:
        return 0.001;
    case Case::temperature:
        return 0.1;
    case Case::fan:
        return 1;
    case Case::routerLatency:
    case Case::internetLatency:
        return 0.0001;
    case Case::routerLoss:
    case Case::internetLoss:
    case Case::batteryHealth:
        return 0.001;
    case Case::batteryCycles:
    case Case::batteryCapacity:
        return 1;
    case Case::accessoryCharge:
        return 0.01;
    case Case::volumeAvailable:
    case Case::volumeTotal:
        return 1048576;
    case Case::coreUser:
    case Case::coreSystem:
        return 0.001;
    }
    // Reached only by a value outside the listed cases. The switch has no default, so a compiler
    // with that warning enabled can point out a newly added metric.
    return 1;
}

// Unlike the metric steps, these are not stored: decodeCulprits calls this same function to scale
// values back. Changing a number here changes the meaning of every culprit value already written.
double quantum(CulpritKind kind) {
    switch (kind) {
    case CulpritKind::cpu: return 0.001;
    case CulpritKind::memory: return 1048576;
    case CulpritKind::energy: return 0.001;
    case CulpritKind::disk: return 1000;
    case CulpritKind::network: return 100;
    }
    return 1;
}

namespace {

// ---- Writing ----

using SeriesMap = std::map<Metric, std::map<std::int64_t, MinuteValue>>;

// Selects the layout of a series' points: by column for minutes, where neighbouring values make
// small deltas, and point by point for hours. The two are not interchangeable, and the bytes do
// not say which was used, so reader and writer must pass the same form.
enum class Form { minute, hour };

void appendZigzag(Bytes& body, std::int64_t value) { appendVarint(body, zigzag(value)); }

// Texts in ascending text order; canonically equal texts by their bytes, so
// the order (and the bytes written) never depend on the map's own order.
bool textBefore(const std::string& a, const std::string& b) {
    const int order = compareText(a, b);
    return order != 0 ? order < 0 : a < b;
}

// Writes the series count, then for each series its key, its step and its points. The pointers
// collected here refer into `values`, which must stay unchanged until the loop ends.
void appendSeriesList(const SeriesMap& values, Form form, Bytes& body) {
    std::vector<std::pair<std::string, const SeriesMap::value_type*>> series;
    series.reserve(values.size());
    // A metric that yields no key cannot be named in the file, so its series is left out before
    // the count is written.
    for (const auto& entry : values)
        if (auto key = entry.first.key()) series.emplace_back(std::move(*key), &entry);
    // Sorting comes before the cut to maxSeries, so which series are dropped depends on their keys
    // alone.
    std::sort(series.begin(), series.end(), [](const auto& a, const auto& b) { return textBefore(a.first, b.first); });
    // Readers refuse a list of more series; the last keys go.
    if (series.size() > maxSeries) series.resize(maxSeries);

    const std::int64_t indexEnd = form == Form::minute ? minutesInDay : hoursInDay;
    appendVarint(body, series.size());
    std::vector<std::pair<std::int64_t, MinuteValue>> points;
    for (const auto& [key, entry] : series) {
        const double step = quantum(entry->first);
        appendString(body, key, keyByteLimit);
        appendFloat64(body, step);
        // Points outside the day would be dropped by readers anyway; leaving
        // them out keeps the counts within the readers' limits.
        points.clear();
        for (const auto& [index, value] : entry->second)
            if (index >= 0 && index < indexEnd) points.emplace_back(index, value);
        appendVarint(body, points.size());
        if (form == Form::minute) {
            // First column: the minutes as differences from the one before. Minutes 3, 4 and 10
            // are written as 3, 1, 6. The map iterates in ascending order and negative indices
            // were filtered out, so no difference is negative.
            std::int64_t previous = 0;
            for (const auto& point : points) {
                appendVarint(body, static_cast<std::uint64_t>(point.first - previous));
                previous = point.first;
            }
            // Second column: differences between quantised means. Subtracting after rounding keeps
            // errors from adding up along the series; means of 0.120 and 0.125 at a step of 0.001
            // are stored as 120 and 5.
            std::int64_t previousMean = 0;
            for (const auto& point : points) {
                const std::int64_t mean = quantise(point.second.mean, step);
                appendZigzag(body, mean - previousMean);
                previousMean = mean;
            }
            // Third column: how far the maximum lies above the mean, as the difference of the two
            // rounded values, so that adding it back gives the rounded maximum exactly. For 0.1204
            // and 0.1206 at 0.001 that is 121 - 120 = 1, while rounding the raw difference would
            // give 0.
            for (const auto& point : points)
                appendZigzag(body, quantise(point.second.max, step) - quantise(point.second.mean, step));
        } else {
            for (const auto& point : points) {
                appendByte(body, static_cast<std::uint8_t>(point.first));
                appendZigzag(body, quantise(point.second.mean, step));
                appendZigzag(body, quantise(point.second.max, step));
            }
        }
    }
}

} // namespace

// Writes one list per kind without naming the kind, so the order of allCulpritKinds is part of the
// format.
void encodeCulprits(const MinuteCulprits& culprits, NameTable& names, Bytes& body) {
    for (CulpritKind kind : allCulpritKinds) {
        const auto& list = culprits[kind];
        // The count is stored in one byte, so entries after the first 255 are not written. An
        // empty list still writes its 0, which decodeCulprits expects.
        const std::size_t count = std::min<std::size_t>(list.size(), 255);
        appendByte(body, static_cast<std::uint8_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            appendVarint(body, names.index(list[i].name));
            appendZigzag(body, quantise(list[i].value, quantum(kind)));
        }
    }
}

// Sorts by name before cutting to maxPaths, so the same paths survive on each run. The name goes
// through the table, while the path itself is written in place.
void encodePaths(const std::map<std::string, std::string>& paths, NameTable& names, Bytes& body) {
    std::vector<const std::pair<const std::string, std::string>*> entries;
    entries.reserve(paths.size());
    for (const auto& entry : paths) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return textBefore(a->first, b->first); });
    if (entries.size() > maxPaths) entries.resize(maxPaths);
    appendVarint(body, entries.size());
    for (const auto* entry : entries) {
        appendVarint(body, names.index(entry->first));
        appendString(body, entry->second, keyByteLimit);
    }
}

void encodeHours(const HistoryHours& hours, NameTable& names, Bytes& body) {
    appendSeriesList(hours.values, Form::hour, body);

    std::vector<const std::pair<const std::int64_t, HourCulprits>*> culprits;
    // Hours outside the day are removed before the count is written, because the count must match
    // the entries that follow and the hour below is cast to a single byte.
    for (const auto& entry : hours.culprits)
        if (entry.first >= 0 && entry.first < hoursInDay) culprits.push_back(&entry);
    appendVarint(body, culprits.size());
    for (const auto* entry : culprits) {
        appendByte(body, static_cast<std::uint8_t>(entry->first));
        // Limited to the same bound that decodeHours passes when reading, since a larger number
        // would make the whole section unreadable.
        appendVarint(body, std::min(clampedCount(entry->second.minutes), maxHourMinutes));
        encodeCulprits(entry->second.apps, names, body);
    }

    encodePaths(hours.paths, names, body);
    // The hours section carries its own event list, timed from the start of `hours`; decodeHours
    // must therefore be given the same start.
    encodeEvents(hours.events, hours.start, names, body);
}

void encodeMinutes(const HistoryDay& day, NameTable& names, Bytes& body) {
    appendSeriesList(day.values, Form::minute, body);

    std::vector<const std::pair<const std::int64_t, MinuteCulprits>*> culprits;
    for (const auto& entry : day.culprits)
        if (entry.first >= 0 && entry.first < minutesInDay) culprits.push_back(&entry);
    appendVarint(body, culprits.size());
    // Minutes are stored as differences, as in the series: culprits at minutes 5 and 9 are written
    // with 5 and 4. The map's ascending order keeps the differences from being negative.
    std::int64_t previous = 0;
    for (const auto* entry : culprits) {
        appendVarint(body, static_cast<std::uint64_t>(entry->first - previous));
        previous = entry->first;
        encodeCulprits(entry->second, names, body);
    }

    encodePaths(day.paths, names, body);
}

void encodeEvents(const std::vector<HistoryEvent>& events, Date start, NameTable& names, Bytes& body) {
    std::vector<const HistoryEvent*> ordered;
    ordered.reserve(events.size());
    for (const auto& event : events) ordered.push_back(&event);
    // A date that is not a number sorts last, so the order stays strict weak.
    std::stable_sort(ordered.begin(), ordered.end(), [](const HistoryEvent* a, const HistoryEvent* b) {
        const double x = a->date.sinceReferenceDate;
        const double y = b->date.sinceReferenceDate;
        if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
        return x < y;
    });
    if (ordered.size() > maxEvents) ordered.resize(maxEvents);

    appendVarint(body, ordered.size());
    std::uint64_t previous = 0;
    for (const HistoryEvent* event : ordered) {
        appendByte(body, HistoryEvent::rawValue(event->kind));
        const std::uint64_t milliseconds = roundedCount(event->date.secondsSince(start) * 1000);
        // Both counts are unsigned, so a smaller successor would wrap to a huge delta; 0 is
        // written instead.
        appendVarint(body, milliseconds >= previous ? milliseconds - previous : 0);
        previous = milliseconds;
        // Each bit announces one optional field, and the fields follow in bit order. An event does
        // not store its length, so a decoder that does not know a new bit would take that field's
        // bytes for the next event.
        std::uint8_t flags = 0;
        if (event->subject) flags |= 1;
        if (event->detail) flags |= 2;
        if (event->value) flags |= 4;
        if (event->extra) flags |= 8;
        if (event->count) flags |= 16;
        if (event->pid) flags |= 32;
        appendByte(body, flags);
        if (event->subject) appendVarint(body, names.index(*event->subject));
        if (event->detail) appendVarint(body, names.index(*event->detail));
        if (event->value) appendFloat64(body, *event->value);
        if (event->extra) appendFloat64(body, *event->extra);
        // Readers refuse larger counts and pids, and with them the section.
        if (event->count) appendVarint(body, std::min(clampedCount(*event->count), maxEventCount));
        if (event->pid) appendVarint(body, std::min(clampedCount(*event->pid), maxPid));
    }
}

// Writes lists of flows by index, minute or hour alike, with `limit` as the exclusive end of the
// range. Both decodeFlowMap and decodeMergedFlowMap read this layout, so a change here has to be
// made in both.
void encodeFlows(const std::map<std::int64_t, std::vector<ConnectionFlow>>& flows, NameTable& names, Bytes& body,
                 std::int64_t limit) {
    // Readers drop indices outside the day; leaving them out keeps the count
    // within the readers' limits.
    std::vector<const std::pair<const std::int64_t, std::vector<ConnectionFlow>>*> entries;
    for (const auto& entry : flows)
        if (entry.first >= 0 && entry.first < limit) entries.push_back(&entry);
    appendVarint(body, entries.size());
    std::int64_t previous = 0;
    for (const auto* entry : entries) {
        appendVarint(body, static_cast<std::uint64_t>(entry->first - previous));
        previous = entry->first;
        HistoryHead::appendFlows(body, entry->second, [&](const std::string& text) { return names.index(text); });
    }
}

// ---- Reading ----

namespace {

// Looks up a stored name index and fails the read when it lies outside the table, before the
// vector is accessed. The reference points into `names`, so callers copy the text if they keep it.
const std::string& nameAt(const std::vector<std::string>& names, std::uint64_t index) {
    ByteReader::require(index <= maxIndex && index < names.size());
    return names[index];
}

double restored(std::uint64_t code, double step) { return step * static_cast<double>(unzigzag(code)); }

// Reads a series list; `store` receives each series of a known metric as
// soon as it is complete.
template <typename Store>
void readSeriesList(ByteReader& reader, Form form, Store store) {
    // The count is bounded before any series is read. A series is handed to `store` only after all
    // its points were read, so a failure halfway leaves no partial series behind, though earlier
    // ones have been stored.
    const std::uint64_t count = reader.varint(maxSeries);
    for (std::uint64_t s = 0; s < count; ++s) {
        SeriesHeader header = readSeries(reader);
        std::map<std::int64_t, MinuteValue> points;
        if (form == Form::minute) {
            const std::uint64_t n = reader.varint(maxMinutePoints);
            // The three columns can be joined only once the last one arrives, so the first two
            // wait in these arrays. The limit on `n` is also their size, which keeps the writes in
            // bounds.
            std::array<std::uint64_t, maxMinutePoints> minutes{};
            std::array<std::uint64_t, maxMinutePoints> means{};
            std::uint64_t minute = 0;
            // Turns the deltas back into minutes: 3, 1, 6 becomes 3, 4, 10. A delta of 0 repeats a
            // minute, and the later point then replaces the earlier one.
            for (std::uint64_t k = 0; k < n; ++k) minutes[k] = minute += reader.varint(maxMinutePoints);
            // Means are running sums of their deltas, wrapping at 64 bits.
            std::uint64_t mean = 0;
            for (std::uint64_t k = 0; k < n; ++k) means[k] = mean += static_cast<std::uint64_t>(unzigzag(reader.varint()));
            for (std::uint64_t k = 0; k < n; ++k) {
                // The spread is read before the minute is checked; skipping it for a minute past
                // the day would shift every later spread by one point.
                const std::uint64_t spread = static_cast<std::uint64_t>(unzigzag(reader.varint()));
                if (minutes[k] >= static_cast<std::uint64_t>(minutesInDay)) continue;
                const auto m = static_cast<std::int64_t>(means[k]);
                // The addition is done unsigned, where overflow wraps instead of being undefined.
                // With a mean of 120 and a spread of 1 the maximum is 121 steps, scaled by the
                // step stored with the series.
                const auto x = static_cast<std::int64_t>(means[k] + spread);
                // Minutes ascend, so the end is the place to insert.
                points.insert_or_assign(
                    points.end(), static_cast<std::int64_t>(minutes[k]),
                    MinuteValue{header.quantum * static_cast<double>(m), header.quantum * static_cast<double>(x)});
            }
        } else {
            const std::uint64_t n = reader.varint(maxHourPoints);
            for (std::uint64_t k = 0; k < n; ++k) {
                // Hours are stored as plain bytes, not differences, so values up to 255 can
                // appear. Both numbers are read before an hour past the day is dropped.
                const std::uint8_t hour = reader.byte();
                const double mean = restored(reader.varint(), header.quantum);
                const double max = restored(reader.varint(), header.quantum);
                // Hours ascend, so the end is the place to insert.
                if (hour < hoursInDay) points.insert_or_assign(points.end(), hour, MinuteValue{mean, max});
            }
        }
        // An unknown key leaves the metric empty: its points have been read past and are
        // discarded, while the other series stay usable.
        if (header.metric) store(std::move(*header.metric), std::move(points));
    }
}

} // namespace

std::vector<std::string> readStrings(ByteReader& reader) {
    const std::uint64_t count = reader.varint(maxNames);
    // Every string takes at least its length byte.
    if (count > static_cast<std::uint64_t>(reader.remaining())) throw ByteReader::Error(ByteReader::Failure::short_);
    std::vector<std::string> names;
    // Reserves at most reservedNames entries up front, so a large count cannot claim much memory
    // before the strings have been read; the vector grows beyond that as needed.
    names.reserve(static_cast<std::size_t>(std::min(count, reservedNames)));
    for (std::uint64_t i = 0; i < count; ++i) names.push_back(reader.string(keyByteLimit));
    return names;
}

SeriesHeader readSeries(ByteReader& reader) {
    std::string key = reader.string(keyByteLimit);
    const double step = reader.float64();
    // A step of zero would flatten all values, a negative one would flip their signs, and NaN or
    // infinity would spread into each point, so such a series fails the read.
    ByteReader::require(std::isfinite(step) && step > 0);
    return SeriesHeader{Metric::fromKey(key), step};
}

// Reads the lists in the order encodeCulprits writes them. The date is not in the bytes; the
// caller derives it from the hour or minute.
MinuteCulprits decodeCulprits(ByteReader& reader, const std::vector<std::string>& names, Date date) {
    MinuteCulprits culprits(date);
    for (CulpritKind kind : allCulpritKinds) {
        const std::uint8_t count = reader.byte();
        auto& list = culprits[kind];
        list.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            const std::string& name = nameAt(names, reader.varint());
            list.push_back(Culprit{name, restored(reader.varint(), quantum(kind))});
        }
    }
    return culprits;
}

std::map<std::string, std::string> readPaths(ByteReader& reader, const std::vector<std::string>& names) {
    const std::uint64_t count = reader.varint(maxPaths);
    std::map<std::string, std::string> paths;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string& name = nameAt(names, reader.varint());
        // A name that occurs twice keeps its last path.
        paths[name] = reader.string(keyByteLimit);
    }
    return paths;
}

HistoryHours decodeHours(ByteReader& reader, const std::vector<std::string>& names, Date start) {
    HistoryHours hours(start);
    readSeriesList(reader, Form::hour, [&](Metric metric, std::map<std::int64_t, MinuteValue> points) {
        hours.values[std::move(metric)] = std::move(points);
    });

    const std::uint64_t count = reader.varint(maxHourPoints);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t hour = reader.byte();
        const auto minutes = static_cast<std::int64_t>(reader.varint(maxHourMinutes));
        // The date follows from the hour: hour 13 lies 46800 seconds after the start. It is worked
        // out even for an hour past the day, whose culprits must still be read before they are
        // dropped.
        const Date date = start.adding(static_cast<double>(hour) * 3600);
        MinuteCulprits apps = decodeCulprits(reader, names, date);
        if (hour < hoursInDay) hours.culprits[hour] = HourCulprits(date, minutes, std::move(apps));
    }

    hours.paths = readPaths(reader, names);
    hours.events = decodeEvents(reader, names, start);
    return hours;
}

// Fills the caller's day directly instead of returning a new one, so series and culprits already
// stored remain if a later part throws, and fields of other sections are left alone.
void decodeMinutes(ByteReader& reader, const std::vector<std::string>& names, HistoryDay& day) {
    readSeriesList(reader, Form::minute, [&](Metric metric, std::map<std::int64_t, MinuteValue> points) {
        day.values[std::move(metric)] = std::move(points);
    });

    const std::uint64_t count = reader.varint(maxMinutePoints);
    std::int64_t minute = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // The sum runs over dropped entries too, since each difference refers to the entry before
        // it.
        minute += static_cast<std::int64_t>(reader.varint(maxMinutePoints));
        MinuteCulprits culprits = decodeCulprits(reader, names, day.dateOfMinute(minute));
        if (minute < minutesInDay) day.culprits[minute] = std::move(culprits);
    }

    day.paths = readPaths(reader, names);
}

std::vector<HistoryEvent> decodeEvents(ByteReader& reader, const std::vector<std::string>& names, Date start) {
    const std::uint64_t count = reader.varint(maxEvents);
    std::vector<HistoryEvent> events;
    // Every event takes at least three bytes.
    events.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(std::max<std::int64_t>(reader.remaining(), 0)) / 3)));
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t kindByte = reader.byte();
        const std::uint64_t delta = reader.varint();
        const std::uint8_t flags = reader.byte();
        // Reads a number and treats a non-finite one as absent. The bytes are consumed either way,
        // so the fields after it are still found.
        auto number = [&]() -> std::optional<double> {
            const double value = reader.float64();
            if (!std::isfinite(value)) return std::nullopt;
            return value;
        };
        HistoryEvent event;
        if (flags & 1) event.subject = nameAt(names, reader.varint());
        if (flags & 2) event.detail = nameAt(names, reader.varint());
        if (flags & 4) event.value = number();
        if (flags & 8) event.extra = number();
        if (flags & 16) event.count = static_cast<std::int64_t>(reader.varint(maxEventCount));
        if (flags & 32) event.pid = static_cast<std::int32_t>(reader.varint(maxPid));
        // A dropped event's delta still counts for the ones after it.
        total += delta;
        const auto kind = HistoryEvent::kindFromRaw(kindByte);
        // Tested only after all fields were read. An unknown kind or a time at or past the end
        // drops this event alone, and later ones are still decoded.
        if (!kind || total >= eventMillisecondsEnd) continue;
        event.kind = *kind;
        event.date = start.adding(static_cast<double>(total) / 1000);
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<ConnectionFlow> decodeFlows(ByteReader& reader, const std::vector<std::string>& names) {
    // Gives null for an index outside the table, where nameAt would fail the read, and so leaves
    // the decision to readFlows.
    return HistoryHead::readFlows(reader, [&](std::uint64_t index) -> const std::string* {
        return index < names.size() ? &names[index] : nullptr;
    });
}

std::map<std::int64_t, std::vector<ConnectionFlow>>
decodeFlowMap(ByteReader& reader, const std::vector<std::string>& names, std::int64_t limit) {
    // A negative limit counts as 0, as the cast would otherwise turn it into a huge bound.
    const auto bound = static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0));
    const std::uint64_t count = reader.varint(bound);
    std::map<std::int64_t, std::vector<ConnectionFlow>> flows;
    std::int64_t index = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        index += static_cast<std::int64_t>(reader.varint(bound));
        auto list = decodeFlows(reader, names);
        // A difference of 0 names the same index again, and the later list replaces the earlier
        // one. decodeMergedFlowMap reproduces this rule.
        if (index < limit) flows[index] = std::move(list);
    }
    return flows;
}

// Adds up the flows of all indices by app, address and port without building a map of lists first.
// Returns nothing when a count or a total reaches 2^50, so a caller must be ready to get the sums
// another way; a block without flows gives an empty list instead.
std::optional<std::vector<ConnectionFlow>>
decodeMergedFlowMap(ByteReader& reader, const std::vector<std::string>& names, std::int64_t limit) {
    // Whole byte counts add up exactly as doubles, in any order, while every
    // total stays below 2^53; a day's totals are held well below that (and a
    // span's stays below it short of petabytes between one app and address).
    constexpr std::uint64_t exactBytes = 1ull << 50;
    // A flow as stored, its texts as indices into `names`.
    struct Stored {
        // Port and host are stored plus one, with 0 for none: port 443 is 444, and host 1 is the
        // first name.
        std::uint64_t app, address, port, host, bytesIn, bytesOut;
    };
    // Equal texts under different indices are one text: each index is taken
    // to the first index of its text. Tables here are open-addressed, their
    // slots holding 1 + a position (0 when free): a day's few hundred names
    // and flows cost no allocation each.
    std::vector<std::uint64_t> canonical(names.size());
    {
        // A power of two, so that masking with capacity - 1 replaces a division, and at least
        // twice the number of names, so a free slot always ends the search: 100 names get 256
        // slots.
        std::size_t capacity = 16;
        while (capacity < 2 * names.size()) capacity <<= 1;
        // Tables hold at most maxNames names, and a day far fewer flows.
        static_assert(maxNames < std::numeric_limits<std::uint32_t>::max());
        std::vector<std::uint32_t> slots(capacity, 0);
        const std::hash<std::string_view> hash;
        for (std::uint64_t i = 0; i < names.size(); ++i) {
            // Starts at the hashed slot and moves on until it meets the same text or a free slot.
            // For the names "a", "b", "a" the result in `canonical` is 0, 1, 0.
            std::size_t at = hash(names[i]) & (capacity - 1);
            while (slots[at] != 0 && names[slots[at] - 1] != names[i]) at = (at + 1) & (capacity - 1);
            if (slots[at] == 0) slots[at] = static_cast<std::uint32_t>(i + 1);
            canonical[i] = slots[at] - 1;
        }
    }
    // App and address are canonical indices here, so comparing numbers is the same as comparing
    // the texts.
    struct Key {
        std::uint64_t app, address, port;
        bool operator==(const Key&) const = default;
    };
    auto hashOf = [](const Key& key) {
        const std::uint64_t h =
            (key.app * 0x9E3779B97F4A7C15ull) ^ (key.address * 0xC2B2AE3D27D4EB4Full) ^ (key.port * 0x165667B19E3779F9ull);
        // The slot is picked from the low bits, so the high half is folded in to let it count as
        // well.
        return static_cast<std::size_t>(h ^ (h >> 32));
    };
    // `first` keeps the flow that opened the entry and supplies its app, address and port in the
    // result; `host` is the first usable one among all flows merged.
    struct Merged {
        Key key;
        Stored first;
        std::optional<std::uint64_t> host;
        std::uint64_t bytesIn = 0, bytesOut = 0;
    };
    std::vector<Merged> merged;
    std::vector<std::uint32_t> slots(64, 0);
    // Returns the slot holding the key, or the free slot where it belongs. The reference must not
    // be used to reach the table once `slots` has been replaced by a larger one.
    auto slotOf = [&](const Key& key) -> std::uint32_t& {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = hashOf(key) & mask;
        while (slots[at] != 0 && !(merged[slots[at] - 1].key == key)) at = (at + 1) & mask;
        return slots[at];
    };
    bool exact = true;
    auto merge = [&](const std::vector<Stored>& list) {
        for (const Stored& flow : list) {
            if (flow.app >= names.size() || flow.address >= names.size()) continue;
            // Checking each addend as well as the totals keeps the sums from wrapping unnoticed:
            // two numbers below 2^50 add up to less than 2^51. Once false, `exact` stays false and
            // the result is discarded.
            exact &= flow.bytesIn < exactBytes && flow.bytesOut < exactBytes;
            const Key key{canonical[flow.app], canonical[flow.address], flow.port};
            std::uint32_t& slot = slotOf(key);
            // For a free slot this wraps to a meaningless number, which the branch below replaces.
            std::size_t position = slot - 1;
            if (slot == 0) {
                position = merged.size();
                merged.push_back(Merged{key, flow, std::nullopt, 0, 0});
                slot = static_cast<std::uint32_t>(merged.size());
                // The 33rd entry is the first to outgrow the initial 64 slots and doubles them to
                // 128. All entries are then placed anew, because their slots depend on the table
                // size; their positions in `merged` do not change.
                if (2 * merged.size() > slots.size()) {
                    // Kept at most half full.
                    std::vector<std::uint32_t> larger(2 * slots.size(), 0);
                    slots.swap(larger);
                    for (std::size_t i = 0; i < merged.size(); ++i)
                        slotOf(merged[i].key) = static_cast<std::uint32_t>(i + 1);
                }
            }
            Merged& into = merged[position];
            into.bytesIn += flow.bytesIn;
            into.bytesOut += flow.bytesOut;
            exact &= into.bytesIn < exactBytes && into.bytesOut < exactBytes;
            if (!into.host && flow.host != 0 && flow.host - 1 < names.size()) into.host = flow.host - 1;
        }
    };

    const auto bound = static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0));
    const std::uint64_t count = reader.varint(bound);
    // A list under the index of the list before it replaces that one, so a
    // list is merged only once the next index is known.
    std::vector<Stored> pending;
    std::vector<Stored> list;
    std::int64_t pendingIndex = -1;
    std::int64_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        at += static_cast<std::int64_t>(reader.varint(bound));
        list.clear();
        // As HistoryHead::readFlows reads a list, with the same limits.
        const std::uint64_t flows = reader.varint(HistoryHead::maxFlows);
        for (std::uint64_t k = 0; k < flows; ++k) {
            Stored flow{};
            flow.app = reader.varint(maxIndex);
            flow.address = reader.varint(maxIndex);
            flow.port = reader.varint(HistoryHead::maxPortCode);
            flow.host = reader.varint(maxIndex);
            flow.bytesIn = reader.varint();
            flow.bytesOut = reader.varint();
            list.push_back(flow);
        }
        // The list has been read in full by now, so leaving it out does not disturb the reader.
        // Indices do not fall, so all lists after it are left out too.
        if (at >= limit) continue;
        if (at != pendingIndex) merge(pending);
        pending.swap(list);
        pendingIndex = at;
    }
    // The last list has no successor to trigger its merge. Without this call its flows would be
    // missing.
    merge(pending);
    if (!exact) return std::nullopt;

    std::vector<ConnectionFlow> out;
    out.reserve(merged.size());
    // Entries come out in the order in which they first appeared. The name lookups need no check,
    // as merge admitted only indices inside the table.
    for (const Merged& flow : merged) {
        ConnectionFlow& made = out.emplace_back();
        made.app = names[flow.first.app];
        made.address = names[flow.first.address];
        if (flow.first.port != 0) made.port = static_cast<std::uint16_t>(flow.first.port - 1);
        if (flow.host) made.host = names[*flow.host];
        // Totals below 2^50 convert to double without rounding.
        made.bytesIn = static_cast<double>(flow.bytesIn);
        made.bytesOut = static_cast<double>(flow.bytesOut);
    }
    return out;
}

} // namespace tavrick::HistoryBlock
