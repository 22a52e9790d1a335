#include "History/Format/HistoryBlock.h"
#include "History/HistoryArchive.h"

#include "SyntheticHistory.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

// 2025-03-06 and 2025-03-07, 00:00 UTC.
const Date blockYesterday = Date::fromUnix(1741219200);
const Date blockToday = Date::fromUnix(1741305600);

HistoryDay dayWithOneMinute(Date start) {
    HistoryDay day(start);
    const auto seconds = static_cast<std::int64_t>(start.unixSeconds()) + 600;
    for (const auto& [metric, value] : synthetic::values(seconds)) day.values[metric][10] = value;
    day.events.push_back(synthetic::event(seconds));
    return day;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A block's day comes from its header: a block under one day's name whose
// header names another day (a file copied or renamed by hand, or damaged in
// its header) holds nothing of the named day, and the archive reads nothing
// of it as that day's, as it does with a head file of another day.
TEST(HistoryArchiveBlocks, ABlockWhoseHeaderNamesAnotherDayIsNotReadAsItsNamesDay) {
    struct Case {
        const char* name;
        Date headerDay;
        bool readable;
    };
    const Case cases[] = {
        {"its own day", blockToday, true},
        {"the day before", blockYesterday, false},
        {"a second past midnight", blockToday.adding(1), false},
        {"a day no calendar holds", Date::fromUnix(-9.2e18), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path folder = dir.path() / "History";
        Bytes block = HistoryBlock::encode(dayWithOneMinute(blockToday));
        const Bytes other = HistoryBlock::encode(HistoryDay(c.headerDay));
        std::copy(other.begin() + 6, other.begin() + 14, block.begin() + 6);
        const fs::path path = folder / (HistoryArchive::dayText(blockToday) + ".block");
        writeFile(path, block);

        HistoryArchive archive(folder);
        const auto day = archive.day(blockToday);
        const auto hours = archive.hours(blockToday);
        if (c.readable) {
            ASSERT_TRUE(day);
            EXPECT_EQ(day->start, blockToday);
            EXPECT_EQ(day->events.size(), 1u);
            ASSERT_TRUE(hours);
            EXPECT_EQ(hours->start, blockToday);
        } else {
            EXPECT_TRUE(!day || (day->start == blockToday && day->values.empty() && day->events.empty()));
            EXPECT_TRUE(!hours || (hours->start == blockToday && hours->values.empty()));
            // Compaction leaves the file in place, as with any block it cannot read.
            archive.compact(blockToday.adding(3 * 86400));
            EXPECT_TRUE(fs::exists(path));
        }
    }
}

} // namespace
} // namespace tavrick
