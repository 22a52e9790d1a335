#include "History/HistoryArchive.h"
#include "Support/Json.h"
#include "History/Format/HistoryBlock.h"
#include "History/Format/HistoryHead.h"
#include "TestSupport.h"

#include "SyntheticHistory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace tavrick {
namespace {

namespace fs = std::filesystem;
using Kind = HistoryEvent::Kind;

using test::utc;

const Date today = utc(2025, 3, 7);
const Date yesterday = utc(2025, 3, 6);
const Date noon = utc(2025, 3, 7, 12);

Date minute(Date day, int hour, int minute) {
    return day.adding(hour * 3600.0 + minute * 60.0);
}
std::int64_t unix(Date date) {
    return static_cast<std::int64_t>(date.unixSeconds());
}

// Records one synthetic minute: values, culprits, an event and flows.
void recordMinute(HistoryArchive& archive, Date at) {
    const auto seconds = unix(at);
    EXPECT_TRUE(archive.record(synthetic::values(seconds), at));
    EXPECT_TRUE(archive.record(synthetic::culprits(seconds), synthetic::paths()));
    EXPECT_TRUE(archive.record(synthetic::event(seconds)));
    EXPECT_TRUE(archive.record(synthetic::flows(seconds), at));
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes bytesOf(const fs::path& path) {
    const std::string text = test::readFile(path);
    return Bytes(text.begin(), text.end());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// The frame types of a head file in order.
std::vector<int> frameTypes(const Bytes& file) {
    std::vector<int> types;
    std::size_t offset = HistoryHead::headerSize;
    while (auto frame = HistoryHead::parseRecord(file, offset)) {
        types.push_back(frame->type);
        offset = frame->end;
    }
    return types;
}

// Every minute's values equal the synthetic ones, at the block's steps.
void expectSyntheticMinutes(const HistoryDay& day, const std::vector<Date>& expected) {
    const auto minutes = synthetic::minutesOf(day);
    std::vector<Date> found;
    for (const auto& [seconds, values] : minutes) {
        found.push_back(Date::fromUnix(static_cast<double>(seconds)));
        EXPECT_EQ(synthetic::checksum(values), synthetic::checksum(synthetic::values(seconds))) << seconds;
    }
    EXPECT_EQ(found, expected);
}

class HistoryArchiveTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path folder = dir.path() / "data" / "Tavrick" / "History";
    fs::path file(Date day, const std::string& suffix) const {
        return folder / (HistoryArchive::dayText(day) + suffix);
    }
};

TEST(HistoryArchiveNames, DayTextAndBack) {
    EXPECT_EQ(HistoryArchive::dayText(today), "2025-03-07");
    EXPECT_EQ(HistoryArchive::dayText(Date::fromUnix(-86400)), "1969-12-31");
    EXPECT_EQ(HistoryArchive::parseDayText("2025-03-07"), today);
    EXPECT_EQ(HistoryArchive::parseDayText("2024-02-29"), utc(2024, 2, 29));
    for (const char* bad :
         {"2025-3-07", "2025-02-29", "2025-13-01", "2025-00-10", "20250307", "2025-03-07x", "0000-01-01", "+025-03-07"})
        EXPECT_FALSE(HistoryArchive::parseDayText(bad)) << bad;
}

TEST_F(HistoryArchiveTest, EmptyRecordsTouchNothing) {
    HistoryArchive archive(folder);
    EXPECT_FALSE(archive.record(std::map<Metric, MinuteValue>{}, noon));
    EXPECT_FALSE(archive.record(std::vector<ConnectionFlow>{}, noon));
    EXPECT_TRUE(archive.flush());
    EXPECT_FALSE(fs::exists(dir.path() / "data"));
    EXPECT_EQ(archive.bytesUsed(), 0);
    EXPECT_TRUE(archive.dayStarts().empty());
}

TEST_F(HistoryArchiveTest, FirstRecordMakesAPrivateFolderAndHead) {
    HistoryArchive archive(folder);
    recordMinute(archive, minute(today, 10, 0));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(dir.path() / "data"), 0700u);
    EXPECT_EQ(modeOf(file(today, ".head")), 0600u);
    // Nothing reaches the file before a flush.
    EXPECT_EQ(fs::file_size(file(today, ".head")), 0u);
    EXPECT_TRUE(archive.flush());
    const Bytes bytes = bytesOf(file(today, ".head"));
    const auto read = HistoryHead::read(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->day.start, today);
    EXPECT_EQ(read->validLength, bytes.size());
    EXPECT_EQ(read->damaged, 0);
    expectSyntheticMinutes(read->day, {minute(today, 10, 0)});
    EXPECT_EQ(read->day.events.size(), 1u);
    EXPECT_EQ(read->day.paths.at("Compiler"), "/usr/bin/cc");
    EXPECT_EQ(archive.dayStarts(), (std::vector<Date>{today}));
}

TEST_F(HistoryArchiveTest, AnEmptyHeadStartsWithItsHeader) {
    fs::create_directories(folder);
    writeBytes(file(today, ".head"), {});
    HistoryArchive archive(folder);
    recordMinute(archive, minute(today, 1, 0));
    ASSERT_TRUE(archive.flush());
    const auto read = HistoryHead::read(bytesOf(file(today, ".head")));
    ASSERT_TRUE(read);
    expectSyntheticMinutes(read->day, {minute(today, 1, 0)});
}

TEST_F(HistoryArchiveTest, ALateRecordRotatesTheHead) {
    HistoryArchive archive(folder);
    recordMinute(archive, minute(today, 0, 1));
    // A record of yesterday flushes and closes today's head first.
    recordMinute(archive, minute(yesterday, 23, 59));
    EXPECT_GT(fs::file_size(file(today, ".head")), HistoryHead::headerSize);
    EXPECT_EQ(fs::file_size(file(yesterday, ".head")), 0u);
    // Back to today: its tables are read back, so nothing is defined twice.
    recordMinute(archive, minute(today, 0, 2));
    ASSERT_TRUE(archive.flush());
    const Bytes bytes = bytesOf(file(today, ".head"));
    const auto read = HistoryHead::read(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->damaged, 0);
    expectSyntheticMinutes(read->day, {minute(today, 0, 1), minute(today, 0, 2)});
    const auto types = frameTypes(bytes);
    EXPECT_EQ(std::count(types.begin(), types.end(), int(HistoryHead::RecordType::series)), 6);
    EXPECT_EQ(std::count(types.begin(), types.end(), int(HistoryHead::RecordType::reset)), 0);
    const auto yesterdayRead = HistoryHead::read(bytesOf(file(yesterday, ".head")));
    ASSERT_TRUE(yesterdayRead);
    EXPECT_EQ(yesterdayRead->day.start, yesterday);
    expectSyntheticMinutes(yesterdayRead->day, {minute(yesterday, 23, 59)});
    EXPECT_EQ(archive.dayStarts(), (std::vector<Date>{yesterday, today}));
}

// After the wall clock is set back, minutes already kept come round again
// with other numbers: the first of each stays, whether it was kept earlier in
// this run or by an earlier run, and nothing of it is counted twice.
TEST_F(HistoryArchiveTest, MinutesMetAgainAfterTheClockWasSetBackAreKeptOnce) {
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "kept by an earlier run" : "kept in this run");
        fs::remove_all(folder);
        auto archive = std::make_unique<HistoryArchive>(folder);
        for (int m = 0; m < 5; ++m) recordMinute(*archive, minute(today, 10, m));
        if (reopened) {
            ASSERT_TRUE(archive->flush());
            archive = std::make_unique<HistoryArchive>(folder);
        }
        for (int m = 2; m < 5; ++m) {
            const Date at = minute(today, 10, m);
            const std::int64_t other = unix(at) + 7 * 60;
            EXPECT_TRUE(archive->record(synthetic::values(other), at)) << m;
            MinuteCulprits culprits = synthetic::culprits(other);
            culprits.date = at;
            EXPECT_TRUE(archive->record(culprits, synthetic::paths())) << m;
            EXPECT_TRUE(archive->record(synthetic::flows(other), at)) << m;
        }
        // A series the minute does not hold yet is taken, alone.
        EXPECT_TRUE(archive->record(std::map<Metric, MinuteValue>{{Metric::cpuUser(), {0.9, 1}},
                                                                 {Metric::routerLatency(), {0.002, 0.004}}},
                                    minute(today, 10, 3)));
        // So are a minute never kept and the minutes after the last one.
        recordMinute(*archive, minute(today, 9, 59));
        recordMinute(*archive, minute(today, 10, 5));

        std::optional<HistoryDay> day = archive->day(noon);
        ASSERT_TRUE(day);
        const std::int64_t ten = HistoryDay::minuteOf(minute(today, 10, 0), today);
        EXPECT_EQ(day->values[Metric::routerLatency()],
                  (std::map<std::int64_t, MinuteValue>{{ten + 3, MinuteValue{0.002, 0.004}}}));
        day->values.erase(Metric::routerLatency());
        std::vector<Date> kept{minute(today, 9, 59)};
        for (int m = 0; m <= 5; ++m) kept.push_back(minute(today, 10, m));
        expectSyntheticMinutes(*day, kept);
        ASSERT_EQ(day->culprits.size(), kept.size());
        ASSERT_EQ(day->connections.size(), kept.size());
        for (const Date at : kept) {
            const std::int64_t index = HistoryDay::minuteOf(at, today);
            EXPECT_EQ(day->culprits[index], synthetic::culprits(unix(at))) << unix(at);
            EXPECT_EQ(day->connections[index], synthetic::flows(unix(at))) << unix(at);
        }
    }
}

TEST_F(HistoryArchiveTest, AHeadThatIsNotOfItsDayIsSetAside) {
    struct Case {
        const char* name;
        Bytes content;
    };
    const std::vector<Case> cases = {
        {"not a head", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'h', 'e', 'a', 'd', '!', '!', '!', '!', '!'}},
        {"another day", HistoryHead::header(yesterday)},
        {"version 0",
         [] {
             Bytes header = HistoryHead::header(today);
             header[4] = header[5] = 0;
             return header;
         }()},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeBytes(file(today, ".head"), c.content);
        HistoryArchive archive(folder);
        recordMinute(archive, minute(today, 3, 0));
        ASSERT_TRUE(archive.flush()) << c.name;
        const auto names = entries(folder);
        ASSERT_EQ(names.size(), 2u) << c.name;
        EXPECT_EQ(names[0], "2025-03-07.head");
        EXPECT_TRUE(names[1].starts_with("2025-03-07.head.damaged-")) << names[1];
        EXPECT_GT(std::stoll(names[1].substr(std::string("2025-03-07.head.damaged-").size())), 1700000000);
        EXPECT_EQ(bytesOf(folder / names[1]), c.content) << c.name;
        const auto read = HistoryHead::read(bytesOf(file(today, ".head")));
        ASSERT_TRUE(read) << c.name;
        expectSyntheticMinutes(read->day, {minute(today, 3, 0)});
    }
}

TEST_F(HistoryArchiveTest, ATornTailIsCutOff) {
    {
        HistoryArchive archive(folder);
        recordMinute(archive, minute(today, 5, 0));
        recordMinute(archive, minute(today, 5, 1));
    }
    const auto clean = fs::file_size(file(today, ".head"));
    // Power lost in the middle of a record.
    std::ofstream(file(today, ".head"), std::ios::binary | std::ios::app).write("\xA5\x03\x40\x00\x00\x00\x01\x02", 8);
    {
        HistoryArchive archive(folder);
        recordMinute(archive, minute(today, 5, 2));
        ASSERT_TRUE(archive.flush());
    }
    const Bytes bytes = bytesOf(file(today, ".head"));
    const auto read = HistoryHead::read(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->damaged, 0);
    EXPECT_EQ(read->validLength, bytes.size());
    EXPECT_GT(bytes.size(), clean);
    expectSyntheticMinutes(read->day, {minute(today, 5, 0), minute(today, 5, 1), minute(today, 5, 2)});
    // No reset was needed: names and series go on from the file's tables.
    const auto types = frameTypes(bytes);
    EXPECT_EQ(std::count(types.begin(), types.end(), int(HistoryHead::RecordType::reset)), 0);
}

TEST_F(HistoryArchiveTest, DamageInsideAHeadRestartsItsNamesAfterAReset) {
    {
        HistoryArchive archive(folder);
        for (int m = 0; m < 3; ++m) {
            recordMinute(archive, minute(today, 6, m));
            ASSERT_TRUE(archive.flush());
        }
    }
    Bytes bytes = bytesOf(file(today, ".head"));
    // Flip a byte inside the values record of the second minute.
    const auto firstRead = HistoryHead::read(bytes);
    std::size_t offset = HistoryHead::headerSize;
    int valuesSeen = 0;
    while (auto frame = HistoryHead::parseRecord(bytes, offset)) {
        if (frame->type == int(HistoryHead::RecordType::values) && ++valuesSeen == 2) {
            bytes[offset + 8] ^= 0xFF;
            break;
        }
        offset = frame->end;
    }
    writeBytes(file(today, ".head"), bytes);
    const auto length = bytes.size();
    ASSERT_EQ(HistoryHead::read(bytes)->damaged, 1);
    {
        HistoryArchive archive(folder);
        recordMinute(archive, minute(today, 6, 4));
        ASSERT_TRUE(archive.flush());
    }
    const Bytes after = bytesOf(file(today, ".head"));
    // The first thing appended is the reset record.
    const auto appended = HistoryHead::parseRecord(after, length);
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->type, int(HistoryHead::RecordType::reset));
    const auto read = HistoryHead::read(after);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->damaged, 1);
    expectSyntheticMinutes(read->day, {minute(today, 6, 0), minute(today, 6, 2), minute(today, 6, 4)});
    // The culprits of the new minute name their apps again after the reset.
    EXPECT_EQ(read->day.culprits.at(6 * 60 + 4), synthetic::culprits(unix(minute(today, 6, 4))));
    (void)firstRead;
}

TEST_F(HistoryArchiveTest, CompactionTurnsFinishedDaysIntoBlocks) {
    HistoryArchive archive(folder);
    for (int m = 0; m < 30; ++m) recordMinute(archive, minute(today, 8, m));
    ASSERT_TRUE(archive.flush());
    // Today's head is never compacted.
    EXPECT_EQ(archive.compact(noon), 0);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"2025-03-07.head"}));

    std::vector<Date> minutes;
    for (int m = 0; m < 30; ++m) minutes.push_back(minute(yesterday, 20, m));
    for (const Date at : minutes) recordMinute(archive, at);
    const auto before = archive.day(yesterday);
    ASSERT_TRUE(before);
    EXPECT_EQ(archive.compact(noon), 1);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"2025-03-06.block", "2025-03-07.head"}));
    EXPECT_EQ(modeOf(file(yesterday, ".block")), 0600u);
    const auto after = archive.day(yesterday);
    ASSERT_TRUE(after);
    expectSyntheticMinutes(*after, minutes);
    EXPECT_EQ(after->events.size(), 30u);
    EXPECT_EQ(after->culprits.size(), 30u);
    EXPECT_EQ(after->connections.size(), 30u);
    EXPECT_EQ(after->paths, before->paths);
    EXPECT_EQ(archive.compact(noon), 0);
    // The next day, today is compacted too.
    EXPECT_EQ(archive.compact(noon.adding(86400)), 1);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"2025-03-06.block", "2025-03-07.block"}));
}

TEST_F(HistoryArchiveTest, BlocksThatCannotBeReplacedSafelyAreLeftAlone) {
    struct Case {
        const char* name;
        Bytes block;
    };
    Bytes newer = {'T', 'V', 'R', 'B', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes truncated = {'T', 'V', 'R', 'B', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 2};
    for (const auto& c : std::vector<Case>{{"newer version", newer}, {"no directory", truncated}}) {
        fs::remove_all(folder);
        HistoryArchive archive(folder);
        recordMinute(archive, minute(yesterday, 1, 0));
        ASSERT_TRUE(archive.flush());
        writeBytes(file(yesterday, ".block"), c.block);
        const Bytes head = bytesOf(file(yesterday, ".head"));
        EXPECT_EQ(archive.compact(noon), 0) << c.name;
        EXPECT_EQ(bytesOf(file(yesterday, ".block")), c.block) << c.name;
        EXPECT_EQ(bytesOf(file(yesterday, ".head")), head) << c.name;
        EXPECT_EQ(entries(folder).size(), 2u) << c.name;
    }
}

TEST_F(HistoryArchiveTest, ADayReadsBlockAndLateHeadTogether) {
    HistoryArchive archive(folder);
    recordMinute(archive, minute(yesterday, 9, 0));
    ASSERT_EQ(archive.compact(noon), 1);
    // A late event for yesterday starts a head beside the block.
    ASSERT_TRUE(archive.record(HistoryEvent(minute(yesterday, 23, 0), Kind::slept, std::nullopt, std::nullopt, 60.0)));
    recordMinute(archive, minute(today, 0, 0));
    const auto merged = archive.day(yesterday);
    ASSERT_TRUE(merged);
    expectSyntheticMinutes(*merged, {minute(yesterday, 9, 0)});
    ASSERT_EQ(merged->events.size(), 2u);
    EXPECT_EQ(merged->events[1].kind, Kind::slept);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"2025-03-06.block", "2025-03-06.head", "2025-03-07.head"}));

    // Not cached while the day has a head: a change on disk shows at once.
    fs::remove(file(yesterday, ".head"));
    EXPECT_EQ(archive.day(yesterday)->events.size(), 1u);
    recordMinute(archive, minute(yesterday, 23, 30));
    ASSERT_EQ(archive.compact(noon), 1);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"2025-03-06.block", "2025-03-07.head"}));
    // After compaction the first read caches the day: removing the block
    // behind the archive's back changes nothing for it.
    const auto cached = archive.day(yesterday);
    ASSERT_TRUE(cached);
    fs::remove(file(yesterday, ".block"));
    EXPECT_EQ(archive.day(yesterday)->values, cached->values);
    expectSyntheticMinutes(*cached, {minute(yesterday, 9, 0), minute(yesterday, 23, 30)});
}

TEST_F(HistoryArchiveTest, TheOpenDayIncludesUnflushedRecords) {
    HistoryArchive archive(folder);
    EXPECT_FALSE(archive.day(noon));
    recordMinute(archive, minute(today, 11, 0));
    const auto day = archive.day(noon);
    ASSERT_TRUE(day);
    expectSyntheticMinutes(*day, {minute(today, 11, 0)});
    // They were written, without a sync, to be read back.
    EXPECT_GT(fs::file_size(file(today, ".head")), HistoryHead::headerSize);
    EXPECT_EQ(archive.status().pendingBytes, 0u);
}

TEST_F(HistoryArchiveTest, HoursComeFromTheBlockOrAreRolledUp) {
    {
        HistoryArchive archive(folder);
        for (int h = 0; h < 24; h += 4)
            for (int m = 0; m < 3; ++m) recordMinute(archive, minute(yesterday, h, m));
        ASSERT_EQ(archive.compact(noon), 1);
        const auto hours = archive.hours(yesterday.adding(100));
        ASSERT_TRUE(hours);
        EXPECT_EQ(hours->values.at(Metric::cpuUser()).size(), 6u);
        EXPECT_EQ(hours->culprits.at(4).minutes, 3);
        EXPECT_FALSE(hours->connections.empty());
    }
    // Break the hours section: the hours are rolled up from the minutes.
    Bytes block = bytesOf(file(yesterday, ".block"));
    const auto header = HistoryBlock::readHeader(block);
    ASSERT_EQ(header.directory.front().section, int(HistoryBlock::Section::hours));
    block[header.payloadStart + header.directory.front().compressedSize / 2] ^= 0x5A;
    writeBytes(file(yesterday, ".block"), block);
    HistoryArchive archive(folder);
    const auto rolled = archive.hours(yesterday);
    ASSERT_TRUE(rolled);
    const auto day = archive.day(yesterday);
    EXPECT_EQ(rolled->values, day->hours().values);
    EXPECT_EQ(rolled->culprits, day->hours().culprits);
    EXPECT_FALSE(archive.hours(utc(2025, 1, 1)));
}

TEST_F(HistoryArchiveTest, PruningKeepsTheSetNumberOfDays) {
    struct Case {
        std::int64_t keeping;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {0, {"2025-03-04.head", "2025-03-07.head", "notes.txt"}},
        {1, {"2025-03-04.head", "2025-03-07.head", "notes.txt"}},
        {3,
         {"2025-03-04.head", "2025-03-05.block", "2025-03-06.block", "2025-03-06.head", "2025-03-07.head",
          "notes.txt"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const char* name :
             {"2020-01-01.block", "2020-01-01.compacting", "2020-01-01.head.damaged-1712345678", "2025-03-02.block",
              "2025-03-03.block", "2025-03-05.block", "2025-03-06.block", "2025-03-06.head", "notes.txt"})
            std::ofstream(folder / name) << "x";
        HistoryArchive archive(folder);
        recordMinute(archive, minute(today, 10, 0));
        // The open head's day is never pruned, old as it is.
        ASSERT_TRUE(archive.record(HistoryEvent(minute(utc(2025, 3, 4), 10, 0), Kind::slept)));
        archive.prune(c.keeping, noon);
        EXPECT_EQ(entries(folder), c.left) << c.keeping;
    }
}

TEST_F(HistoryArchiveTest, PruningWaitsOutAClockSetFarAhead) {
    fs::create_directories(folder);
    for (int d = 1; d <= 7; ++d) std::ofstream(file(utc(2025, 3, d), ".block")) << "x";
    HistoryArchive archive(folder);
    // A clock in the past deletes nothing.
    EXPECT_EQ(archive.prune(365, utc(1990, 1, 1)), 0);
    // Ten years ahead: the archive's days end far before the kept span, so
    // nothing goes while the new days have too little data of their own.
    const Date ahead = utc(2035, 1, 1, 12);
    EXPECT_EQ(archive.prune(365, ahead), 0);
    for (int d = 0; d < 6; ++d) {
        recordMinute(archive, ahead.adding(d * 86400.0));
        EXPECT_EQ(archive.prune(365, ahead.adding(d * 86400.0)), 0) << d;
    }
    EXPECT_EQ(entries(folder).size(), 13u);
    // A week of data after the gap is trusted: the old days go.
    recordMinute(archive, ahead.adding(6 * 86400.0));
    EXPECT_EQ(archive.prune(365, ahead.adding(6 * 86400.0)), 7);
    EXPECT_EQ(entries(folder).size(), 7u);
}

TEST_F(HistoryArchiveTest, PruningAfterAShortGapOrASmallerSetting) {
    fs::create_directories(folder);
    for (int d = 1; d <= 20; ++d) std::ofstream(file(utc(2025, 2, d), ".block")) << "x";
    HistoryArchive archive(folder);
    // Three weeks without data, with 30 days kept: the days past the span go
    // at once, since the gap is shorter than the span.
    recordMinute(archive, minute(utc(2025, 3, 14), 9, 0));
    EXPECT_EQ(archive.prune(30, utc(2025, 3, 14, 12)), 12);
    // The setting lowered to 7 days: everything before goes at once (a gap
    // of three weeks is no clock set far ahead).
    EXPECT_EQ(archive.prune(7, utc(2025, 3, 14, 12)), 8);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"2025-03-14.head"}));
}

TEST_F(HistoryArchiveTest, EraseDropsUnflushedRecordsAndEveryFile) {
    HistoryArchive archive(folder);
    recordMinute(archive, minute(yesterday, 1, 0));
    ASSERT_TRUE(archive.flush());
    recordMinute(archive, minute(today, 1, 0));
    std::ofstream(folder / "stray") << "x";
    archive.erase();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(entries(folder).empty());
    EXPECT_TRUE(archive.flush());
    EXPECT_TRUE(entries(folder).empty());
    EXPECT_FALSE(archive.day(yesterday));
    // Recording goes on afterwards.
    recordMinute(archive, minute(today, 1, 1));
    EXPECT_TRUE(archive.flush());
    expectSyntheticMinutes(*archive.day(today), {minute(today, 1, 1)});
}

// Handed over, records, an erase and flushes keep the order they came in,
// and whatever takes the archive next (a query, a flush, a measuring) sees
// them first.
TEST_F(HistoryArchiveTest, HandedOverRecordsKeepTheirOrderAndAreSeenByWhatFollows) {
    auto archive = std::make_unique<HistoryArchive>(folder);
    const auto handMinute = [&](Date at) {
        const auto seconds = unix(at);
        archive->handOver(synthetic::values(seconds), at);
        archive->handOver(synthetic::culprits(seconds), synthetic::paths());
        archive->handOver(synthetic::event(seconds));
        archive->handOver(synthetic::flows(seconds), at);
    };
    // Yesterday's head is written when today's opens; the erase takes both.
    handMinute(minute(yesterday, 1, 0));
    handMinute(minute(today, 1, 0));
    archive->eraseLater();
    handMinute(minute(today, 1, 1));
    handMinute(minute(today, 1, 2));
    EXPECT_EQ(archive->bytesUsed(), 0) << "measured after the erase";
    const auto day = archive->day(today);
    ASSERT_TRUE(day);
    expectSyntheticMinutes(*day, {minute(today, 1, 1), minute(today, 1, 2)});
    EXPECT_EQ(day->events.size(), 2u);
    EXPECT_FALSE(archive->day(yesterday));

    // A flush handed over answers once what came before is on disk: another
    // reader of the folder finds it.
    handMinute(minute(today, 1, 3));
    std::promise<bool> flushed;
    archive->flushLater([&flushed](bool done) { flushed.set_value(done); });
    ASSERT_TRUE(flushed.get_future().get());
    {
        HistoryArchive reader(folder);
        expectSyntheticMinutes(*reader.day(today), {minute(today, 1, 1), minute(today, 1, 2), minute(today, 1, 3)});
        EXPECT_EQ(reader.dayStarts(), (std::vector<Date>{today}));
    }

    // Handed over and never flushed: written when the archive goes.
    handMinute(minute(today, 1, 4));
    archive.reset();
    HistoryArchive reader(folder);
    expectSyntheticMinutes(*reader.day(today),
                           {minute(today, 1, 1), minute(today, 1, 2), minute(today, 1, 3), minute(today, 1, 4)});
}

// A test, or a caller that must know the writer has done what it was handed
// (its flushes' answers included), waits for it without taking the archive.
TEST_F(HistoryArchiveTest, WaitingForTheWriterReturnsOnceWhatWasHandedIsDone) {
    // Outlives the archive, whose writer calls back into it.
    std::vector<bool> answers;
    HistoryArchive archive(folder);
    for (int i = 0; i < 3; ++i) {
        const Date at = minute(today, 2, i);
        archive.handOver(synthetic::values(unix(at)), at);
        archive.flushLater([&answers](bool flushed) { answers.push_back(flushed); });
    }
    archive.waitForWriter();
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true}));
    HistoryArchive reader(folder);
    const auto day = reader.day(today);
    ASSERT_TRUE(day);
    expectSyntheticMinutes(*day, {minute(today, 2, 0), minute(today, 2, 1), minute(today, 2, 2)});
}

TEST_F(HistoryArchiveTest, BytesUsedCountsEveryEntry) {
    HistoryArchive archive(folder);
    EXPECT_EQ(archive.bytesUsed(), 0);
    recordMinute(archive, minute(today, 1, 0));
    ASSERT_TRUE(archive.flush());
    std::ofstream(folder / "stray") << "12345";
    EXPECT_EQ(archive.bytesUsed(), static_cast<std::int64_t>(fs::file_size(file(today, ".head")) + 5));
}

TEST_F(HistoryArchiveTest, RecentAndEventsHaveInclusiveBounds) {
    HistoryArchive archive(folder);
    EXPECT_TRUE(archive.recent(yesterday, noon).minutes.empty());
    recordMinute(archive, minute(yesterday, 23, 59));
    recordMinute(archive, minute(today, 0, 0));
    recordMinute(archive, minute(today, 0, 1));
    ASSERT_EQ(archive.compact(noon), 1);

    const auto recent = archive.recent(today.adding(30), noon);
    const auto& cpu = recent.minutes.at(Metric::cpuUser());
    ASSERT_EQ(cpu.size(), 2u);
    EXPECT_EQ(cpu[0].date, today.adding(30));
    EXPECT_DOUBLE_EQ(cpu[0].value, synthetic::values(unix(today)).at(Metric::cpuUser()).mean);
    EXPECT_EQ(recent.culprits.size(), 1u); // culprits are dated at the minute's start
    EXPECT_EQ(recent.paths, synthetic::paths());
    EXPECT_TRUE(archive.recent(today, today.adding(29)).minutes.at(Metric::cpuUser()).empty());
    // Across the two days, ascending.
    const auto both = archive.recent(yesterday, noon);
    ASSERT_EQ(both.minutes.at(Metric::cpuUser()).size(), 3u);
    EXPECT_EQ(both.culprits.front().date, minute(yesterday, 23, 59));
    EXPECT_TRUE(archive.recent(utc(2024, 1, 1), utc(2024, 1, 2)).culprits.empty());

    const Date first = synthetic::event(unix(minute(yesterday, 23, 59))).date;
    const Date last = synthetic::event(unix(minute(today, 0, 1))).date;
    EXPECT_EQ(archive.events(first, last).size(), 3u);
    EXPECT_EQ(archive.events(first.adding(0.001), last).size(), 2u);
}

TEST_F(HistoryArchiveTest, ImportWritesALegacyHistory) {
    HistoryArchive archive(folder);
    recordMinute(archive, minute(yesterday, 2, 0));
    ASSERT_EQ(archive.compact(noon), 1);

    std::map<Metric, std::vector<HistoryPoint>> minutes;
    minutes[Metric::cpuUser()] = {{minute(yesterday, 3, 0).adding(30), 0.5},
                                  {minute(yesterday, 3, 0).adding(40), 0.75},
                                  {minute(today, 1, 0).adding(30), 0.25}};
    minutes[Metric::coreUser(0)] = {{minute(today, 1, 0).adding(30), 0.9}};
    MinuteCulprits record(minute(yesterday, 3, 0));
    record.cpu = {{"Legacy", 1}};
    EXPECT_TRUE(archive.importDay(minutes, {record}, {{"Legacy", "/opt/legacy"}}));
    // Culprits of a compacted day start a head beside its block.
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"2025-03-06.block", "2025-03-06.head", "2025-03-07.head"}));
    // Everything was written and synced: the files hold it without a flush.
    const auto todayRead = HistoryHead::read(bytesOf(file(today, ".head")));
    ASSERT_TRUE(todayRead);
    EXPECT_EQ(todayRead->day.values.at(Metric::cpuUser()).at(60).mean, 0.25);
    EXPECT_FALSE(todayRead->day.values.contains(Metric::coreUser(0)));
    const auto day = archive.day(yesterday);
    ASSERT_TRUE(day);
    // The later point of a minute wins.
    EXPECT_EQ(day->values.at(Metric::cpuUser()).at(180), (MinuteValue{0.75, 0.75}));
    EXPECT_EQ(day->culprits.at(180).cpu, (std::vector<Culprit>{{"Legacy", 1}}));
    EXPECT_EQ(day->paths.at("Legacy"), "/opt/legacy");
    // The newest culprits' day (yesterday) keeps the open head.
    EXPECT_EQ(archive.compact(noon), 1);
}

TEST_F(HistoryArchiveTest, SlicesReadMinutesOrHoursFromTheFiles) {
    HistoryArchive archive(folder);
    for (int h = 0; h < 24; ++h)
        for (int m = 0; m < 60; m += 20) {
            std::map<Metric, MinuteValue> values = {{Metric::gpu(), {double(h), double(h) + 0.5}}};
            ASSERT_TRUE(archive.record(values, minute(yesterday, h, m)));
            ASSERT_TRUE(archive.record(values, minute(today, h, m)));
        }
    ASSERT_TRUE(archive.record(HistoryEvent(minute(today, 5, 0), Kind::processEnded, "job")));
    ASSERT_EQ(archive.compact(noon), 1);

    const auto hourly = archive.slice(yesterday, noon, 3600, "UTC");
    const auto& hours = hourly.values.at(Metric::gpu());
    ASSERT_EQ(hours.size(), 36u);
    EXPECT_EQ(hours[25].date, minute(today, 1, 30));
    EXPECT_NEAR(hours[25].value, 1, 1e-9);
    EXPECT_NEAR(hourly.maxima.at(Metric::gpu())[23].value, 23.5, 1e-9);
    EXPECT_TRUE(hourly.events.empty());

    const auto minutes = archive.slice(minute(today, 4, 50), minute(today, 5, 10), 60, "UTC");
    ASSERT_EQ(minutes.values.at(Metric::gpu()).size(), 1u);
    ASSERT_EQ(minutes.events.size(), 1u);
    EXPECT_EQ(minutes.events[0].subject, "job");
}

TEST_F(HistoryArchiveTest, ALongLookBackReadsAsDayAfterDay) {
    // Forty finished days, enough to be read on several threads, one of them
    // damaged, and a day still in its head.
    const Date first = utc(2025, 1, 1);
    fs::create_directories(folder);
    for (int d = 0; d < 40; ++d) {
        HistoryDay day(first.adding(d * 86400.0));
        for (int m = d % 13; m < 1440; m += 97) {
            const auto seconds = unix(day.dateOfMinute(m));
            for (auto& [metric, value] : synthetic::values(seconds)) day.values[metric][m] = value;
            day.culprits[m] = synthetic::culprits(seconds);
            day.connections[m] = synthetic::flows(seconds);
            day.events.push_back(HistoryEvent(day.dateOfMinute(m), Kind::appLaunched, "Browser"));
        }
        day.paths = synthetic::paths();
        Bytes block = HistoryBlock::encode(day);
        if (d == 17) block.resize(block.size() / 2);
        writeBytes(file(day.start, ".block"), block);
    }
    HistoryArchive archive(folder);
    recordMinute(archive, first.adding(40 * 86400.0 + 3600));
    ASSERT_TRUE(archive.flush());

    // The same files read one day after the other through the public calls.
    HistoryArchive reference(folder);
    HistorySlice::Source source;
    source.dayStarts = [&](Date from, Date to) { return reference.dayStarts(from, to); };
    source.hours = [&](Date day) -> std::shared_ptr<const HistoryHours> {
        auto hours = reference.hours(day);
        return hours ? std::make_shared<const HistoryHours>(std::move(*hours)) : nullptr;
    };
    const Date to = first.adding(41 * 86400.0);
    for (double step : {86400.0, 3600.0}) {
        const auto expected = HistorySlice::make(first, to, step, "Europe/Berlin", source).toJson();
        EXPECT_EQ(archive.slice(first, to, step, "Europe/Berlin").toJson(), expected) << step;
        // Again, from the cache.
        EXPECT_EQ(archive.slice(first, to, step, "Europe/Berlin").toJson(), expected) << step;
    }
    const auto slice = archive.slice(first, to, 86400, "UTC");
    // Every intact day and the open one (the damaged day keeps what its
    // cut left whole).
    EXPECT_GE(slice.values.at(Metric::cpuUser()).size(), 40u);
    EXPECT_FALSE(slice.connections.empty());
    EXPECT_FALSE(slice.culprits.empty());
    EXPECT_FALSE(slice.events.empty());
}

TEST_F(HistoryArchiveTest, AStoppedLongLookBackLeavesNothingBehind) {
    // Ninety finished days: more than the reading threads take ahead of the
    // slice, so that some wait for it when it stops.
    const Date first = utc(2025, 1, 1);
    fs::create_directories(folder);
    for (int d = 0; d < 90; ++d) {
        HistoryDay day(first.adding(d * 86400.0));
        for (int m = d % 11; m < 1440; m += 131) {
            const auto seconds = unix(day.dateOfMinute(m));
            for (auto& [metric, value] : synthetic::values(seconds)) day.values[metric][m] = value;
            day.culprits[m] = synthetic::culprits(seconds);
            day.connections[m] = synthetic::flows(seconds);
        }
        day.paths = synthetic::paths();
        writeBytes(file(day.start, ".block"), HistoryBlock::encode(day));
    }
    const Date to = first.adding(90 * 86400.0);
    const auto expected = HistoryArchive(folder).slice(first, to, 86400, "UTC").toJson();

    HistoryArchive archive(folder);
    std::stop_source stop;
    stop.request_stop();
    const auto stopped = archive.slice(first, to, 86400, "UTC", stop.get_token());
    EXPECT_TRUE(stopped.values.empty());
    EXPECT_EQ(archive.status().slicesReused, 0);
    // Nothing of the stopped cut was kept, in place of the days or the span.
    EXPECT_EQ(archive.slice(first, to, 86400, "UTC").toJson(), expected);
    EXPECT_EQ(archive.status().slicesReused, 0);
    // The hour records kept from these cuts read as a new archive reads them.
    EXPECT_EQ(archive.slice(first, to, 3600, "UTC").toJson(), HistoryArchive(folder).slice(first, to, 3600, "UTC").toJson());
}

TEST_F(HistoryArchiveTest, LongStepsReadTheSameAsEveryHourOfEveryDay) {
    // Six finished days whose flows meet again hour after hour, their host
    // known only from some minute on.
    const Date first = utc(2025, 3, 27);
    fs::create_directories(folder);
    for (int d = 0; d < 6; ++d) {
        HistoryDay day(first.adding(d * 86400.0));
        for (int m = d; m < 1440; m += 7) {
            const auto seconds = unix(day.dateOfMinute(m));
            for (auto& [metric, value] : synthetic::values(seconds)) day.values[metric][m] = value;
            day.culprits[m] = synthetic::culprits(seconds);
            for (int i = 0; i < 6; ++i) {
                const int address = (m * 7 + i * 13 + d) % 30;
                std::optional<std::string> host;
                if (m > 600 || address % 3 == 0) host = "host" + std::to_string(address) + ".example.net";
                day.connections[m].push_back(ConnectionFlow{"App " + std::to_string(address % 4),
                                                            "192.0.2." + std::to_string(address),
                                                            static_cast<std::uint16_t>(address % 2 ? 443 : 80), host,
                                                            static_cast<double>(1000 + m * i), static_cast<double>(d + i)});
            }
            if (m % 5 == 0) day.events.push_back(HistoryEvent(day.dateOfMinute(m), Kind::appLaunched, "Browser"));
        }
        day.paths = synthetic::paths();
        writeBytes(file(day.start, ".block"), HistoryBlock::encode(day));
    }

    // Each day's hour records as the whole file holds them, hour by hour.
    HistorySlice::Source source;
    source.dayStarts = [&](Date from, Date to) {
        std::vector<Date> days;
        for (int d = 0; d < 6; ++d)
            if (const Date day = first.adding(d * 86400.0); day.adding(86400) > from && day <= to) days.push_back(day);
        return days;
    };
    source.hours = [&](Date day) -> std::shared_ptr<const HistoryHours> {
        const auto contents = HistoryBlock::decode(bytesOf(file(day, ".block")),
                                                   {HistoryBlock::Section::hours, HistoryBlock::Section::hourConnections}, day);
        if (!contents.hours) return nullptr;
        auto hours = std::make_shared<HistoryHours>(*contents.hours);
        hours->connections = contents.hourConnections.value_or(decltype(hours->connections){});
        return hours;
    };
    struct Case {
        const char* what;
        Date from;
        Date to;
        double step;
        const char* zone;
    };
    const std::vector<Case> cases = {
        {"every day at a day's step, a local day apart from UTC", first, first.adding(6 * 86400.0), 86400,
         "Europe/Berlin"},
        {"from midday to midday in UTC", first.adding(13 * 3600.0), first.adding(4 * 86400.0 + 5 * 3600.0), 86400, "UTC"},
        {"whole UTC days", first.adding(86400), first.adding(5 * 86400.0), 86400, "UTC"},
        {"three-hour steps", first.adding(2 * 3600.0), first.adding(6 * 86400.0), 10800, "America/New_York"},
        {"hour steps", first, first.adding(3 * 86400.0), 3600, "UTC"},
    };
    for (const auto& c : cases) {
        const auto expected = HistorySlice::make(c.from, c.to, c.step, c.zone, source);
        EXPECT_FALSE(expected.connections.empty()) << c.what;
        // A new archive, then the same one again with what it keeps.
        HistoryArchive archive(folder);
        EXPECT_EQ(archive.slice(c.from, c.to, c.step, c.zone).toJson(), expected.toJson()) << c.what;
        EXPECT_EQ(archive.slice(c.from, c.to, c.step, c.zone).toJson(), expected.toJson()) << c.what;
        // Hour records asked for one by one still come by hour.
        const auto hours = archive.hours(first.adding(2 * 86400.0));
        ASSERT_TRUE(hours);
        EXPECT_FALSE(hours->dayConnections);
        EXPECT_EQ(hours->connections, source.hours(first.adding(2 * 86400.0))->connections) << c.what;
    }
}

using Found = std::map<std::int64_t, std::map<Metric, MinuteValue>>;

TEST_F(HistoryArchiveTest, CallsFromSeveralThreadsAtOnce) {
    HistoryArchive archive(folder);
    std::atomic<bool> done{false};
    std::atomic<int> batches{0};
    // Two days of minutes, the first of them compacted again and again
    // while it is still being recorded into.
    std::vector<Date> minutes;
    for (int m = 0; m < 40; ++m) minutes.push_back(minute(yesterday, 23, 40).adding(m * 60.0));
    std::thread writer([&] {
        for (std::size_t i = 0; i < minutes.size(); ++i) {
            recordMinute(archive, minutes[i]);
            if (i % 5 == 4) {
                archive.flush();
                ++batches;
            }
        }
        archive.flush();
        done = true;
    });
    std::thread compactor([&] {
        // Once per batch the writer flushed.
        int seen = 0;
        while (!done) {
            if (batches == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = batches;
            archive.compact(noon.adding(86400));
            archive.prune(365, noon);
        }
    });
    // Rounds of reads, not what they found: on a loaded machine the writer
    // may be done before a read sees anything of it.
    std::size_t reads = 0;
    do {
        (void)archive.slice(yesterday, noon, 300, "UTC");
        (void)archive.recent(yesterday, noon);
        (void)archive.hours(yesterday);
        ++reads;
    } while (!done);
    writer.join();
    compactor.join();
    const Found found = [&] {
        Found all;
        for (const Date day : {yesterday, today})
            for (auto& [seconds, values] : synthetic::minutesOf(*archive.day(day))) all[seconds] = values;
        return all;
    }();
    ASSERT_EQ(found.size(), minutes.size());
    for (const auto& [seconds, values] : found)
        EXPECT_EQ(synthetic::checksum(values), synthetic::checksum(synthetic::values(seconds)));
    // What is left compacts cleanly into one block per day.
    archive.compact(noon.adding(86400));
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"2025-03-06.block", "2025-03-07.block"}));
    std::size_t total = 0;
    for (const Date day : {yesterday, today}) total += synthetic::minutesOf(*archive.day(day)).size();
    EXPECT_EQ(total, minutes.size());
    EXPECT_GT(reads, 0u);
}

} // namespace
} // namespace tavrick
