#include "History/Format/HistoryBlock.h"

#include "History/Format/ByteReader.h"
#include "History/Format/Crc32.h"
#include "History/Format/DataAppend.h"
#include "Support/Compression/Compression.h"
#include "Support/Compression/Lzfse.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tavrick::HistoryBlock {

namespace {
constexpr std::uint8_t magic[4] = {'T', 'V', 'R', 'B'};

bool startsWithMagic(std::span<const std::uint8_t> data) {
    return data.size() >= 4 && std::equal(std::begin(magic), std::end(magic), data.begin());
}

std::uint32_t sizeField(std::size_t size) {
    // A day of history stays far below this; a size that does not fit
    // cannot be described by the directory.
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("a block section does not fit the directory");
    return static_cast<std::uint32_t>(size);
}
} // namespace

std::optional<Section> sectionFromRaw(std::uint8_t raw) {
    if (raw < 1 || raw > allSections.size()) return std::nullopt;
    return static_cast<Section>(raw);
}

const char* Failure::what() const noexcept { return "the bytes are not a history block"; }

Bytes section(const std::function<void(NameTable&, Bytes&)>& writer) {
    NameTable names;
    Bytes body;
    writer(names, body);
    Bytes payload;
    appendVarint(payload, names.names.size());
    for (const auto& name : names.names) appendString(payload, name, keyByteLimit);
    payload.insert(payload.end(), body.begin(), body.end());
    return payload;
}

Bytes encode(const HistoryDay& day) {
    const HistoryHours hours = day.hours();
    std::vector<std::pair<Section, Bytes>> payloads;
    payloads.emplace_back(Section::hours, section([&](NameTable& names, Bytes& body) { encodeHours(hours, names, body); }));
    payloads.emplace_back(Section::minutes,
                          section([&](NameTable& names, Bytes& body) { encodeMinutes(day, names, body); }));
    payloads.emplace_back(Section::events, section([&](NameTable& names, Bytes& body) {
                              encodeEvents(day.events, day.start, names, body);
                          }));
    if (!day.connections.empty()) {
        payloads.emplace_back(Section::connections, section([&](NameTable& names, Bytes& body) {
                                  encodeFlows(day.connections, names, body, minutesInDay);
                              }));
        payloads.emplace_back(Section::hourConnections, section([&](NameTable& names, Bytes& body) {
                                  encodeFlows(hours.connections, names, body, hoursInDay);
                              }));
    }

    Bytes out(std::begin(magic), std::end(magic));
    appendUInt16(out, formatVersion);
    appendInt64(out, wholeUnixSeconds(day.start.unixSeconds()));
    appendByte(out, static_cast<std::uint8_t>(payloads.size()));
    Bytes bodies;
    for (const auto& [which, payload] : payloads) {
        const Bytes compressed = Compression::compress(payload);
        appendByte(out, static_cast<std::uint8_t>(which));
        appendUInt32(out, sizeField(payload.size()));
        appendUInt32(out, sizeField(compressed.size()));
        appendUInt32(out, crc32(payload));
        bodies.insert(bodies.end(), compressed.begin(), compressed.end());
    }
    out.insert(out.end(), bodies.begin(), bodies.end());
    return out;
}

std::optional<std::uint16_t> version(std::span<const std::uint8_t> data) {
    if (!startsWithMagic(data) || data.size() < 6) return std::nullopt;
    return static_cast<std::uint16_t>(data[4] | (data[5] << 8));
}

Header readHeader(std::span<const std::uint8_t> data) {
    if (!startsWithMagic(data)) throw Failure::notABlock();
    try {
        ByteReader reader(data, 4);
        Header header;
        header.version = reader.uint16();
        if (header.version == 0) throw Failure::notABlock();
        header.dayStart = static_cast<std::int64_t>(reader.uint64());
        const std::uint8_t count = reader.byte();
        header.directory.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            DirectoryEntry entry;
            entry.section = reader.byte();
            entry.rawSize = reader.uint32();
            entry.compressedSize = reader.uint32();
            entry.crc = reader.uint32();
            header.directory.push_back(entry);
        }
        header.payloadStart = static_cast<std::size_t>(reader.offset());
        return header;
    } catch (const ByteReader::Error&) {
        throw Failure::notABlock();
    }
}

namespace {

// The thread's buffer for inflated payloads; one of this size at most is
// kept from one section to the next (a day's minutes may take megabytes).
constexpr std::size_t scratchKept = 262144;
thread_local Bytes scratch;

// The checked, inflated payload of an entry, or nothing. It lies in memory
// of the calling thread that the next call overwrites: every decoder copies
// what it keeps.
std::optional<std::span<const std::uint8_t>> inflated(std::span<const std::uint8_t> stored,
                                                      const DirectoryEntry& entry) {
    if (entry.rawSize > maxRawSize) return std::nullopt;
    // Decoded straight into a buffer of the announced size (one byte more
    // tells a longer stream) that the thread keeps, not into a new one in
    // steps of a general-purpose size: a long look-back inflates hundreds of
    // small sections on a few threads, and large passing buffers make the
    // allocator hand memory back to the system and fetch it again for each.
    std::size_t size = 0;
    if (!stored.empty()) {
        const std::size_t room = std::size_t{entry.rawSize} + 1 + LzfseDecoder::workSpace;
        if (scratch.size() < room) {
            // Nothing in it is needed any more: no copying.
            Bytes().swap(scratch);
            scratch.resize(room);
        }
        LzfseDecoder decoder(stored);
        if (decoder.decodeInto(scratch.data(), size, std::size_t{entry.rawSize} + 1) != LzfseStatus::end)
            return std::nullopt;
    }
    const std::span<const std::uint8_t> raw(scratch.data(), size);
    if (size != entry.rawSize || crc32(raw) != entry.crc) return std::nullopt;
    return raw;
}

} // namespace

Contents decode(std::span<const std::uint8_t> data, const std::set<Section>& sections, Date dayStart,
                HourFlows hourFlows) {
    const Header header = readHeader(data);
    if (header.dayStart != wholeUnixSeconds(dayStart.unixSeconds())) throw Failure::notABlock();
    return decode(data, sections, hourFlows);
}

Contents decode(std::span<const std::uint8_t> data, const std::set<Section>& sections, HourFlows hourFlows) {
    const Header header = readHeader(data);
    Contents contents;
    contents.start = Date::fromUnix(static_cast<double>(header.dayStart));
    HistoryDay day(contents.start);
    bool dayFound = false;

    std::size_t position = header.payloadStart;
    for (const DirectoryEntry& entry : header.directory) {
        // A body cut short ends decoding; what came before stays.
        if (data.size() - position < entry.compressedSize) break;
        const auto stored = data.subspan(position, entry.compressedSize);
        position += entry.compressedSize;

        const auto which = sectionFromRaw(entry.section);
        if (!which || !sections.contains(*which)) continue;
        const auto raw = inflated(stored, entry);
        if (!raw) continue;

        try {
            ByteReader reader(*raw);
            const std::vector<std::string> names = readStrings(reader);
            switch (*which) {
            case Section::hours:
                contents.hours = decodeHours(reader, names, contents.start);
                break;
            case Section::minutes:
                decodeMinutes(reader, names, day);
                dayFound = true;
                break;
            case Section::events:
                day.events = decodeEvents(reader, names, contents.start);
                dayFound = true;
                break;
            case Section::connections:
                day.connections = decodeFlowMap(reader, names, minutesInDay);
                dayFound = true;
                break;
            case Section::hourConnections:
                if (hourFlows == HourFlows::merged) {
                    ByteReader again = reader;
                    contents.mergedHourConnections = decodeMergedFlowMap(reader, names, hoursInDay);
                    // Sums that could round are taken hour by hour.
                    if (!contents.mergedHourConnections)
                        contents.hourConnections = decodeFlowMap(again, names, hoursInDay);
                } else {
                    contents.hourConnections = decodeFlowMap(reader, names, hoursInDay);
                }
                break;
            }
        } catch (const ByteReader::Error&) {
            // The section is left out; `minutes` keeps what it stored.
        }
        if (scratch.size() > scratchKept) Bytes().swap(scratch);
    }
    if (dayFound) contents.day = std::move(day);
    return contents;
}

} // namespace tavrick::HistoryBlock
