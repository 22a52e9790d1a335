/*
 * Checks the head file, a 14-byte header followed by appended frames, by writing files, cutting or
 * damaging them and reading them back. A frame is a sync byte, a type, a length, a payload and a
 * CRC. Records refer to names and series by index, so one HistoryHead::Tables object has to pass
 * through the writer calls of a file in the order their bytes are appended. HistoryHead::read
 * rebuilds the day and those tables, and reports where the last good frame ends (validLength) and
 * how many damaged stretches or undecodable records it met (damaged). Payloads are built by hand
 * where the writers would not produce the bytes under test.
 */
#include "ArchiveKnownDay.h"

#include "History/Format/ByteReader.h"
#include "History/Format/Crc32.h"
#include "History/Format/DataAppend.h"
#include "History/Format/HistoryBlockSections.h"
#include "History/Format/HistoryHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tavrick {
namespace {

using namespace tavrick::test;
using Kind = HistoryEvent::Kind;
using HistoryHead::RecordType;

void append(Bytes& file, const Bytes& bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); }

// Joins the parts in the order given, which has to be the field order of the record. Tests can so
// spell out a payload field by field, including values the writers would clamp.
Bytes payloadOf(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) append(out, part);
    return out;
}

Bytes varintBytes(std::uint64_t value) {
    Bytes out;
    appendVarint(out, value);
    return out;
}

// A string is its length followed by its bytes, so "ab" becomes 0x02 'a' 'b'. The 4096 is the
// limit handed to appendString, far above the short texts passed in here.
Bytes stringBytes(std::string_view text) {
    Bytes out;
    appendString(out, text, 4096);
    return out;
}

Bytes doubleBytes(double value) {
    Bytes out;
    appendFloat64(out, value);
    return out;
}

// The offsets at which the frames of a well-formed file end.
std::vector<std::size_t> frameEnds(const Bytes& file) {
    // Follows the chain from the header, as the end of one frame is the start of the next.
    // parseRecord returns nothing both at the end of the bytes and at a bad frame, so the check
    // after the loop is what tells the two apart.
    std::vector<std::size_t> ends;
    std::size_t offset = HistoryHead::headerSize;
    while (auto frame = HistoryHead::parseRecord(file, offset)) {
        offset = frame->end;
        ends.push_back(offset);
    }
    EXPECT_EQ(offset, file.size()) << "the file is not a clean run of frames";
    return ends;
}

// The length must not exceed the file's size, or the end iterator would lie outside the buffer.
Bytes prefix(const Bytes& file, std::size_t length) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)); }

// ---- The hand-built fixture ----

TEST(HistoryHeadFile, HandBuiltFileWithEveryRecordTypeReadsAsLaidOut) {
    const Bytes file = readBytes(fixturePath("history/every-record.head"));
    // The expectations below belong to exactly these 751 bytes. Without the 9 torn bytes at the
    // end, validLength comes to 742.
    ASSERT_EQ(file.size(), 751u);
    const auto read = HistoryHead::read(file);
    ASSERT_TRUE(read);
    const HistoryDay& day = read->day;
    const Date start = knownDayStart();
    EXPECT_EQ(day.start, start);

    // The torn last record (9 bytes of a 14-byte frame) is not counted;
    // a values record with minute 1440 and the frame with a bad CRC are.
    EXPECT_EQ(read->validLength, file.size() - 9);
    EXPECT_EQ(read->damaged, 2);

    // The inner key is the minute counted from the day's start. The gpu series belongs to the
    // tables after the reset and the other two do not, so this also shows that a reset clears the
    // tables but not the values already read.
    const std::map<Metric, std::map<std::int64_t, MinuteValue>> values = {
        {Metric::cpuUser(), {{5, {0.25, 0.5}}}},
        {Metric::networkIn(), {{5, {1200, 5000}}, {6, {10, 20}}}},
        {Metric::gpu(), {{9, {0.4, 0.9}}}},
    };
    EXPECT_EQ(day.values, values);

    ASSERT_EQ(day.culprits.size(), 2u);
    // A MinuteCulprits carries its own date, which has to agree with its map key: minute 5 is 300
    // seconds after the start.
    MinuteCulprits five(start.adding(300));
    five.cpu = {{"Firefox", 0.75}, {"Thunderbird", 0.5}};
    five.memory = {{"Thunderbird", 1e9}};
    EXPECT_EQ(day.culprits.at(5), five);
    MinuteCulprits ten(start.adding(600));
    ten.cpu = {{"Terminal", 1.25}};
    EXPECT_EQ(day.culprits.at(10), ten);

    EXPECT_EQ(day.paths, (std::map<std::string, std::string>{{"Firefox", "/usr/lib/firefox/firefox"}}));

    ASSERT_EQ(day.connections.size(), 1u);
    // An absent port or host reads back as nullopt, not as 0 or an empty string.
    const std::vector<ConnectionFlow> flows = {
        {"Firefox", "203.0.113.7", 443, "example.org", 1500, 300},
        {"Thunderbird", "203.0.113.7", std::nullopt, std::nullopt, 10, 0},
    };
    EXPECT_EQ(day.connections.at(7), flows);

    // 172799.999 seconds is the last millisecond below 48 hours, the end of the range accepted for
    // events.
    const std::vector<HistoryEvent> events = {
        HistoryEvent(start.adding(60.5), Kind::appLaunched, "Firefox", std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, 812),
        HistoryEvent(start.adding(172799.999), Kind::internetBack, std::nullopt, "example.org", 3.5, std::nullopt, 2),
    };
    EXPECT_EQ(day.events, events);

    // The tables start again at the reset; the path after it named nothing.
    HistoryHead::Tables tables;
    tables.names = {{"Terminal", 0}};
    tables.series = {{"gpu", 0}};
    tables.nextName = 1;
    tables.nextSeries = 1;
    EXPECT_EQ(read->tables, tables);
}

// ---- Our writers, byte for byte ----

TEST(HistoryHeadFile, KnownDayIsWrittenByteForByteAsTheGoldenFile) {
    // Comparing with stored bytes catches a format change made in writer and reader together,
    // which a round trip would let through.
    expectGolden(knownDayHead(), "known-day.head");
}

TEST(HistoryHeadFile, KnownDayReadsBackWhole) {
    const HistoryDay day = knownDay();
    const auto read = HistoryHead::read(knownDayHead());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->damaged, 0);
    HistoryDay expected = day;
    // The values writer skips per-core series, as the coreUser(0) entry in a later test shows, so
    // this one is in the day handed to the writer but not in the day read back.
    expected.values.erase(Metric::coreUser(3));
    EXPECT_EQ(read->day.values, expected.values);
    EXPECT_EQ(read->day.culprits, expected.culprits);
    EXPECT_EQ(read->day.paths, expected.paths);
    EXPECT_EQ(read->day.connections, expected.connections);
    // Event times travel in whole milliseconds.
    ASSERT_EQ(read->day.events.size(), expected.events.size());
    for (std::size_t i = 0; i < expected.events.size(); ++i) {
        HistoryEvent event = expected.events[i];
        // The expected date gets the same rounding as the written one: an offset of 1.0004 seconds
        // is 1000.4 ms, becomes 1000 and comes back as 1.0.
        event.date = day.start.adding(std::round(event.date.secondsSince(day.start) * 1000) / 1000);
        EXPECT_EQ(read->day.events[i], event) << i;
    }
}

TEST(HistoryHeadFile, FramesAreLaidOutExactly) {
    // Magic, version, then the day's start as eight little-endian bytes of Unix seconds:
    // 0x67CA3700 is 1741305600, a midnight in UTC.
    EXPECT_EQ(HistoryHead::header(knownDayStart()),
              (Bytes{'T', 'V', 'R', 'H', 1, 0, 0x00, 0x37, 0xCA, 0x67, 0, 0, 0, 0}));
    const Bytes frame = HistoryHead::record(RecordType::name, payloadOf({varintBytes(0), stringBytes("ab")}));
    // The CRC covers the type, the four length bytes and the payload, but not the sync byte in
    // front. With 1 + 1 + 4 bytes before the payload and 4 after it, this 4-byte payload makes a
    // 14-byte frame.
    const Bytes covered = {0x01, 4, 0, 0, 0, 0x00, 0x02, 'a', 'b'};
    Bytes expected = {0xA5};
    append(expected, covered);
    appendUInt32(expected, crc32(covered));
    EXPECT_EQ(frame, expected);
    const auto parsed = HistoryHead::parseRecord(frame, 0);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->type, 1);
    EXPECT_EQ(Bytes(parsed->payload.begin(), parsed->payload.end()), (Bytes{0x00, 0x02, 'a', 'b'}));
    EXPECT_EQ(parsed->end, frame.size());
}

// ---- Torn and damaged files ----

TEST(HistoryHeadFile, CutAtEveryOffsetReadsEveryCompleteRecordBeforeIt) {
    const Bytes file = knownDayHead();
    const auto ends = frameEnds(file);
    // Guards against a known day so small that the cuts below would prove little.
    ASSERT_GT(ends.size(), 10u);
    const auto whole = HistoryHead::read(file);
    ASSERT_TRUE(whole);

    for (std::size_t cut = HistoryHead::headerSize; cut <= file.size(); ++cut) {
        const auto read = HistoryHead::read(prefix(file, cut));
        ASSERT_TRUE(read) << cut;
        // A cut exactly at the end of a frame still includes that frame, hence the <=. The ends
        // ascend, so the last match is the largest, and without a match only the header is valid.
        std::size_t lastEnd = HistoryHead::headerSize;
        for (std::size_t end : ends)
            if (end <= cut) lastEnd = end;
        EXPECT_EQ(read->validLength, lastEnd) << cut;
        // An incomplete last frame shortens validLength but does not count as damage. A caller can
        // tell an unfinished append from a broken record this way.
        EXPECT_EQ(read->damaged, 0) << cut;
    }

    // Within the last record: everything before it, and nothing of it (the
    // last record is the speed test event).
    const std::size_t lastStart = ends[ends.size() - 2];
    const auto before = HistoryHead::read(prefix(file, lastStart));
    ASSERT_TRUE(before);
    // One event fewer confirms that the last frame is an event. The comparisons below rely on it:
    // values, culprits, connections and paths must equal those of the whole file, events and
    // tables those of the file without its last frame.
    ASSERT_EQ(before->day.events.size() + 1, whole->day.events.size());
    for (std::size_t cut = lastStart; cut < file.size(); ++cut) {
        const auto read = HistoryHead::read(prefix(file, cut));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->validLength, lastStart) << cut;
        EXPECT_EQ(read->day.values, whole->day.values) << cut;
        EXPECT_EQ(read->day.culprits, whole->day.culprits) << cut;
        EXPECT_EQ(read->day.connections, whole->day.connections) << cut;
        EXPECT_EQ(read->day.paths, whole->day.paths) << cut;
        EXPECT_EQ(read->day.events, before->day.events) << cut;
        EXPECT_EQ(read->tables, before->tables) << cut;
    }
}

TEST(HistoryHeadFile, HeaderDecidesWhetherItIsAHeadFile) {
    const Bytes header = HistoryHead::header(knownDayStart());
    const auto empty = HistoryHead::read(header);
    ASSERT_TRUE(empty);
    // validLength includes the header, so it is 14 and not 0 for a file without frames.
    EXPECT_EQ(empty->validLength, 14u);
    EXPECT_EQ(empty->damaged, 0);
    EXPECT_TRUE(empty->day.isEmpty());
    EXPECT_EQ(empty->day.start, knownDayStart());
    EXPECT_EQ(empty->tables, HistoryHead::Tables{});

    // A header one byte short, a version of 0 or a different magic gives no result at all, which
    // is distinct from the empty day returned above.
    EXPECT_FALSE(HistoryHead::read(prefix(header, 13)));
    EXPECT_FALSE(HistoryHead::read(Bytes{}));
    Bytes version0 = header;
    version0[4] = 0;
    EXPECT_FALSE(HistoryHead::read(version0));
    Bytes wrongMagic = header;
    wrongMagic[3] = 'B';
    EXPECT_FALSE(HistoryHead::read(wrongMagic));

    // A later version is read with this layout.
    Bytes version2 = knownDayHead();
    version2[4] = 2;
    const auto read2 = HistoryHead::read(version2);
    ASSERT_TRUE(read2);
    EXPECT_EQ(read2->day.values, HistoryHead::read(knownDayHead())->day.values);

    // A day before 1970 survives the signed field.
    const auto early = HistoryHead::read(HistoryHead::header(Date::fromUnix(-86400)));
    // -86400 is one day before the Unix epoch. Read as an unsigned number it would turn into a
    // time far in the future.
    ASSERT_TRUE(early);
    EXPECT_EQ(early->day.start.unixSeconds(), -86400);
}

// Alerts at 0, 10 and 20 seconds. They carry no subject, so no name frames are written and the
// file has exactly three frames, one for each event.
Bytes threeEvents() {
    Bytes file = HistoryHead::header(knownDayStart());
    HistoryHead::Tables tables;
    for (int i = 0; i < 3; ++i)
        append(file, HistoryHead::eventRecord(HistoryEvent(knownDayStart().adding(10.0 * i), Kind::alert),
                                              knownDayStart(), tables));
    return file;
}

TEST(HistoryHeadFile, AFlippedByteCostsOnlyItsRecord) {
    const Bytes file = threeEvents();
    const auto ends = frameEnds(file);
    ASSERT_EQ(ends.size(), 3u);
    // The flip visits each part of the middle frame: sync byte, type, length, payload and CRC. A
    // changed length must not decide where reading resumes. The reader has to search on from the
    // damage and find the third frame at its true start.
    for (std::size_t at = ends[0]; at < ends[1]; ++at) {
        Bytes damaged = file;
        damaged[at] ^= 0x10;
        const auto read = HistoryHead::read(damaged);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->damaged, 1) << at;
        // A good frame follows the damage, so validLength still reaches the end of the file.
        EXPECT_EQ(read->validLength, file.size()) << at;
        ASSERT_EQ(read->day.events.size(), 2u) << at;
        EXPECT_EQ(read->day.events[0].date, knownDayStart());
        EXPECT_EQ(read->day.events[1].date, knownDayStart().adding(20));
    }
}

TEST(HistoryHeadFile, FrameLengthLimitHoldsEvenWithAValidCrc) {
    // 1048576 is the largest payload accepted. One byte more makes the frame unacceptable despite
    // its correct CRC, and since no valid frame follows, the file counts as ending after its
    // 14-byte header, with no damage.
    for (std::uint32_t length : {1048576u, 1048577u}) {
        Bytes frame = {0xA5, static_cast<std::uint8_t>(RecordType::reset)};
        appendUInt32(frame, length);
        frame.resize(frame.size() + length, 0);
        // The CRC begins at the type byte, so the sync byte is left out with subspan(1).
        appendUInt32(frame, crc32(std::span<const std::uint8_t>(frame).subspan(1)));
        Bytes file = HistoryHead::header(knownDayStart());
        append(file, frame);
        const auto read = HistoryHead::read(file);
        ASSERT_TRUE(read);
        // The reset payload is not empty, which its decoding ignores.
        EXPECT_EQ(read->validLength, length == 1048576u ? file.size() : 14u) << length;
        EXPECT_EQ(read->damaged, 0) << length;
    }
}

TEST(HistoryHeadFile, RecordsThatBreakALimitAreDroppedAndCounted) {
    struct Case {
        const char* what;
        RecordType type;
        Bytes payload;
    };
    // Most limits are tried one step past the last good value: minutes end at 1439, counts at
    // 4096, indices at 16777216. In the event payloads the bytes 0x81 0x80 0x80 0x08 are a varint
    // of 1 + 8 * 2097152 = 16777217. Ten varint bytes carry up to 70 bits, enough for a 64-bit
    // number, so an eleventh is refused.
    const std::vector<Case> cases = {
        {"values minute 1440", RecordType::values, payloadOf({varintBytes(1440), varintBytes(0)})},
        {"values count 4097", RecordType::values, payloadOf({varintBytes(1), varintBytes(4097)})},
        {"values cut short", RecordType::values, payloadOf({varintBytes(1), varintBytes(1), varintBytes(0)})},
        {"name index 16777217", RecordType::name, payloadOf({varintBytes(16777217), stringBytes("x")})},
        {"series index 16777217", RecordType::series,
         payloadOf({varintBytes(16777217), stringBytes("gpu"), doubleBytes(0.001)})},
        {"series without quantum", RecordType::series, payloadOf({varintBytes(0), stringBytes("gpu")})},
        {"culprits minute 1440", RecordType::culprits, payloadOf({varintBytes(1440), Bytes(5, 0)})},
        {"connections minute 1440", RecordType::connections, payloadOf({varintBytes(1440), varintBytes(0)})},
        {"connections count 4097", RecordType::connections, payloadOf({varintBytes(0), varintBytes(4097)})},
        {"port code 65537", RecordType::connections,
         payloadOf({varintBytes(0), varintBytes(1), varintBytes(0), varintBytes(0), varintBytes(65537),
                    varintBytes(0), varintBytes(0), varintBytes(0)})},
        {"event count 16777217", RecordType::event, Bytes{1, 0, 16, 0x81, 0x80, 0x80, 0x08}},
        {"event pid 16777217", RecordType::event, Bytes{1, 0, 32, 0x81, 0x80, 0x80, 0x08}},
        {"path name too long", RecordType::path, payloadOf({varintBytes(0), varintBytes(4097)})},
        {"eleven-byte varint", RecordType::values,
         Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const auto& c : cases) {
        Bytes file = HistoryHead::header(knownDayStart());
        append(file, HistoryHead::record(c.type, c.payload));
        HistoryHead::Tables tables;
        // The bad record has a valid CRC, so it is its decoding that fails. The good event behind
        // it shows that reading goes on with the next frame.
        append(file, HistoryHead::eventRecord(HistoryEvent(knownDayStart(), Kind::alert), knownDayStart(), tables));
        const auto read = HistoryHead::read(file);
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(read->damaged, 1) << c.what;
        EXPECT_EQ(read->validLength, file.size()) << c.what;
        // A record that fails partway must leave nothing behind. The one cut short, for example,
        // announces one entry and ends right after its series index.
        EXPECT_TRUE(read->day.values.empty()) << c.what;
        EXPECT_EQ(read->day.events.size(), 1u) << c.what;
    }
}

TEST(HistoryHeadFile, EntriesOutsideTheirRangeAreDroppedWithoutCounting) {
    Bytes file = HistoryHead::header(knownDayStart());
    append(file, HistoryHead::record(RecordType::name, payloadOf({varintBytes(16777216), stringBytes("top")})));
    // The byte 1 after the time is a flag saying that a subject index follows.
    auto event = [&](std::uint8_t kind, std::uint64_t ms) {
        append(file, HistoryHead::record(RecordType::event, payloadOf({Bytes{kind}, varintBytes(ms), Bytes{1},
                                                                       varintBytes(16777216)})));
    };
    event(1, 172800000); // 48 hours: dropped
    event(1, 172799999); // kept, subject from the highest allowed index
    event(0, 5);         // no kind 0
    event(19, 5);        // nor 19
    event(18, 5);        // kept
    const auto read = HistoryHead::read(file);
    ASSERT_TRUE(read);
    // These payloads decode in full and just hold a kind or time out of range. The event is
    // skipped and damaged stays 0, unlike the broken limits of the test before.
    EXPECT_EQ(read->damaged, 0);
    ASSERT_EQ(read->day.events.size(), 2u);
    // Events come back sorted by date: kind 18 at 5 ms was appended last and is first here.
    EXPECT_EQ(read->day.events[0].kind, Kind::tavrickQuit);
    EXPECT_EQ(read->day.events[1].date, knownDayStart().adding(172799.999));
    EXPECT_EQ(read->day.events[1].subject, "top");
    // nextName is one more than the highest index defined, not the number of names.
    EXPECT_EQ(read->tables.nextName, 16777217);
}

TEST(HistoryHeadFile, ALaterNameRecordForAnIndexWinsForTheRecordsAfterIt) {
    Bytes file = HistoryHead::header(knownDayStart());
    auto name = [&](std::uint64_t index, std::string_view text) {
        append(file, HistoryHead::record(RecordType::name, payloadOf({varintBytes(index), stringBytes(text)})));
    };
    auto alert = [&](double seconds) {
        append(file, HistoryHead::record(RecordType::event,
                                         payloadOf({Bytes{7}, varintBytes(static_cast<std::uint64_t>(seconds * 1000)),
                                                    Bytes{1}, varintBytes(0)})));
    };
    // Both alerts refer to index 0. Each is resolved with the name in force when it is read, so
    // redefining the index leaves the earlier event alone.
    name(0, "first");
    alert(1);
    name(0, "second");
    alert(2);
    const auto read = HistoryHead::read(file);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->day.events.size(), 2u);
    EXPECT_EQ(read->day.events[0].subject, "first");
    EXPECT_EQ(read->day.events[1].subject, "second");
    // A writer going on from these tables must not reuse index 0 for "first".
    EXPECT_EQ(read->tables.names, (std::unordered_map<std::string, std::int64_t>{{"second", 0}}));

    HistoryHead::Tables tables = read->tables;
    // The tables no longer hold "first", so the writer has to give it a new index and put a name
    // record before the event. Under index 0 the event would read as "second".
    append(file, HistoryHead::eventRecord(HistoryEvent(knownDayStart().adding(3), Kind::alert, "first"),
                                          knownDayStart(), tables));
    const auto again = HistoryHead::read(file);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->day.events.size(), 3u);
    EXPECT_EQ(again->day.events[2].subject, "first");
}

TEST(HistoryHeadFile, AfterAResetOldIndicesNoLongerResolve) {
    const Date start = knownDayStart();
    Bytes file = HistoryHead::header(start);
    HistoryHead::Tables tables;
    // On the way, these two calls define name 0 and series 0, the indices used again after the
    // reset.
    append(file, HistoryHead::eventRecord(HistoryEvent(start, Kind::alert, "before"), start, tables));
    append(file, HistoryHead::valuesRecord({{Metric::gpu(), {0.5, 0.5}}}, 1, tables));
    append(file, HistoryHead::record(RecordType::reset, Bytes{}));
    // Index 0 as subject and as series, not defined again.
    append(file, HistoryHead::record(RecordType::event, payloadOf({Bytes{7}, varintBytes(2000), Bytes{1}, varintBytes(0)})));
    // An unknown subject index costs the event its subject but not its place in the day. An
    // unknown series index drops the entry, because a value without a series cannot be filed
    // anywhere.
    append(file, HistoryHead::record(RecordType::values, payloadOf({varintBytes(2), varintBytes(1), varintBytes(0),
                                                                    doubleBytes(1), doubleBytes(1)})));
    const auto read = HistoryHead::read(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->damaged, 0);
    ASSERT_EQ(read->day.events.size(), 2u);
    EXPECT_EQ(read->day.events[0].subject, "before");
    EXPECT_EQ(read->day.events[1].subject, std::nullopt);
    EXPECT_EQ(read->day.values, (std::map<Metric, std::map<std::int64_t, MinuteValue>>{{Metric::gpu(), {{1, {0.5, 0.5}}}}}));
    EXPECT_EQ(read->tables, HistoryHead::Tables{});

    // Appending goes on from the fresh tables and defines names again.
    HistoryHead::Tables fresh = read->tables;
    append(file, HistoryHead::eventRecord(HistoryEvent(start.adding(3), Kind::alert, "after"), start, fresh));
    const auto again = HistoryHead::read(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->day.events.back().subject, "after");
    // Numbering began at 0 again after the reset, so the one new name leaves nextName at 1.
    EXPECT_EQ(again->tables.nextName, 1);
}

// ---- Writers ----

TEST(HistoryHeadFile, ValuesRecordSortsByKeyAndDefinesSeriesFirst) {
    HistoryHead::Tables tables;
    // cpu.user is passed second yet gets index 0, because series are handled in the order of their
    // keys. coreUser(0) produces neither a series record nor an entry.
    const Bytes bytes = HistoryHead::valuesRecord(
        {{Metric::networkIn(), {1, 2}}, {Metric::cpuUser(), {0.5, 0.75}}, {Metric::coreUser(0), {1, 1}}}, 3, tables);
    // series "cpu.user", series "net.in", then the values record.
    std::vector<std::uint8_t> types;
    std::size_t offset = 0;
    // The spans point into bytes, which must stay alive and unchanged while they are used.
    std::vector<std::span<const std::uint8_t>> payloads;
    while (auto frame = HistoryHead::parseRecord(bytes, offset)) {
        types.push_back(frame->type);
        payloads.push_back(frame->payload);
        offset = frame->end;
    }
    EXPECT_EQ(offset, bytes.size());
    EXPECT_EQ(types, (std::vector<std::uint8_t>{2, 2, 3}));
    EXPECT_EQ(Bytes(payloads[0].begin(), payloads[0].end()),
              payloadOf({varintBytes(0), stringBytes("cpu.user"), doubleBytes(0.001)}));
    EXPECT_EQ(Bytes(payloads[1].begin(), payloads[1].end()),
              payloadOf({varintBytes(1), stringBytes("net.in"), doubleBytes(100)}));
    // Minute 3, a count of 2, then a series index and two doubles for each entry. The count leaves
    // out the skipped per-core value.
    EXPECT_EQ(Bytes(payloads[2].begin(), payloads[2].end()),
              payloadOf({varintBytes(3), varintBytes(2), varintBytes(0), doubleBytes(0.5), doubleBytes(0.75),
                         varintBytes(1), doubleBytes(1), doubleBytes(2)}));
    EXPECT_EQ(tables.nextSeries, 2);

    // The same keys again: no more series records.
    const Bytes again = HistoryHead::valuesRecord({{Metric::cpuUser(), {0.1, 0.2}}}, -5, tables);
    // tables already holds cpu.user from the first call, so the output is a single values frame.
    const auto frame = HistoryHead::parseRecord(again, 0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, 3);
    EXPECT_EQ(frame->end, again.size());
    EXPECT_EQ(frame->payload[0], 0); // a negative minute is written as 0
}

TEST(HistoryHeadFile, AMinuteWithMoreSeriesThanARecordHoldsIsSpreadOverRecords) {
    std::map<Metric, MinuteValue> values;
    // 5000 series are more than the 4096 entries one values record may hold, so minute 7 takes at
    // least two. The reader has to merge them: replacing the minute's values with each record
    // would lose the earlier batch.
    for (int i = 0; i < 5000; ++i) values[Metric::volumeTotal("/mnt/" + std::to_string(i))] = {1048576.0 * i, 0};
    HistoryHead::Tables tables;
    Bytes file = HistoryHead::header(knownDayStart());
    append(file, HistoryHead::valuesRecord(values, 7, tables));
    const auto read = HistoryHead::read(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->damaged, 0);
    ASSERT_EQ(read->day.values.size(), 5000u);
    for (const auto& [metric, value] : values) EXPECT_EQ(read->day.values.at(metric).at(7), value);
}

TEST(HistoryHeadFile, CulpritsWriteAtMost255PerKindButEveryNewPath) {
    MinuteCulprits culprits(knownDayStart());
    std::map<std::string, std::string> paths;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "app" + std::to_string(i);
        // The values fall from 300, so the 255 entries kept are app0 to app254 and the last 45 are
        // cut.
        culprits.cpu.push_back({name, 300.0 - i});
        paths[name] = "/opt/" + name;
    }
    HistoryHead::Tables tables;
    Bytes file = HistoryHead::header(knownDayStart());
    append(file, HistoryHead::culpritsRecord(culprits, 0, paths, tables));
    const auto read = HistoryHead::read(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->day.culprits.at(0).cpu.size(), 255u);
    EXPECT_EQ(read->day.culprits.at(0).cpu.back().name, "app254");
    EXPECT_EQ(read->day.paths, paths);
    // pathsWritten remembers which paths the file already has. It holds all 300, including those
    // of the 45 culprits that were cut.
    EXPECT_EQ(tables.pathsWritten.size(), 300u);

    // The same minute again writes no path; a changed path is written again.
    const Bytes again = HistoryHead::culpritsRecord(culprits, 1, paths, tables);
    std::size_t offset = 0, frames = 0;
    while (auto frame = HistoryHead::parseRecord(again, offset)) {
        EXPECT_EQ(frame->type, static_cast<std::uint8_t>(RecordType::culprits));
        offset = frame->end;
        ++frames;
    }
    // Names and paths are both known to the tables by now, so nothing but the culprits frame is
    // left to write.
    EXPECT_EQ(frames, 1u);
    paths["app3"] = "/usr/local/bin/app3";
    append(file, HistoryHead::culpritsRecord(culprits, 2, paths, tables));
    // A later path record for the same name replaces the earlier one when the file is read.
    EXPECT_EQ(HistoryHead::read(file)->day.paths.at("app3"), "/usr/local/bin/app3");
}

TEST(HistoryHeadFile, EventAndFlowWritersClampWhatReadersWouldRefuse) {
    const Date start = knownDayStart();
    HistoryHead::Tables tables;
    Bytes file = HistoryHead::header(start);
    // A count past the readers' limit would cost the whole record.
    append(file, HistoryHead::eventRecord(HistoryEvent(start.adding(1.0004), Kind::alert, std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt, 20000000, -4),
                                          start, tables));
    append(file, HistoryHead::eventRecord(HistoryEvent(start.adding(-30), Kind::slept), start, tables));
    append(file, HistoryHead::eventRecord(HistoryEvent(start.adding(2.0625), Kind::darkWake), start, tables));
    append(file, HistoryHead::flowsRecord({{"a", "b", 0, std::nullopt, 2.5, -7}, {"a", "b", 65535, "h", NAN, 1e30}},
                                          3, tables));
    const auto read = HistoryHead::read(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->damaged, 0);
    ASSERT_EQ(read->day.events.size(), 3u);
    // This event was appended second, but its time was raised to the start of the day, which sorts
    // it first.
    EXPECT_EQ(read->day.events[0].kind, Kind::slept);
    EXPECT_EQ(read->day.events[0].date, start); // before the day: 0 ms
    // An offset of 1000.4 ms rounds down to 1000.
    EXPECT_EQ(read->day.events[1].date, start.adding(1.0));
    // 20000000 is lowered to 16777216, the highest count the reader accepts, and the negative pid
    // is raised to 0.
    EXPECT_EQ(read->day.events[1].count, 16777216);
    EXPECT_EQ(read->day.events[1].pid, 0);
    EXPECT_EQ(read->day.events[2].date, start.adding(2.063)); // halves away from zero
    // Flow sizes travel as whole unsigned numbers: 2.5 becomes 3, -7 and NaN become 0, and 1e30 is
    // held at the largest 64-bit value. Converting a double outside the range straight to an
    // integer would be undefined in C++, so the clamp has to come first.
    const std::vector<ConnectionFlow> flows = {
        {"a", "b", 0, std::nullopt, 3, 0},
        {"a", "b", 65535, "h", 0, 18446744073709551615.0},
    };
    EXPECT_EQ(read->day.connections.at(3), flows);

    std::vector<ConnectionFlow> many(5000, ConnectionFlow{"a", "b", 1, std::nullopt, 1, 1});
    append(file, HistoryHead::flowsRecord(many, 4, tables));
    const auto more = HistoryHead::read(file);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->damaged, 0);
    // Unlike values, the flows of one minute are not spread over several records: 904 of the 5000
    // are dropped.
    EXPECT_EQ(more->day.connections.at(4).size(), 4096u);
}

TEST(HistoryHeadFile, LongNamesAreCutAndStillResolve) {
    const std::string longName(3000, 'n');
    HistoryHead::Tables tables;
    Bytes file = HistoryHead::header(knownDayStart());
    append(file, HistoryHead::eventRecord(HistoryEvent(knownDayStart(), Kind::alert, longName), knownDayStart(), tables));
    const auto read = HistoryHead::read(file);
    ASSERT_TRUE(read);
    // The subject is cut to 1024 bytes. The event refers to it by index, so the shortened text is
    // still found.
    EXPECT_EQ(read->day.events.at(0).subject, std::string(1024, 'n'));
}

// ---- Hostile files ----

TEST(HistoryHeadFile, HostileBytesNeverBreakTheReader) {
    // The fixed seed gives the same files on each run, so a failure can be repeated.
    std::mt19937_64 random(20250307);
    const Bytes header = HistoryHead::header(knownDayStart());
    for (int round = 0; round < 1000; ++round) {
        Bytes file = header;
        const std::size_t size = random() % 400;
        for (std::size_t i = 0; i < size; ++i) {
            // Plenty of sync bytes and small numbers, so frames get tried.
            const auto r = random();
            // One byte in four is a sync byte. Of the rest about one in seven is an arbitrary
            // byte, and the others are below 12, which makes them pass for types and short
            // lengths.
            file.push_back(r % 4 == 0 ? 0xA5 : static_cast<std::uint8_t>(r % 7 == 0 ? r >> 8 : r % 12));
        }
        const auto read = HistoryHead::read(file);
        // An intact header is enough to get a result, whatever bytes follow it.
        ASSERT_TRUE(read);
        EXPECT_LE(read->validLength, file.size());
    }

    // Frames whose lengths lie: huge, just past the end, and with a valid
    // CRC over garbage payloads of every type.
    for (std::uint32_t length : {0xFFFFFFFFu, 1048576u, 100u}) {
        Bytes file = header;
        file.push_back(0xA5);
        file.push_back(3);
        appendUInt32(file, length);
        file.resize(file.size() + 40, 0x80);
        EXPECT_EQ(HistoryHead::read(file)->validLength, 14u);
    }
    // Types 0 to 11 take in both known and unknown ones. The CRC is right, so each counts as a
    // valid frame and validLength reaches the end even if its payload cannot be decoded. damaged
    // is not checked, as it depends on the random bytes.
    for (std::uint8_t type = 0; type < 12; ++type) {
        for (int round = 0; round < 50; ++round) {
            Bytes payload;
            for (std::size_t i = 0, n = random() % 60; i < n; ++i) payload.push_back(static_cast<std::uint8_t>(random()));
            Bytes file = header;
            append(file, HistoryHead::record(static_cast<RecordType>(type), payload));
            const auto read = HistoryHead::read(file);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->validLength, file.size());
        }
    }

}

// A file of sync bytes each claiming a payload of up to a megabyte: checking
// every claim by a fresh CRC over its payload costs the file's size times a
// megabyte (minutes at 4 MiB). Reading must cost about one pass, so these
// finish at once; a slow reader shows as a timeout.
Bytes hostileClaims(std::size_t size, bool varyLengths) {
    Bytes file = HistoryHead::header(knownDayStart());
    std::uint32_t length = HistoryHead::maxPayload;
    // A claim takes 6 bytes, so a file of 4 MiB holds about 700000 of them.
    while (file.size() < size) {
        file.push_back(HistoryHead::syncByte);
        file.push_back(static_cast<std::uint8_t>(RecordType::values));
        appendUInt32(file, length);
        // The lengths range up to 65520 below the maximum, so a CRC shortcut that works for one
        // fixed length would not be enough.
        if (varyLengths) length = HistoryHead::maxPayload - static_cast<std::uint32_t>(file.size() % 65521);
    }
    return file;
}

TEST(HistoryHeadFile, ResynchronisingOverClaimsOfHugePayloadsCostsOnePass) {
    struct Case {
        const char* name;
        bool varyLengths;
        bool validFrameAtTheEnd;
    };
    const Case cases[] = {
        {"one claimed length", false, false},
        {"a different length at every sync byte", true, false},
        {"a valid frame after the claims", false, true},
        {"a valid frame after varied claims", true, true},
    };
    HistoryHead::Tables tables;
    // The event has no subject, so the tail is a single frame and its start can be computed from
    // its size.
    const Bytes tail =
        HistoryHead::eventRecord(HistoryEvent(knownDayStart().adding(60), Kind::slept), knownDayStart(), tables);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = hostileClaims(std::size_t{4} << 20, c.varyLengths);
        // A frame that starts right after the header, so the claims are a
        // damaged stretch in the middle of the file.
        Bytes head = HistoryHead::header(knownDayStart());
        append(head, HistoryHead::record(RecordType::reset, {}));
        // Copies in the reset frame alone, skipping the header that head starts with.
        file.insert(file.begin() + HistoryHead::headerSize, head.begin() + HistoryHead::headerSize, head.end());
        if (c.validFrameAtTheEnd) append(file, tail);

        const auto read = HistoryHead::read(file);
        ASSERT_TRUE(read);
        if (c.validFrameAtTheEnd) {
            EXPECT_EQ(read->validLength, file.size());
            // The whole run of claims counts as one damaged stretch, not as one for each sync
            // byte.
            EXPECT_EQ(read->damaged, 1);
            ASSERT_EQ(read->day.events.size(), 1u);
            EXPECT_EQ(read->day.events[0].kind, Kind::slept);
        } else {
            // Without a valid frame behind them the claims are treated like a torn tail: the
            // header and the empty reset frame, 14 + 10 = 24 bytes, are valid and nothing counts
            // as damaged.
            EXPECT_EQ(read->validLength, HistoryHead::headerSize + HistoryHead::frameOverhead);
            EXPECT_EQ(read->damaged, 0);
            EXPECT_TRUE(read->day.events.empty());
        }
        // The search starts right after the reset frame, at the first claim. Starting at the
        // header would return the reset frame itself.
        const auto next = HistoryHead::nextRecord(file, HistoryHead::headerSize + HistoryHead::frameOverhead);
        if (c.validFrameAtTheEnd)
            EXPECT_EQ(next, file.size() - tail.size());
        else
            EXPECT_FALSE(next);
    }
}

TEST(HistoryHeadFile, ResynchronisingFindsTheFirstValidFrameOfAnyLength) {
    // Valid frames of every size class hidden behind damage, including ones
    // whose check runs over a long payload, must be found exactly where they
    // start: never a later one, never a false one.
    std::mt19937_64 random(7);
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{65}, std::size_t{4000},
                               std::size_t{300000}, std::size_t{HistoryHead::maxPayload}}) {
        SCOPED_TRACE(length);
        Bytes payload(length);
        for (auto& byte : payload) byte = static_cast<std::uint8_t>(random());
        // A type no reader knows: skipped without counting, whatever it holds.
        const Bytes frame = HistoryHead::record(static_cast<RecordType>(9), payload);
        Bytes file = HistoryHead::header(knownDayStart());
        // At least two in three of these bytes are sync bytes, so the search meets many false
        // starts before the real frame. The random payloads contain further ones.
        for (int i = 0; i < 300; ++i) file.push_back(i % 3 ? HistoryHead::syncByte : static_cast<std::uint8_t>(i));
        const std::size_t start = file.size();
        append(file, frame);
        // The second copy is what the search has to land on once the first is broken below.
        append(file, frame);
        EXPECT_EQ(HistoryHead::nextRecord(file, HistoryHead::headerSize), start);
        const auto read = HistoryHead::read(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->validLength, file.size());
        // The 300 filler bytes are one damaged stretch, and the two frames add nothing to the
        // count.
        EXPECT_EQ(read->damaged, 1);
        // One byte of the frame's payload flipped: only the second frame is valid.
        if (length > 0) {
            Bytes broken = file;
            // The 6 skips the sync byte, type and length, so the flip lands inside the payload:
            // with a length of 1 it hits the single byte at start + 6.
            broken[start + 6 + length / 2] ^= 0x10;
            EXPECT_EQ(HistoryHead::nextRecord(broken, HistoryHead::headerSize), start + frame.size());
        }
    }
}

TEST(HistoryHeadFile, EverySingleByteFlipCostsAtMostTheRecordsAround) {
    const Bytes known = readBytes(fixturePath("history/every-record.head"));
    // An empty file would let the loop below pass without checking anything.
    ASSERT_FALSE(known.empty());
    // Starts after the header, since a flip in its magic or version could make read refuse the
    // file.
    for (std::size_t at = 14; at < known.size(); ++at) {
        Bytes damaged = known;
        // Flips one bit of each byte, moving through the eight bit positions as the offset grows.
        damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1u << (at % 8)));
        const auto read = HistoryHead::read(damaged);
        ASSERT_TRUE(read);
        // The file holds two damaged records of its own.
        EXPECT_LE(read->damaged, 3) << at;
    }
}

} // namespace
} // namespace tavrick
