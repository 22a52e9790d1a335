/*
 * Exercises the block format that stores one day of history: a header, a directory of sections,
 * then the compressed payloads in directory order. Bytes come from Block::encode, from fixture
 * files or from the assemble helper, and go through Block::decode, which returns hours, a day and
 * hourly connections as separate optional parts. Storage rounds numbers, so the helpers first
 * bring expected data to its stored precision and then compare for exact equality. The damage
 * tests rest on one division: an unreadable header or incomplete directory refuses the whole
 * block, while a damaged payload costs its own section.
 */
#include "ArchiveKnownDay.h"

#include "History/Format/ByteReader.h"
#include "History/Format/Crc32.h"
#include "History/Format/DataAppend.h"
#include "History/Format/HistoryBlock.h"
#include "Support/Compression/Compression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tavrick {
namespace {

using namespace tavrick::test;
namespace Block = HistoryBlock;
using Block::Section;
using Kind = HistoryEvent::Kind;
using FlowMap = std::map<std::int64_t, std::vector<ConnectionFlow>>;

const std::set<Section> everySection(Block::allSections.begin(), Block::allSections.end());

// Turns Block::Failure alone into a value. Another exception type leaves the function and fails
// the calling test, so it is not mistaken for a refusal. An empty result means decode returned,
// even if it dropped sections on the way.
std::optional<Block::Failure> blockFailureOf(std::span<const std::uint8_t> data) {
    try {
        Block::decode(data, everySection);
    } catch (const Block::Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

// length must not exceed data.size(), since the end iterator is computed without a check.
Bytes firstBytes(const Bytes& data, std::size_t length) {
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
}

// Where each payload of a block lies.
std::vector<std::pair<std::size_t, std::size_t>> payloadRanges(const Bytes& data) {
    // The directory holds sizes but no offsets, so each start is payloadStart plus the compressed
    // sizes before it. With a payloadStart of 54 and sizes 20 and 30, the ranges are 54 to 74 and
    // 74 to 104, end excluded. They are not clipped to the data's length.
    const auto header = Block::readHeader(data);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t at = header.payloadStart;
    for (const auto& entry : header.directory) {
        ranges.emplace_back(at, at + entry.compressedSize);
        at += entry.compressedSize;
    }
    return ranges;
}

// A block assembled by hand from raw payloads.
struct RawSection {
    std::uint8_t section;
    Bytes payload;
};
// Writes 15 header bytes (four of magic, the version, a zero, eight of start time, one section
// count), then 13 bytes per section, then the payloads. Raw size and CRC describe a payload before
// compression. Section numbers are not checked, so a test may repeat one. The count must fit in
// one byte.
Bytes assemble(const std::vector<RawSection>& sections, Date start = knownDayStart()) {
    Bytes out = {'T', 'V', 'R', 'B', 1, 0};
    appendInt64(out, wholeUnixSeconds(start.unixSeconds()));
    appendByte(out, static_cast<std::uint8_t>(sections.size()));
    // Payloads are gathered apart because the whole directory comes before the first of them.
    Bytes bodies;
    for (const auto& s : sections) {
        const Bytes stored = Compression::compress(s.payload);
        appendByte(out, s.section);
        appendUInt32(out, static_cast<std::uint32_t>(s.payload.size()));
        appendUInt32(out, static_cast<std::uint32_t>(stored.size()));
        appendUInt32(out, crc32(s.payload));
        bodies.insert(bodies.end(), stored.begin(), stored.end());
    }
    out.insert(out.end(), bodies.begin(), bodies.end());
    return out;
}

// ---- What the stored numbers come back as ----

double stored(double value, double quantum) { return quantum * static_cast<double>(Block::quantise(value, quantum)); }

// Gives the values a reader should return: each number becomes a whole count of its metric's
// quantum, multiplied back. With a quantum of 0.5, a count of 2 returns as 1. The count comes from
// Block::quantise itself, so these comparisons do not test its rounding.
std::map<Metric, std::map<std::int64_t, MinuteValue>> quantised(
    const std::map<Metric, std::map<std::int64_t, MinuteValue>>& values) {
    std::map<Metric, std::map<std::int64_t, MinuteValue>> out;
    for (const auto& [metric, points] : values) {
        // A metric that has no key is expected to be missing after reading.
        if (!metric.key()) continue;
        // Created before the points are copied, so a metric with a key but no points is still
        // expected back, as an empty series.
        auto& series = out[metric];
        const double q = Block::quantum(metric);
        for (const auto& [index, value] : points) series[index] = {stored(value.mean, q), stored(value.max, q)};
    }
    return out;
}

// Changes the values in its own copy and nothing else, so names and their order must come back as
// they were. The quantum depends on the kind of culprit.
MinuteCulprits quantised(MinuteCulprits culprits) {
    for (CulpritKind kind : allCulpritKinds)
        for (auto& culprit : culprits[kind]) culprit.value = stored(culprit.value, Block::quantum(kind));
    return culprits;
}

// Event times are expected as whole milliseconds after the start: 2.5004 s becomes 2500.4, rounds
// to 2500 and returns as 2.5 s. An event dated before the start is moved to the start itself.
std::vector<HistoryEvent> inMilliseconds(std::vector<HistoryEvent> events, Date start) {
    for (auto& event : events)
        event.date = start.adding(std::round(std::max(0.0, event.date.secondsSince(start)) * 1000) / 1000);
    return events;
}

// Byte totals are expected as whole numbers. The other fields of a flow, and keys whose list is
// empty, must survive unchanged.
FlowMap rounded(FlowMap flows) {
    for (auto& [index, list] : flows)
        for (auto& flow : list) {
            flow.bytesIn = static_cast<double>(roundedCount(flow.bytesIn));
            flow.bytesOut = static_cast<double>(roundedCount(flow.bytesOut));
        }
    return flows;
}

// The culprit counts are compared before the loop because the loop visits expected minutes only
// and would miss an extra one. A failed ASSERT leaves this helper but not the test that called it.
void expectDayAsStored(const HistoryDay& read, const HistoryDay& day) {
    EXPECT_EQ(read.start, day.start);
    EXPECT_EQ(read.values, quantised(day.values));
    ASSERT_EQ(read.culprits.size(), day.culprits.size());
    for (const auto& [minute, culprits] : day.culprits) EXPECT_EQ(read.culprits.at(minute), quantised(culprits)) << minute;
    EXPECT_EQ(read.paths, day.paths);
    EXPECT_EQ(read.events, inMilliseconds(day.events, day.start));
    EXPECT_EQ(read.connections, rounded(day.connections));
}

void expectHoursAsStored(const HistoryHours& read, const HistoryHours& hours) {
    EXPECT_EQ(read.start, hours.start);
    EXPECT_EQ(read.values, quantised(hours.values));
    ASSERT_EQ(read.culprits.size(), hours.culprits.size());
    for (const auto& [hour, culprits] : hours.culprits) {
        // Starting from a copy keeps the fields besides apps in the comparison, unrounded.
        HourCulprits expected = culprits;
        expected.apps = quantised(culprits.apps);
        EXPECT_EQ(read.culprits.at(hour), expected) << hour;
    }
    EXPECT_EQ(read.paths, hours.paths);
    EXPECT_EQ(read.events, inMilliseconds(hours.events, hours.start));
    // Hourly connections have a section of their own and arrive in hourConnections, so the decoded
    // hours hold none even when the hours passed in do.
    EXPECT_TRUE(read.connections.empty());
}

// ---- The hand-built fixture ----

TEST(HistoryBlockFile, HandBuiltFileWithEverySectionReadsAsLaidOut) {
    const Bytes file = readBytes(fixturePath("history/every-section.block"));
    // Ties the literals below to this exact fixture. They are written out by hand, so unlike the
    // round-trip tests they do not depend on the encoder.
    ASSERT_EQ(file.size(), 628u);
    const Date start = knownDayStart();
    const auto contents = Block::decode(file, everySection);
    EXPECT_EQ(contents.start, start);

    // hours: the later copy with a raw size over 64 MiB is left out.
    ASSERT_TRUE(contents.hours);
    const HistoryHours& hours = *contents.hours;
    // Hour 1 has a mean of -0.005 under a maximum of 0, so a mean must be read as a signed number.
    EXPECT_EQ(hours.values,
              (std::map<Metric, std::map<std::int64_t, MinuteValue>>{{Metric::cpuUser(), {{0, {0.25, 0.5}}, {1, {-0.005, 0}}}}}));
    // Keys and dates must agree: hour 3 begins 3 * 3600 = 10800 s after the start, just as minute
    // 5 further down begins at 300 s.
    MinuteCulprits apps(start.adding(3 * 3600));
    apps.cpu = {{"Firefox", 1.5}};
    apps.memory = {{"Thunderbird", 2 * 1048576.0}};
    apps.network = {{"Firefox", 2500}};
    EXPECT_EQ(hours.culprits, (std::map<std::int64_t, HourCulprits>{{3, HourCulprits(start.adding(3 * 3600), 60, apps)}}));
    EXPECT_EQ(hours.paths, (std::map<std::string, std::string>{{"Firefox", "/usr/lib/firefox/firefox"}}));
    EXPECT_EQ(hours.events, (std::vector<HistoryEvent>{HistoryEvent(start.adding(3600), Kind::slept)}));
    EXPECT_TRUE(hours.connections.empty());

    ASSERT_TRUE(contents.day);
    const HistoryDay& day = *contents.day;
    EXPECT_EQ(day.start, start);
    const std::map<Metric, std::map<std::int64_t, MinuteValue>> values = {
        {Metric::cpuUser(), {{0, {0.25, 0.5}}, {1, {0.25, 0.25}}, {5, {0.5, 0.5}}}},
        {Metric::memoryUsed(), {{10, {100 * 1048576.0, 100 * 1048576.0}}}},
    };
    EXPECT_EQ(day.values, values);
    MinuteCulprits five(start.adding(300));
    five.cpu = {{"Thunderbird", 0.25}};
    EXPECT_EQ(day.culprits, (std::map<std::int64_t, MinuteCulprits>{{5, five}}));
    EXPECT_EQ(day.paths, (std::map<std::string, std::string>{{"Thunderbird", "/usr/bin/thunderbird"}}));
    // events: the later copy with a bad CRC is left out.
    const std::vector<HistoryEvent> events = {
        HistoryEvent(start.adding(1), Kind::tavrickStarted),
        HistoryEvent(start.adding(2.5), Kind::appLaunched, "Terminal", std::nullopt, std::nullopt, std::nullopt, 3, 99),
    };
    EXPECT_EQ(day.events, events);
    FlowMap connections;
    connections[7] = {{"Firefox", "203.0.113.7", 443, "example.org", 1500, 300}};
    // A minute listed without flows keeps its key with an empty list, which is not the same as a
    // missing minute.
    connections[12] = {};
    EXPECT_EQ(day.connections, connections);

    ASSERT_TRUE(contents.hourConnections);
    EXPECT_EQ(*contents.hourConnections,
              (FlowMap{{0, {{"Firefox", "203.0.113.7", std::nullopt, std::nullopt, 1800, 0}}}}));
}

TEST(HistoryBlockFile, OnlyTheWantedSectionsAreDecoded) {
    const Bytes file = readBytes(fixturePath("history/every-section.block"));
    // With no section wanted, the header is still read and supplies the start.
    const auto none = Block::decode(file, {});
    EXPECT_EQ(none.start, knownDayStart());
    EXPECT_FALSE(none.hours);
    EXPECT_FALSE(none.day);
    EXPECT_FALSE(none.hourConnections);

    const auto hoursOnly = Block::decode(file, {Section::hours});
    EXPECT_TRUE(hoursOnly.hours);
    EXPECT_FALSE(hoursOnly.day);
    EXPECT_FALSE(hoursOnly.hourConnections);

    // One wanted section is enough for a day to exist. Its values and connections are then empty
    // because they were not asked for, so an empty field alone does not show that the block has no
    // such data.
    const auto eventsOnly = Block::decode(file, {Section::events});
    ASSERT_TRUE(eventsOnly.day);
    EXPECT_EQ(eventsOnly.day->events.size(), 2u);
    EXPECT_TRUE(eventsOnly.day->values.empty());
    EXPECT_TRUE(eventsOnly.day->connections.empty());
    EXPECT_FALSE(eventsOnly.hours);
}

TEST(HistoryBlockFile, ABodyCutShortKeepsTheSectionsBeforeIt) {
    const Bytes file = readBytes(fixturePath("history/every-section.block"));
    const auto ranges = payloadRanges(file);
    // Keeps half of the third payload. The two payloads before it are whole, so the hours and both
    // metrics remain, while the events and the hourly connections are lost.
    const std::size_t middleOfThird = (ranges[2].first + ranges[2].second) / 2;
    const auto contents = Block::decode(firstBytes(file, middleOfThird), everySection);
    EXPECT_TRUE(contents.hours);
    ASSERT_TRUE(contents.day);
    EXPECT_EQ(contents.day->values.size(), 2u);
    EXPECT_TRUE(contents.day->events.empty());
    EXPECT_FALSE(contents.hourConnections);

    // Cut anywhere after the directory: never a failure.
    for (std::size_t cut = ranges.front().first; cut <= file.size(); ++cut)
        EXPECT_NO_THROW(Block::decode(firstBytes(file, cut), everySection)) << cut;
}

// ---- Header and directory ----

TEST(HistoryBlockFile, HeaderAndDirectoryFailures) {
    const Bytes file = Block::encode(knownDay());
    EXPECT_EQ(Block::version(file), 1);
    EXPECT_FALSE(blockFailureOf(file));

    Bytes version2 = file;
    // Byte 4, right after the magic, holds the version. A higher version is still read with the
    // same layout, whereas 0 is refused by decode although version reports it.
    version2[4] = 2;
    EXPECT_EQ(Block::version(version2), 2);
    const auto read2 = Block::decode(version2, everySection);
    ASSERT_TRUE(read2.day);
    EXPECT_EQ(read2.day->values, Block::decode(file, everySection).day->values);

    Bytes version0 = file;
    version0[4] = 0;
    EXPECT_EQ(Block::version(version0), 0);
    EXPECT_EQ(blockFailureOf(version0), Block::Failure::notABlock());

    EXPECT_EQ(blockFailureOf(firstBytes(file, 3)), Block::Failure::notABlock());
    // version needs the first six bytes and no more: five give no answer and six do, even though
    // decode refuses a file that short.
    EXPECT_FALSE(Block::version(firstBytes(file, 3)));
    EXPECT_FALSE(Block::version(firstBytes(file, 5)));
    EXPECT_EQ(Block::version(firstBytes(file, 6)), 1);
    Bytes magic = file;
    magic[0] = 'X';
    EXPECT_EQ(blockFailureOf(magic), Block::Failure::notABlock());
    EXPECT_FALSE(Block::version(magic));

    // Every cut inside the header or directory fails; at its end, nothing
    // is decoded but nothing fails either.
    const std::size_t directoryEnd = Block::headerSize + 5 * Block::entrySize;
    // 15 + 5 * 13 = 80 bytes, as knownDay has five sections. The first payload must follow the
    // last entry without a gap.
    ASSERT_EQ(Block::readHeader(file).payloadStart, directoryEnd);
    for (std::size_t cut = 0; cut < directoryEnd; ++cut)
        EXPECT_EQ(blockFailureOf(firstBytes(file, cut)), Block::Failure::notABlock()) << cut;
    const auto bare = Block::decode(firstBytes(file, directoryEnd), everySection);
    EXPECT_FALSE(bare.hours);
    EXPECT_FALSE(bare.day);
}

TEST(HistoryBlockFile, ABlockReadForADayMustBeThatDaysBlock) {
    // The day comes from the header; a file read as a given day's block
    // whose header names another day, or no day at all, is refused whole.
    const Bytes file = Block::encode(knownDay());
    const auto read = Block::decode(file, everySection, knownDayStart());
    ASSERT_TRUE(read.day);
    EXPECT_EQ(read.day->start, knownDayStart());
    EXPECT_EQ(read.day->values, Block::decode(file, everySection).day->values);

    struct Case {
        const char* name;
        std::int64_t headerDay;
    };
    const std::int64_t known = wholeUnixSeconds(knownDayStart().unixSeconds());
    const Case cases[] = {
        {"the day before", known - 86400},
        {"the day after", known + 86400},
        {"a second past midnight", known + 1},
        {"the earliest day a header can hold", std::numeric_limits<std::int64_t>::min()},
        {"the latest", std::numeric_limits<std::int64_t>::max()},
        {"the epoch", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes other = file;
        // The start lies little-endian in bytes 6 to 13. The cast to unsigned comes before the
        // shift so that a negative day is split as plain bits. For a second past midnight only
        // byte 6 changes, from 0x00 to 0x01.
        for (int i = 0; i < 8; ++i) other[6 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(c.headerDay) >> (8 * i));
        // Read as a block of no particular day it still decodes.
        EXPECT_EQ(Block::decode(other, everySection).start.unixSeconds(), static_cast<double>(c.headerDay));
        try {
            Block::decode(other, everySection, knownDayStart());
            // Reached only if decode returns; without this line a wrongly accepted block would
            // pass unnoticed.
            ADD_FAILURE() << "another day's block was read as this day's";
        } catch (const Block::Failure& failure) {
            EXPECT_EQ(failure, Block::Failure::notABlock());
        }
        // The refusal must come even when no section is wanted, so it cannot wait for a payload to
        // be decoded.
        EXPECT_THROW(Block::decode(other, {}, knownDayStart()), Block::Failure);
    }
    // A header that does not read fails the same way.
    EXPECT_THROW(Block::decode(firstBytes(file, 10), everySection, knownDayStart()), Block::Failure);
}

TEST(HistoryBlockFile, EmptyDayHasThreeSmallSections) {
    const HistoryDay empty(knownDayStart());
    const Bytes file = Block::encode(empty);
    const auto header = Block::readHeader(file);
    // Hours, minutes and events are written even with nothing in them, while the two connection
    // sections are left out. The payloads then start at 15 + 3 * 13 = 54.
    ASSERT_EQ(header.directory.size(), 3u);
    EXPECT_EQ(header.payloadStart, 54u);
    std::size_t payloads = 0;
    std::vector<std::uint8_t> order;
    for (const auto& entry : header.directory) {
        payloads += entry.compressedSize;
        order.push_back(entry.section);
        EXPECT_LT(entry.rawSize, 8u);
    }
    EXPECT_EQ(order, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(file.size(), 54 + payloads);
    // "TVRB", version 1, 2025-03-07 as seconds since 1970, three sections.
    EXPECT_EQ(firstBytes(file, 15), (Bytes{'T', 'V', 'R', 'B', 1, 0, 0x00, 0x37, 0xCA, 0x67, 0, 0, 0, 0, 3}));

    const auto contents = Block::decode(file, everySection);
    EXPECT_EQ(contents.start, knownDayStart());
    // An empty section that decodes still sets its part, so hours and day are present but empty.
    // In a block cut off after its directory they are unset.
    ASSERT_TRUE(contents.hours);
    EXPECT_TRUE(contents.hours->values.empty());
    ASSERT_TRUE(contents.day);
    EXPECT_TRUE(contents.day->isEmpty());
    EXPECT_FALSE(contents.hourConnections);
}

TEST(HistoryBlockFile, ADayWithConnectionsHasFiveSectionsInOrder) {
    const Bytes file = Block::encode(knownDay());
    std::vector<std::uint8_t> order;
    // knownDay has connections, so sections 4 and 5 join the three that an empty day gets.
    for (const auto& entry : Block::readHeader(file).directory) order.push_back(entry.section);
    EXPECT_EQ(order, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

// ---- Our writer ----

TEST(HistoryBlockFile, KnownDayDecodesToWhatItStores) {
    const HistoryDay day = knownDay();
    const auto contents = Block::decode(Block::encode(day), everySection);
    ASSERT_TRUE(contents.day);
    expectDayAsStored(*contents.day, day);
    ASSERT_TRUE(contents.hours);
    // encode received the day alone, so the stored hours must match what day.hours() derives from
    // it.
    const HistoryHours hours = day.hours();
    expectHoursAsStored(*contents.hours, hours);
    ASSERT_TRUE(contents.hourConnections);
    EXPECT_EQ(*contents.hourConnections, rounded(hours.connections));
}

TEST(HistoryBlockFile, KnownDayIsWrittenAsTheGoldenFile) {
    const Bytes file = Block::encode(knownDay());
    const auto path = fixturePath("history/known-day.block");
    // With the variable set to 1, the fresh bytes go to expectGolden and the test ends, so none of
    // the comparisons below run in that mode.
    if (const char* write = std::getenv("TAVRICK_WRITE_GOLDEN"); write && std::string(write) == "1") {
        expectGolden(file, "known-day.block");
        return;
    }
    const Bytes golden = readBytes(path);
    ASSERT_FALSE(golden.empty());

    // Header, directory (but for the compressed sizes) and every payload
    // byte for byte. The compressed bytes themselves may change with the
    // compressor; readers check only the inflated size and CRC.
    EXPECT_EQ(firstBytes(file, 15), firstBytes(golden, 15));
    const auto ours = Block::readHeader(file);
    const auto theirs = Block::readHeader(golden);
    // The loop indexes both directories, so their lengths must match first.
    ASSERT_EQ(ours.directory.size(), theirs.directory.size());
    const auto ourRanges = payloadRanges(file);
    const auto goldenRanges = payloadRanges(golden);
    for (std::size_t i = 0; i < ours.directory.size(); ++i) {
        EXPECT_EQ(ours.directory[i].section, theirs.directory[i].section) << i;
        EXPECT_EQ(ours.directory[i].rawSize, theirs.directory[i].rawSize) << i;
        EXPECT_EQ(ours.directory[i].crc, theirs.directory[i].crc) << i;
        auto inflate = [](const Bytes& data, std::pair<std::size_t, std::size_t> range) {
            return Compression::inflate(std::span<const std::uint8_t>(data).subspan(range.first, range.second - range.first),
                                        Block::maxRawSize);
        };
        // Each file is cut by its own ranges, because the same section may have another compressed
        // length in the other file.
        EXPECT_EQ(inflate(file, ourRanges[i]), inflate(golden, goldenRanges[i])) << i;
    }

    // And the golden file, as earlier builds wrote it, still reads.
    const auto contents = Block::decode(golden, everySection);
    ASSERT_TRUE(contents.day);
    expectDayAsStored(*contents.day, knownDay());
}

// ---- Damage ----

TEST(HistoryBlockFile, AFlippedByteCostsOnlyItsSection) {
    const Bytes file = Block::encode(knownDay());
    const auto ranges = payloadRanges(file);
    const auto whole = Block::decode(file, everySection);
    for (std::size_t at = ranges[0].first; at < ranges[0].second; ++at) {
        Bytes damaged = file;
        damaged[at] ^= 0x01;
        const auto contents = Block::decode(damaged, everySection);
        // A few bits of a compressed stream do not shape its output; the
        // CRC of the inflated bytes decides.
        auto inflated = [&](const Bytes& data) -> std::optional<Bytes> {
            try {
                return Compression::inflate(
                    std::span<const std::uint8_t>(data).subspan(ranges[0].first, ranges[0].second - ranges[0].first),
                    Block::maxRawSize);
            } catch (const Compression::DecodeError&) {
                return std::nullopt;
            }
        };
        // A stream that no longer inflates gives an empty optional, which differs from the intact
        // bytes, so the hours must be missing. If it still inflates to the same bytes, the hours
        // must be kept.
        if (inflated(damaged) != inflated(file)) {
            EXPECT_FALSE(contents.hours) << at;
        } else {
            EXPECT_TRUE(contents.hours) << at;
        }
        ASSERT_TRUE(contents.day);
        EXPECT_EQ(contents.day->values, whole.day->values);
        EXPECT_EQ(contents.day->events, whole.day->events);
        EXPECT_TRUE(contents.hourConnections);
    }
    // A flipped CRC or raw size in the directory costs its section too.
    for (std::size_t field : {std::size_t{1}, std::size_t{9}}) {
        Bytes damaged = file;
        // Within an entry the section is at offset 0, the raw size at 1, the compressed size at 5
        // and the CRC at 9. For the second entry, the minutes, this hits byte 15 + 13 + 1 = 29 and
        // then byte 37. The compressed size is left alone, as a wrong one would shift the payloads
        // after it.
        damaged[Block::headerSize + Block::entrySize + field] ^= 0x40;
        const auto contents = Block::decode(damaged, everySection);
        EXPECT_TRUE(contents.hours);
        ASSERT_TRUE(contents.day);
        EXPECT_TRUE(contents.day->values.empty());
        EXPECT_FALSE(contents.day->events.empty());
    }
}

TEST(HistoryBlockFile, ARawSizeOtherThanTheStreamGivesCostsOnlyItsSection) {
    // The hours section's stream inflates to its stated size; a directory
    // stating another one (the CRC left as it is) drops the section, however
    // near or far the size.
    const Bytes file = Block::encode(knownDay());
    const auto header = Block::readHeader(file);
    // The inner loop below overwrites bytes 16 to 19, the raw size in the first entry, so the
    // hours have to be listed first.
    ASSERT_EQ(header.directory[0].section, static_cast<std::uint8_t>(Section::hours));
    const std::int64_t rawSize = header.directory[0].rawSize;
    for (const std::int64_t stated : {rawSize - 1, rawSize + 1, rawSize + 70000, std::int64_t{0}, std::int64_t{1}}) {
        Bytes damaged = file;
        for (int i = 0; i < 4; ++i)
            damaged[Block::headerSize + 1 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(stated >> (8 * i));
        const auto contents = Block::decode(damaged, everySection);
        EXPECT_FALSE(contents.hours) << stated;
        ASSERT_TRUE(contents.day) << stated;
        EXPECT_EQ(contents.day->values, quantised(knownDay().values)) << stated;
        EXPECT_TRUE(contents.hourConnections) << stated;
    }
}

TEST(HistoryBlockFile, LargeAndSmallSectionsDecodeOneAfterAnother) {
    // A day whose minutes inflate to far more than the small sections, read
    // between small ones on the same thread: each decodes whole, whatever
    // the size of the section before it.
    HistoryDay large(knownDayStart());
    // Makes 60 * 1440 = 86400 points. The remainder varies the means from minute to minute: minute
    // 1 of series 2 gives (37 + 22) % 997 = 59, a mean of 0.059. The highest possible mean is
    // 0.996, below the maximum of 1.
    for (int series = 0; series < 60; ++series)
        for (std::int64_t m = 0; m < 1440; ++m)
            large.values[Metric::cluster("C" + std::to_string(series))][m] =
                MinuteValue{0.001 * static_cast<double>((m * 37 + series * 11) % 997), 1};
    const Bytes largeFile = Block::encode(large);
    // Entry 1 is the minutes section. If it were small, the test would pass without covering a
    // change of size.
    ASSERT_GT(Block::readHeader(largeFile).directory[1].rawSize, 300000u);
    const Bytes smallFile = Block::encode(knownDay());
    // Two rounds are needed, since only the second reads a small block after a large one.
    for (int round = 0; round < 2; ++round) {
        const auto small = Block::decode(smallFile, everySection);
        ASSERT_TRUE(small.day);
        expectDayAsStored(*small.day, knownDay());
        const auto read = Block::decode(largeFile, everySection);
        ASSERT_TRUE(read.day);
        expectDayAsStored(*read.day, large);
        ASSERT_TRUE(read.hours);
        expectHoursAsStored(*read.hours, large.hours());
    }
}

TEST(HistoryBlockFile, AFailingMinutesSectionKeepsWhatItStored) {
    // Two complete series, then a series with a bad quantum.
    Bytes body;
    appendVarint(body, 0); // no names
    appendVarint(body, 3);
    // A series is a key, a quantum and then varints. With a quantum of 0.5, the varints 1, 3, 4, 0
    // are expected as a single point at minute 3 whose mean and maximum are 1, or two quanta.
    for (const char* key : {"cpu.user", "gpu"}) {
        appendString(body, key, 4096);
        appendFloat64(body, 0.5);
        for (std::uint64_t v : {1, 3, 4, 0}) appendVarint(body, v);
    }
    appendString(body, "fan:1", 4096);
    // Three series were announced, so the reader gets as far as this quantum and fails after two
    // complete ones.
    appendFloat64(body, -1);
    Bytes events;
    // No names and no events, which makes a valid but empty section.
    appendVarint(events, 0);
    appendVarint(events, 0);

    const auto alone = Block::decode(assemble({{2, body}}), everySection);
    // Two good series do not make a day when their section fails. In the next case the events
    // section decodes to its end, so a day exists and the series read before the failure appear in
    // it.
    EXPECT_FALSE(alone.day);

    const auto withEvents = Block::decode(assemble({{2, body}, {3, events}}), everySection);
    ASSERT_TRUE(withEvents.day);
    EXPECT_EQ(withEvents.day->values, (std::map<Metric, std::map<std::int64_t, MinuteValue>>{
                                          {Metric::cpuUser(), {{3, {1, 1}}}}, {Metric::gpu(), {{3, {1, 1}}}}}));
}

TEST(HistoryBlockFile, ASectionListedTwiceIsLaidOverTheFirst) {
    HistoryDay first(knownDayStart());
    first.values[Metric::gpu()] = {{1, {0.5, 0.5}}};
    first.values[Metric::cpuUser()] = {{1, {0.25, 0.25}}};
    first.events = {HistoryEvent(knownDayStart().adding(1), Kind::alert)};
    HistoryDay second(knownDayStart());
    // Uses another minute than the first gpu series, so that replacing can be told from merging.
    second.values[Metric::gpu()] = {{2, {0.75, 0.75}}};
    second.events = {HistoryEvent(knownDayStart().adding(2), Kind::slept)};
    // Block::section hands each payload its own name table, so the second copy does not lean on
    // names from the first.
    auto payload = [](const HistoryDay& day, bool events) {
        return Block::section([&](Block::NameTable& names, Bytes& body) {
            if (events)
                Block::encodeEvents(day.events, day.start, names, body);
            else
                Block::encodeMinutes(day, names, body);
        });
    };
    const Bytes file = assemble({{2, payload(first, false)}, {3, payload(first, true)},
                                 {2, payload(second, false)}, {3, payload(second, true)}});
    const auto contents = Block::decode(file, everySection);
    ASSERT_TRUE(contents.day);
    // Values are replaced series by series: gpu keeps minute 2 and loses minute 1, while the CPU
    // series, absent from the second copy, stays. Events are replaced as a whole list, so the
    // alert is gone.
    EXPECT_EQ(contents.day->values, (std::map<Metric, std::map<std::int64_t, MinuteValue>>{
                                        {Metric::cpuUser(), {{1, {0.25, 0.25}}}}, {Metric::gpu(), {{2, {0.75, 0.75}}}}}));
    EXPECT_EQ(contents.day->events, second.events);
}

// ---- Hostile files ----

TEST(HistoryBlockFile, HostileBytesNeverBreakTheReader) {
    // A fixed seed gives the same files on each run, so a failing round can be repeated.
    std::mt19937_64 random(1741305600);
    const Bytes header = {'T', 'V', 'R', 'B', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int round = 0; round < 500; ++round) {
        // Room for the longest file made below, so the buffer never grows.
        Bytes file;
        // 14 + 1 + 7 * 13 + 200 = 306 bytes, for at most seven entries and 199 trailing bytes.
        file.reserve(header.size() + 1 + 7 * 13 + 200);
        file.insert(file.end(), header.begin(), header.end());
        const std::size_t count = random() % 8;
        file.push_back(static_cast<std::uint8_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            // Draws 1 to 6, one more than the five section numbers an encoded day uses.
            file.push_back(static_cast<std::uint8_t>(1 + random() % 6));
            // Sizes that lie: small, huge, or past the end.
            for (int field = 0; field < 3; ++field) appendUInt32(file, static_cast<std::uint32_t>(random() % 3 == 0 ? random() : random() % 64));
        }
        for (std::size_t i = 0, n = random() % 200; i < n; ++i) file.push_back(static_cast<std::uint8_t>(random()));
        // The directory has its full length whatever its numbers say, so decode must drop sections
        // and not throw.
        EXPECT_NO_THROW(Block::decode(file, everySection));
    }

    // Well-formed LZFSE holding garbage, with the right sizes and CRCs.
    for (int round = 0; round < 300; ++round) {
        std::vector<RawSection> sections;
        for (std::uint8_t section = 1; section <= 5; ++section) {
            // About three bytes in four fall between 0 and 4, which often keeps counts and lengths
            // small enough for parsing to get further. A payload may also be empty.
            Bytes payload;
            for (std::size_t i = 0, n = random() % 80; i < n; ++i)
                payload.push_back(static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % 5));
            sections.push_back({section, payload});
        }
        EXPECT_NO_THROW(Block::decode(assemble(sections), everySection));
    }
}

TEST(HistoryBlockFile, EverySingleByteFlipOfTheHandBuiltFileIsSurvived) {
    const Bytes file = readBytes(fixturePath("history/every-section.block"));
    for (std::size_t at = 0; at < file.size(); ++at) {
        Bytes damaged = file;
        // The flipped bit moves with the offset: bit 0 at byte 0, bit 1 at byte 9. At byte 14, the
        // section count, it is bit 6, which adds 64 entries of 13 bytes, 832 in all and more than
        // the 628-byte file holds.
        damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1u << (at % 8)));
        try {
            Block::decode(damaged, everySection);
        } catch (const Block::Failure&) {
            // A refusal is allowed in the first 15 bytes but not required there, since a changed
            // start time still decodes. Exceptions of another type are not caught and fail the
            // test.
            EXPECT_LT(at, Block::headerSize) << "only the header can make the whole file unreadable";
        }
    }
}

} // namespace
} // namespace tavrick
