// Slices of finished days are kept in memory and handed back again; every
// change to the day files must drop them.
#include "History/HistoryArchive.h"
#include "History/Format/HistoryBlock.h"
#include "TestSupport.h"

#include "SyntheticHistory.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <functional>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

using test::utc;

// Day zero of the tests, midnight UTC. dayAt(5) is 6 January 2025, 5 × 86400 s later; in UTC there
// are no clock changes, so adding seconds keeps landing on midnight.
const Date first = utc(2025, 1, 1);
Date dayAt(int d) { return first.adding(d * 86400.0); }

// Puts an encoded day on disk without going through a HistoryArchive, so no archive learns of the
// new file from this call. The folder must exist, because std::ofstream creates no directories and
// a failed open would pass silently here.
void writeBlock(const fs::path& path, const HistoryDay& day) {
    const Bytes block = HistoryBlock::encode(day);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
}

class KeptSliceTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Initialised from dir, so it has to be declared after it. One test points it at another
    // directory for each case; file() and writeHistory() follow whatever it holds at the time.
    fs::path folder = dir.path() / "History";
    fs::path file(Date day, const std::string& suffix) const {
        return folder / (HistoryArchive::dayText(day) + suffix);
    }

    // Finished days 0–4 in blocks, a stale head on day 6 and the open head
    // on day 9.
    void writeHistory(HistoryArchive& archive) {
        // Needed before the blocks are written, as writeBlock() opens its file directly.
        fs::create_directories(folder);
        for (int d = 0; d < 5; ++d) {
            HistoryDay day(dayAt(d));
            // Every 30th minute gives 48 filled minutes a day. The minutes between stay empty,
            // which later tests rely on when they add a value at minute 10.
            for (int m = 0; m < 1440; m += 30) {
                // The values depend on the absolute time alone, so histories written to different
                // folders start out with the same contents.
                const auto seconds = static_cast<std::int64_t>(day.dateOfMinute(m).unixSeconds());
                for (auto& [metric, value] : synthetic::values(seconds)) day.values[metric][m] = value;
                day.culprits[m] = synthetic::culprits(seconds);
            }
            day.paths = synthetic::paths();
            writeBlock(file(day.start, ".block"), day);
        }
        // These two days go through the archive rather than into blocks, which leaves them as
        // heads. Day 6 turns stale because recording moves on to day 9, so the order of the two
        // calls matters.
        record(archive, dayAt(6).adding(3600), 0.25);
        record(archive, dayAt(9).adding(3600), 0.5);
        ASSERT_TRUE(archive.flush());
    }
    // ASSERT_TRUE leaves just this helper when it fails, not the calling test, which marks the
    // failure and goes on.
    static void record(HistoryArchive& archive, Date at, double value) {
        ASSERT_TRUE(archive.record(std::map<Metric, MinuteValue>{{Metric::gpu(), {value, value}}}, at));
    }
    // The counter keeps growing over an archive's life, so tests read it before and after a call
    // and compare the difference.
    static std::int64_t reused(const HistoryArchive& archive) { return archive.status().slicesReused; }
};

TEST_F(KeptSliceTest, ARepeatedSpanIsHandedBackWithoutReadingTheFiles) {
    HistoryArchive archive(folder);
    writeHistory(archive);
    for (const double step : {86400.0, 3600.0, 60.0}) {
        // At a step of one minute the span is a single day: 1440 steps instead of 7200.
        const Date to = step == 60 ? dayAt(1) : dayAt(5);
        const auto cut = archive.slice(first, to, step, "Europe/Berlin");
        // Without this check, two empty slices would compare equal and prove nothing.
        ASSERT_FALSE(cut.values.empty()) << step;
        // Read after the first cut, so the + 1 below belongs to the repeated call alone.
        const auto before = reused(archive);
        EXPECT_EQ(archive.slice(first, to, step, "Europe/Berlin"), cut) << step;
        EXPECT_EQ(reused(archive), before + 1) << step;
        // Another time zone or step is another slice.
        archive.slice(first, to, step, "UTC");
        // A start moved by one minute makes another slice too, although end, step and zone are the
        // same.
        archive.slice(first.adding(60), to, step, "Europe/Berlin");
        EXPECT_EQ(reused(archive), before + 1) << step;
    }
    // The files gone behind the archive's back: the kept slice still answers.
    const auto year = archive.slice(first, dayAt(5), 86400, "UTC");
    // Removed through the file system, not through erase() or prune(), so the archive has no
    // occasion to drop what it keeps.
    for (int d = 0; d < 5; ++d) fs::remove(file(dayAt(d), ".block"));
    EXPECT_EQ(archive.slice(first, dayAt(5), 86400, "UTC"), year);
}

TEST_F(KeptSliceTest, EveryChangeToTheDayFilesDropsTheKeptSlices) {
    struct Case {
        const char* what;
        std::function<void(HistoryArchive&)> change;
        // Whether the span's contents change too.
        bool differs;
    };
    // In the last case compact() turns one day, the stale day 6, which lies outside the span read
    // below. The slices must still be dropped, but cutting again gives equal contents, hence
    // false.
    const std::vector<Case> cases = {
        {"erasing", [](HistoryArchive& archive) { archive.erase(); }, true},
        {"pruning", [](HistoryArchive& archive) { EXPECT_GT(archive.prune(3, dayAt(9).adding(7200)), 0); }, true},
        {"importing",
         [](HistoryArchive& archive) {
             std::map<Metric, std::vector<HistoryPoint>> minutes;
             // 600 s is minute 10 of day 2, which the half-hourly blocks leave empty, so the
             // import adds a value to the hour from 0:00.
             minutes[Metric::gpu()] = {{dayAt(2).adding(600), 0.75}};
             EXPECT_TRUE(archive.importDay(minutes, {}, {}));
         },
         true},
        {"recording into a finished day",
         [](HistoryArchive& archive) {
             record(archive, dayAt(3).adding(600), 0.125);
             EXPECT_TRUE(archive.flush());
         },
         true},
        {"compacting a day", [](HistoryArchive& archive) { EXPECT_EQ(archive.compact(dayAt(9).adding(7200)), 1); },
         false},
    };
    for (const auto& c : cases) {
        // Declared before the archive and therefore destroyed after it, so the folder outlasts the
        // archive that uses it.
        test::TempDir caseDir;
        folder = caseDir.path() / "History";
        HistoryArchive archive(folder);
        writeHistory(archive);
        const auto kept = archive.slice(first, dayAt(5), 3600, "UTC");
        const auto changes = archive.changeCount();
        c.change(archive);
        EXPECT_GT(archive.changeCount(), changes) << c.what;
        // Read after the change, so that a slice reused inside the change itself would not count.
        const auto before = reused(archive);
        const auto again = archive.slice(first, dayAt(5), 3600, "UTC");
        EXPECT_EQ(reused(archive), before) << c.what;
        // Compares whether the contents differ with whether they should: a dropped slice need not
        // be a different one.
        EXPECT_EQ(again != kept, c.differs) << c.what;
    }
}

TEST_F(KeptSliceTest, SpansReachingADayStillWrittenAreCutEveryTime) {
    HistoryArchive archive(folder);
    writeHistory(archive);
    struct Case {
        const char* what;
        Date to;
        bool kept;
    };
    // The limit is the start of the first day that still has a head. A span's end is exclusive, so
    // one ending exactly at day 6 is kept, while 60 s more reaches into the head.
    const std::vector<Case> cases = {
        {"ending where the stale head starts", dayAt(6), true},
        {"reaching into the stale head", dayAt(6).adding(60), false},
        {"reaching into the open head", dayAt(9).adding(7200), false},
        {"reaching the wall clock's day", Date::now().adding(86400), false},
    };
    for (const auto& c : cases) {
        archive.slice(first, c.to, 3600, "UTC");
        const auto before = reused(archive);
        archive.slice(first, c.to, 3600, "UTC");
        EXPECT_EQ(reused(archive), before + (c.kept ? 1 : 0)) << c.what;
    }
    // Compacted, the stale day no longer bounds what is kept.
    EXPECT_EQ(archive.compact(dayAt(9)), 1);
    // The first call cuts and keeps, the second one reuses. The span covers day 6, which was
    // refused before compacting.
    archive.slice(first, dayAt(7), 3600, "UTC");
    const auto before = reused(archive);
    archive.slice(first, dayAt(7), 3600, "UTC");
    EXPECT_EQ(reused(archive), before + 1);
}

TEST_F(KeptSliceTest, TheNumberAndSizeOfKeptSlicesAreBounded) {
    HistoryArchive archive(folder);
    writeHistory(archive);
    // One more span than is kept: the least recently used one goes.
    const auto count = static_cast<int>(HistoryArchive::slicesCached);
    // Runs count + 1 times, each span an hour shorter than the last. The one for i = 0 is the
    // oldest when the last is added.
    for (int i = 0; i <= count; ++i) archive.slice(first, dayAt(5).adding(-3600.0 * i), 3600, "UTC");
    auto before = reused(archive);
    // The newest and the second oldest are asked for before the dropped one, because cutting that
    // one again would push out another.
    archive.slice(first, dayAt(5).adding(-3600.0 * count), 3600, "UTC");
    archive.slice(first, dayAt(5).adding(-3600.0), 3600, "UTC");
    EXPECT_EQ(reused(archive), before + 2);
    archive.slice(first, dayAt(5), 3600, "UTC");
    EXPECT_EQ(reused(archive), before + 2);

    // A slice larger than the whole allowance is handed back but not kept.
    HistoryDay wide(dayAt(7));
    // 150 fans × 1440 minutes with two numbers each come to 432000 cells.
    for (int core = 0; core < 150; ++core)
        for (int m = 0; m < 1440; ++m) wide.values[Metric::fan(core)][m] = {0.5, 0.5};
    writeBlock(file(wide.start, ".block"), wide);
    // The block was written past the first archive, so a new one is opened on the folder. Its
    // counter is its own, which is why before is read again below.
    HistoryArchive reopened(folder);
    const auto big = reopened.slice(dayAt(7), dayAt(8), 60, "UTC");
    ASSERT_EQ(big.values.size(), 150u);
    ASSERT_GT(big.values.size() * 1440 * 2, HistoryArchive::sliceCellsCached);
    before = reused(reopened);
    EXPECT_EQ(reopened.slice(dayAt(7), dayAt(8), 60, "UTC"), big);
    EXPECT_EQ(reused(reopened), before);
}

} // namespace
} // namespace tavrick
