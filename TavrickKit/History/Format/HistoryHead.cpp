/*
 * Turns minutes and events into framed records, and turns a file of such records back into a day.
 * The writers intern texts and series keys in the caller's Tables as they go, so each definition
 * record lands in the output ahead of the record that refers to it. This holds only if the
 * returned bytes are appended in call order and one Tables object stays with one file. read()
 * walks the frames, replays each payload into a HistoryDay and rebuilds the same tables, so that
 * writing can go on where the file ends. Where a frame does not check out, it searches for the
 * next one that does.
 */
#include "History/Format/HistoryHead.h"

#include "History/Format/Crc32.h"
#include "History/Format/DataAppend.h"
#include "History/Format/HistoryBlockSections.h"
#include "History/TextOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tavrick::HistoryHead {

namespace {

constexpr std::uint8_t magic[4] = {'T', 'V', 'R', 'H'};

// Presence bits of an event's optional fields, kept in one byte ahead of them. The fields carry no
// tags, so eventRecord and readEvent must both take them in this order. An event with only a
// subject and a count has flags 1 + 16 = 17, followed by two varints.
enum EventFlag : std::uint8_t {
    hasSubject = 1,
    hasDetail = 2,
    hasValue = 4,
    hasExtra = 8,
    hasCount = 16,
    hasPid = 32,
};

// The frame is built in a buffer of its own because record() takes its CRC over everything after
// the first byte of its output, which must then hold this one frame and nothing else.
void appendRecord(Bytes& out, RecordType type, const Bytes& payload) {
    const Bytes frame = record(type, payload);
    out.insert(out.end(), frame.begin(), frame.end());
}

// Keyed metrics in ascending key order; canonically equal keys by their bytes.
std::vector<std::pair<std::string, const std::pair<const Metric, MinuteValue>*>>
keyedEntries(const std::map<Metric, MinuteValue>& values) {
    // The entries point into `values`, so they are good only while that map lives and keeps its
    // elements.
    std::vector<std::pair<std::string, const std::pair<const Metric, MinuteValue>*>> entries;
    entries.reserve(values.size());
    for (const auto& entry : values)
        if (auto key = entry.first.key()) entries.emplace_back(std::move(*key), &entry);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // std::sort is not stable, so without the second comparison two different keys that
        // compareText calls equal could come out in either order.
        const int order = compareText(a.first, b.first);
        return order != 0 ? order < 0 : a.first < b.first;
    });
    return entries;
}

} // namespace

Bytes header(Date dayStart) {
    Bytes out(std::begin(magic), std::end(magic));
    // 4 magic bytes, 2 of version and 8 of day start make the 14 of headerSize, where read()
    // begins its walk. A day before 1970 survives, since read() casts the eight bytes back to a
    // signed number.
    appendUInt16(out, formatVersion);
    appendInt64(out, wholeUnixSeconds(dayStart.unixSeconds()));
    return out;
}

// The payload must not be longer than maxPayload, because framePayloadLength refuses a larger
// claim. An empty payload, as a reset record may have, gives a frame of just 10 bytes.
Bytes record(RecordType type, std::span<const std::uint8_t> payload) {
    Bytes out;
    out.reserve(payload.size() + frameOverhead);
    appendByte(out, syncByte);
    appendByte(out, static_cast<std::uint8_t>(type));
    appendUInt32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    // Byte 0 is left out because readers compare the sync byte itself. The check covers one type
    // byte, four length bytes and the payload, the same 5 + length bytes that the reading side
    // sums.
    const std::uint32_t check = crc32(std::span(out).subspan(1));
    appendUInt32(out, check);
    return out;
}

// Callers pass their output buffer as `into` and build their own payload in a second buffer. That
// is what puts the name record in front of the record using the index, as a reader walking forward
// needs.
std::int64_t intern(const std::string& name, Tables& tables, Bytes& into) {
    if (auto found = tables.names.find(name); found != tables.names.end()) return found->second;
    const std::int64_t index = tables.nextName++;
    Bytes payload;
    appendVarint(payload, clampedCount(index));
    appendString(payload, name, nameByteLimit);
    appendRecord(into, RecordType::name, payload);
    tables.names.emplace(name, index);
    return index;
}

Bytes valuesRecord(const std::map<Metric, MinuteValue>& values, std::int64_t minute, Tables& tables) {
    Bytes out;
    const auto entries = keyedEntries(values);
    // A reader takes at most `maxEntries` per record; the rest of the minute
    // goes into further records, which the reader lays over the first.
    std::size_t start = 0;
    // The body runs once even without entries, so a minute with no keyed metric still gets a
    // values record with a count of 0. With 5000 entries the first record takes 4096 and the
    // second 904, both under the same minute.
    do {
        const std::size_t end = std::min(entries.size(), start + static_cast<std::size_t>(maxEntries));
        Bytes payload;
        appendVarint(payload, clampedCount(minute));
        appendVarint(payload, end - start);
        for (std::size_t i = start; i < end; ++i) {
            const auto& [key, entry] = entries[i];
            auto found = tables.series.find(key);
            if (found == tables.series.end()) {
                const std::int64_t index = tables.nextSeries++;
                Bytes definition;
                appendVarint(definition, clampedCount(index));
                appendString(definition, key, keyByteLimit);
                appendFloat64(definition, HistoryBlock::quantum(entry->first));
                // The definition goes straight to `out` while the values still gather in
                // `payload`, so the series is known to a reader before its first value arrives.
                appendRecord(out, RecordType::series, definition);
                found = tables.series.emplace(key, index).first;
            }
            appendVarint(payload, clampedCount(found->second));
            appendFloat64(payload, entry->second.mean);
            appendFloat64(payload, entry->second.max);
        }
        appendRecord(out, RecordType::values, payload);
        start = end;
    } while (start < entries.size());
    return out;
}

Bytes culpritsRecord(const MinuteCulprits& culprits, std::int64_t minute,
                     const std::map<std::string, std::string>& paths, Tables& tables) {
    Bytes out;
    Bytes payload;
    appendVarint(payload, clampedCount(minute));
    // The lists are told apart by position alone: one count byte and its entries for each kind.
    // The reader walks allCulpritKinds in the same order, so reordering that list changes the
    // meaning of existing files.
    for (CulpritKind kind : allCulpritKinds) {
        const auto& list = culprits[kind];
        // The count has a single byte. An uncapped 256 would be written as 0, and the reader would
        // take the entries for the next kind's count.
        const std::size_t count = std::min<std::size_t>(list.size(), 255);
        appendByte(payload, static_cast<std::uint8_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            appendVarint(payload, clampedCount(intern(list[i].name, tables, out)));
            appendFloat64(payload, list[i].value);
        }
    }
    appendRecord(out, RecordType::culprits, payload);

    // Paths of every culprit, also those past the first 255, once per file
    // until they change.
    for (CulpritKind kind : allCulpritKinds) {
        for (const auto& culprit : culprits[kind]) {
            auto path = paths.find(culprit.name);
            if (path == paths.end()) continue;
            auto written = tables.pathsWritten.find(culprit.name);
            // An unchanged path costs nothing here, while a changed one is written again and
            // replaces the earlier one when the file is read.
            if (written != tables.pathsWritten.end() && written->second == path->second) continue;
            // For the first 255 of a kind the name is already interned and this is a mere lookup.
            // A later culprit may get its name record only now, after the culprits record but
            // still ahead of its path.
            const std::int64_t index = intern(culprit.name, tables, out);
            Bytes pathPayload;
            appendVarint(pathPayload, clampedCount(index));
            appendString(pathPayload, path->second, keyByteLimit);
            appendRecord(out, RecordType::path, pathPayload);
            tables.pathsWritten[culprit.name] = path->second;
        }
    }
    return out;
}

void appendFlows(Bytes& data, const std::vector<ConnectionFlow>& flows,
                 const std::function<std::uint64_t(const std::string&)>& indexOf) {
    // Readers take at most `maxFlows` per list.
    const std::size_t count = std::min<std::size_t>(flows.size(), maxFlows);
    appendVarint(data, count);
    for (std::size_t i = 0; i < count; ++i) {
        // The order of the six numbers is the format and must match readFlows. Each takes at least
        // one byte, which is where that function gets its minimum of six bytes per flow.
        const ConnectionFlow& flow = flows[i];
        appendVarint(data, indexOf(flow.app));
        appendVarint(data, indexOf(flow.address));
        // Port and host are stored plus one, so that 0 can mean absent. Port 443 becomes 444, port
        // 0 becomes 1 and port 65535 becomes 65536, which is just maxPortCode.
        appendVarint(data, flow.port ? static_cast<std::uint64_t>(*flow.port) + 1 : 0);
        appendVarint(data, flow.host ? indexOf(*flow.host) + 1 : 0);
        appendVarint(data, roundedCount(flow.bytesIn));
        appendVarint(data, roundedCount(flow.bytesOut));
    }
}

Bytes flowsRecord(const std::vector<ConnectionFlow>& flows, std::int64_t minute, Tables& tables) {
    Bytes out;
    Bytes payload;
    appendVarint(payload, clampedCount(minute));
    // The callback interns into `out` while appendFlows fills `payload`, so the two buffers must
    // stay separate: a name record written into the payload would break up the list.
    appendFlows(payload, flows,
                [&](const std::string& text) { return clampedCount(intern(text, tables, out)); });
    appendRecord(out, RecordType::connections, payload);
    return out;
}

Bytes eventRecord(const HistoryEvent& event, Date dayStart, Tables& tables) {
    Bytes out;
    Bytes payload;
    appendByte(payload, HistoryEvent::rawValue(event.kind));
    // The time is relative to the day start: an event 1.5 seconds into the day is stored as 1500.
    appendVarint(payload, roundedCount(event.date.secondsSince(dayStart) * 1000));
    std::uint8_t flags = 0;
    // These tests ask whether a field is set, not what it holds, so a value or count of 0 is still
    // written and comes back as 0 rather than as absent.
    if (event.subject) flags |= hasSubject;
    if (event.detail) flags |= hasDetail;
    if (event.value) flags |= hasValue;
    if (event.extra) flags |= hasExtra;
    if (event.count) flags |= hasCount;
    if (event.pid) flags |= hasPid;
    appendByte(payload, flags);
    if (event.subject) appendVarint(payload, clampedCount(intern(*event.subject, tables, out)));
    if (event.detail) appendVarint(payload, clampedCount(intern(*event.detail, tables, out)));
    if (event.value) appendFloat64(payload, *event.value);
    if (event.extra) appendFloat64(payload, *event.extra);
    // Readers refuse larger counts and pids, and with them the whole record.
    if (event.count) appendVarint(payload, std::min(clampedCount(*event.count), maxEventCount));
    if (event.pid) appendVarint(payload, std::min(clampedCount(*event.pid), maxPid));
    appendRecord(out, RecordType::event, payload);
    return out;
}

namespace {

// The payload length of the frame that may start at an offset, when the
// frame's sync byte, length and size allow one there; its CRC is not checked.
std::optional<std::uint32_t> framePayloadLength(std::span<const std::uint8_t> file, std::size_t offset) {
    // Must come first: it guarantees the ten bytes that the reads below need and keeps the
    // subtraction in the last size check from wrapping around.
    if (offset > file.size() || file.size() - offset < frameOverhead) return std::nullopt;
    if (file[offset] != syncByte) return std::nullopt;
    ByteReader reader(file, static_cast<std::int64_t>(offset) + 2);
    const std::uint32_t length = reader.uint32();
    if (length > maxPayload) return std::nullopt;
    // Subtracting avoids a sum that could overflow. In a file of 30 bytes with a frame at 14, 16
    // bytes are left and 6 remain for the payload, so a claimed length of 7 is refused.
    if (file.size() - offset - frameOverhead < length) return std::nullopt;
    return length;
}

// Needs a length that framePayloadLength accepted for this offset. The CRC follows the six bytes
// of sync, type and length and the payload itself.
std::uint32_t storedCheck(std::span<const std::uint8_t> file, std::size_t offset, std::uint32_t length) {
    ByteReader reader(file, static_cast<std::int64_t>(offset + 6 + length));
    return reader.uint32();
}

// For offset 14 and length 5 the type is at 15, the payload at 20 to 24, the CRC at 25 to 28, and
// `end` is 29. The payload is not copied, so the file's bytes must outlive the frame.
Frame frameAt(std::span<const std::uint8_t> file, std::size_t offset, std::uint32_t length) {
    return Frame{file[offset + 1], file.subspan(offset + 6, length), offset + frameOverhead + length};
}

// Finds valid frames in one file. A frame's check covers its claimed payload,
// so checking every sync byte of a damaged stretch afresh would cost the
// stretch's length times the payloads claimed (a file of sync bytes each
// claiming a megabyte would take minutes); the CRC of a long stretch comes
// instead from running CRCs shared by every check, and a whole read costs
// about one pass over the file.
class FrameFinder {
public:
    explicit FrameFinder(std::span<const std::uint8_t> file) : file_(file), crcs_(file) {}

    // The valid frame at an offset, or nothing.
    std::optional<Frame> at(std::size_t offset) {
        // The two ways of getting the CRC below cover the same bytes, from the type to the end of
        // the payload, so the length threshold affects only the cost and not the answer.
        const auto length = framePayloadLength(file_, offset);
        if (!length) return std::nullopt;
        // Short stretches are cheaper to check directly.
        const std::uint32_t check = *length <= directCheckLength
                                        ? crc32(file_.subspan(offset + 1, 5 + std::size_t{*length}))
                                        : crcs_.of(offset + 1, offset + 6 + *length);
        if (check != storedCheck(file_, offset, *length)) return std::nullopt;
        return frameAt(file_, offset, *length);
    }

    // The first offset after `offset` where a valid frame starts, or nothing.
    std::optional<std::size_t> after(std::size_t offset) {
        // Starting one byte on is what lets read() get past an offset where at() has just failed.
        std::size_t position = offset + 1;
        while (position < file_.size()) {
            const void* found = std::memchr(file_.data() + position, syncByte, file_.size() - position);
            if (!found) return std::nullopt;
            position = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - file_.data());
            if (at(position)) return position;
            // A sync byte value can also occur inside a payload or a damaged stretch. Such a hit
            // normally fails its CRC, and the search goes on from the very next byte, because a
            // real frame may begin inside the length it claimed.
            ++position;
        }
        return std::nullopt;
    }

private:
    static constexpr std::uint32_t directCheckLength = 64;
    std::span<const std::uint8_t> file_;
    Crc32Stretches crcs_;
};

} // namespace

std::optional<Frame> parseRecord(std::span<const std::uint8_t> file, std::size_t offset) {
    const auto length = framePayloadLength(file, offset);
    if (!length) return std::nullopt;
    // Summed directly whatever the length, as a single check gains nothing from the running CRCs
    // that FrameFinder shares between many.
    if (crc32(file.subspan(offset + 1, 5 + std::size_t{*length})) != storedCheck(file, offset, *length))
        return std::nullopt;
    return frameAt(file, offset, *length);
}

std::optional<std::size_t> nextRecord(std::span<const std::uint8_t> file, std::size_t offset) {
    // Each call sets up a finder of its own, so nothing is shared from one call to the next. A
    // walk over a whole file should keep one FrameFinder, as read() does.
    return FrameFinder(file).after(offset);
}

std::optional<HistoryEvent> readEvent(ByteReader& reader, Date dayStart,
                                      const std::unordered_map<std::uint64_t, std::string>& names) {
    const std::uint8_t kindByte = reader.byte();
    const std::uint64_t milliseconds = reader.varint();
    const std::uint8_t flags = reader.byte();
    // An index that names nothing leaves the field empty and keeps the event. The varint is
    // consumed either way, so the fields behind it stay aligned; an index above maxIndex throws
    // instead.
    auto name = [&]() -> std::optional<std::string> {
        auto found = names.find(reader.varint(maxIndex));
        if (found == names.end()) return std::nullopt;
        return found->second;
    };
    // NaN and infinity leave the field empty, but the eight bytes are still consumed.
    auto number = [&]() -> std::optional<double> {
        const double value = reader.float64();
        if (!std::isfinite(value)) return std::nullopt;
        return value;
    };
    HistoryEvent event;
    if (flags & hasSubject) event.subject = name();
    if (flags & hasDetail) event.detail = name();
    if (flags & hasValue) event.value = number();
    if (flags & hasExtra) event.extra = number();
    if (flags & hasCount) event.count = static_cast<std::int64_t>(reader.varint(maxEventCount));
    if (flags & hasPid) event.pid = static_cast<std::int32_t>(reader.varint(maxPid));

    // Judged only after every flagged field has been read, so a malformed payload throws and
    // counts as damage even when its kind is unknown, while a well-formed event of an unknown kind
    // is dropped quietly.
    const auto kind = HistoryEvent::kindFromRaw(kindByte);
    if (!kind || milliseconds > maxEventMilliseconds) return std::nullopt;
    event.kind = *kind;
    event.date = dayStart.adding(static_cast<double>(milliseconds) / 1000);
    return event;
}

std::vector<ConnectionFlow> readFlows(ByteReader& reader, const NameLookup& lookup) {
    const std::uint64_t count = reader.varint(maxFlows);
    // The reservation follows the bytes that are really there and not just the claimed count: a
    // list claiming 4096 flows with 60 bytes left reserves room for 10.
    std::vector<ConnectionFlow> flows;
    // Every flow takes at least six bytes.
    flows.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
        count, static_cast<std::uint64_t>(std::max<std::int64_t>(reader.remaining(), 0)) / 6)));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t app = reader.varint(maxIndex);
        const std::uint64_t address = reader.varint(maxIndex);
        const std::uint64_t port = reader.varint(maxPortCode);
        const std::uint64_t host = reader.varint(maxIndex);
        const double bytesIn = static_cast<double>(reader.varint());
        const double bytesOut = static_cast<double>(reader.varint());
        // Looked up only after all six numbers are read, so that dropping a flow leaves the reader
        // at the start of the next one.
        const std::string* appName = lookup(app);
        const std::string* addressName = lookup(address);
        if (!appName || !addressName) continue;
        ConnectionFlow flow;
        flow.app = *appName;
        flow.address = *addressName;
        // The code is between 1 and 65536 here, so one less fits 16 bits.
        if (port != 0) flow.port = static_cast<std::uint16_t>(port - 1);
        // Unlike the app and address, a host index that names nothing costs only the host; the
        // flow itself is kept.
        if (host != 0)
            if (const std::string* hostName = lookup(host - 1)) flow.host = *hostName;
        flow.bytesIn = bytesIn;
        flow.bytesOut = bytesOut;
        flows.push_back(std::move(flow));
    }
    return flows;
}

namespace {

// The reader's state while it walks the records of one file.
struct HeadReader {
    // `result.tables` is the writer's view, from text to index, and the maps below are the
    // reader's, from index to text or metric. Definition records must update both sides together.
    Read result;
    std::unordered_map<std::uint64_t, std::string> names;
    std::unordered_map<std::uint64_t, Metric> series;
    // Series index -> key, to keep the tables' key -> index map one-to-one.
    std::unordered_map<std::uint64_t, std::string> seriesKeys;

    // May throw partway through a payload. Each case therefore reads all it needs before it
    // changes any state, so a record that fails leaves the day and the tables as they were. Keep
    // that order when adding a case.
    void decode(RecordType type, ByteReader& reader) {
        HistoryDay& day = result.day;
        Tables& tables = result.tables;
        switch (type) {
        case RecordType::name: {
            const std::uint64_t index = reader.varint(maxIndex);
            std::string name = reader.string(keyByteLimit);
            // A name defined again at an index: the old text no longer maps
            // there, so a writer going on from these tables cannot reuse it.
            if (auto old = names.find(index); old != names.end()) {
                auto entry = tables.names.find(old->second);
                // The entry goes only if it still points here. If "a" was defined at 3 and later
                // also at 7, redefining 3 must leave "a" -> 7 alone.
                if (entry != tables.names.end() && entry->second == static_cast<std::int64_t>(index))
                    tables.names.erase(entry);
            }
            tables.names[name] = static_cast<std::int64_t>(index);
            // The highest index counts, not the latest: after index 7 the next free one stays 8
            // even if a later record defines index 2. Otherwise a resumed writer could hand out an
            // index that is in use.
            tables.nextName = std::max(tables.nextName, static_cast<std::int64_t>(index) + 1);
            names[index] = std::move(name);
            break;
        }
        case RecordType::series: {
            const std::uint64_t index = reader.varint(maxIndex);
            std::string key = reader.string(keyByteLimit);
            reader.uint64(); // the quantum, for readers of the raw file only
            if (auto old = seriesKeys.find(index); old != seriesKeys.end()) {
                auto entry = tables.series.find(old->second);
                if (entry != tables.series.end() && entry->second == static_cast<std::int64_t>(index))
                    tables.series.erase(entry);
            }
            tables.series[key] = static_cast<std::int64_t>(index);
            seriesKeys[index] = key;
            tables.nextSeries = std::max(tables.nextSeries, static_cast<std::int64_t>(index) + 1);
            // A key that names no metric also clears the index, or its values would be booked to
            // the metric defined there before. The key stays in the tables, so a writer goes on
            // using the same index for it.
            if (auto metric = Metric::fromKey(key))
                series.insert_or_assign(index, std::move(*metric));
            else
                series.erase(index);
            break;
        }
        case RecordType::values: {
            const std::int64_t minute = static_cast<std::int64_t>(reader.varint(HistoryDay::minutes - 1));
            const std::uint64_t count = reader.varint(maxEntries);
            // Held back until the whole record has been read. The pointers into `series` stay good
            // because nothing in this case changes that map.
            std::vector<std::pair<const Metric*, MinuteValue>> kept;
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t index = reader.varint(maxIndex);
                const double mean = reader.float64();
                const double max = reader.float64();
                auto metric = series.find(index);
                if (metric == series.end() || !std::isfinite(mean) || !std::isfinite(max)) continue;
                kept.emplace_back(&metric->second, MinuteValue{mean, max});
            }
            // Set metric by metric, so several records of one minute add up, and a metric that
            // occurs twice keeps its last value. This is how a minute split by valuesRecord comes
            // back whole.
            for (const auto& [metric, value] : kept) day.values[*metric][minute] = value;
            break;
        }
        case RecordType::culprits: {
            const std::int64_t minute = static_cast<std::int64_t>(reader.varint(HistoryDay::minutes - 1));
            MinuteCulprits culprits(day.dateOfMinute(minute));
            for (CulpritKind kind : allCulpritKinds) {
                const std::uint8_t count = reader.byte();
                for (unsigned i = 0; i < count; ++i) {
                    const std::uint64_t index = reader.varint(maxIndex);
                    const double value = reader.float64();
                    auto name = names.find(index);
                    if (name == names.end() || !std::isfinite(value)) continue;
                    culprits[kind].push_back(Culprit{name->second, value});
                }
            }
            // Replaces the minute as a whole, unlike the values: a second culprits record for the
            // same minute is not merged with the first.
            day.culprits[minute] = std::move(culprits);
            break;
        }
        case RecordType::event:
            if (auto event = readEvent(reader, day.start, names)) day.events.push_back(std::move(*event));
            break;
        case RecordType::path: {
            const std::uint64_t index = reader.varint(maxIndex);
            std::string path = reader.string(keyByteLimit);
            auto name = names.find(index);
            // A path for an undefined name is dropped without counting as damage, since the
            // payload itself was well formed.
            if (name == names.end()) break;
            day.paths[name->second] = path;
            tables.pathsWritten[name->second] = std::move(path);
            break;
        }
        case RecordType::connections: {
            const std::int64_t minute = static_cast<std::int64_t>(reader.varint(HistoryDay::minutes - 1));
            auto flows = readFlows(reader, [&](std::uint64_t index) -> const std::string* {
                auto name = names.find(index);
                return name == names.end() ? nullptr : &name->second;
            });
            // The last connections record of a minute wins outright, even when its list is empty.
            day.connections[minute] = std::move(flows);
            break;
        }
        case RecordType::reset:
            // Only the index state is dropped; the day read so far stays. The definitions that
            // follow may number from 0 again, and paths have to be written anew because
            // `pathsWritten` is emptied too.
            names.clear();
            series.clear();
            seriesKeys.clear();
            tables = Tables{};
            break;
        }
    }
};

} // namespace

std::optional<Read> read(std::span<const std::uint8_t> file) {
    // The size is tested first because the comparison reads four bytes of the file without a bound
    // of its own.
    if (file.size() < headerSize || !std::equal(std::begin(magic), std::end(magic), file.begin())) return std::nullopt;
    ByteReader headerReader(file, 4);
    if (headerReader.uint16() == 0) return std::nullopt;
    const auto dayStart = static_cast<std::int64_t>(headerReader.uint64());

    HeadReader state;
    state.result.day = HistoryDay(Date::fromUnix(static_cast<double>(dayStart)));
    // One finder serves the whole walk, so that all checks share its running CRCs.
    FrameFinder frames(file);
    std::size_t offset = headerSize;
    while (offset < file.size()) {
        auto frame = frames.at(offset);
        if (!frame) {
            auto next = frames.after(offset);
            if (!next) break; // a torn or damaged tail
            // Counts one per damaged stretch, however long, and only when a valid frame follows
            // it. A damaged end of file leaves the loop above uncounted, with `validLength` still
            // at the last valid frame.
            ++state.result.damaged;
            offset = *next;
            continue;
        }
        // Both offsets move before the payload is decoded. A record that throws therefore cannot
        // hold up the loop, and a frame with a good CRC belongs to the valid length even if its
        // type is unknown or its payload does not decode.
        offset = frame->end;
        state.result.validLength = frame->end;
        // Types outside the enum are passed over without counting as damage. The cast below relies
        // on this range check.
        if (frame->type < static_cast<std::uint8_t>(RecordType::name) ||
            frame->type > static_cast<std::uint8_t>(RecordType::reset))
            continue;
        ByteReader reader(frame->payload);
        try {
            state.decode(static_cast<RecordType>(frame->type), reader);
        } catch (const ByteReader::Error&) {
            ++state.result.damaged;
        }
    }
    // Until here the events stand in file order, which need not be the order of their dates.
    state.result.day.events = sortedUniqueEvents(std::move(state.result.day.events));
    // The explicit move matters: a member of a local object is not moved implicitly on return, so
    // the whole day would be copied.
    return std::move(state.result);
}

} // namespace tavrick::HistoryHead
