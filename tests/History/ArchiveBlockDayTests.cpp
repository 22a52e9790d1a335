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
const Date yesterday = Date::fromUnix(1741219200);
const Date today = Date::fromUnix(1741305600);

HistoryDay dayWithOneMinute(Date start) {
    HistoryDay day(start);
    const auto seconds = static_cast<std::int64_t>(start.unixSeconds()) + 600;
    for (const auto& [metric, value] : synthetic::values(seconds)) day.values[metric][10] = value;
    day.events.push_back(synthetic::event(seconds));
    return day;
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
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
        {"its own day", today, true},
        {"the day before", yesterday, false},
        {"a second past midnight", today.adding(1), false},
        {"a day no calendar holds", Date::fromUnix(-9.2e18), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path folder = dir.path() / "History";
        Bytes block = HistoryBlock::encode(dayWithOneMinute(today));
        const Bytes other = HistoryBlock::encode(HistoryDay(c.headerDay));
        std::copy(other.begin() + 6, other.begin() + 14, block.begin() + 6);
        const fs::path path = folder / (HistoryArchive::dayText(today) + ".block");
        writeBytes(path, block);

        HistoryArchive archive(folder);
        const auto day = archive.day(today);
        const auto hours = archive.hours(today);
        if (c.readable) {
            ASSERT_TRUE(day);
            EXPECT_EQ(day->start, today);
            EXPECT_EQ(day->events.size(), 1u);
            ASSERT_TRUE(hours);
            EXPECT_EQ(hours->start, today);
        } else {
            EXPECT_TRUE(!day || (day->start == today && day->values.empty() && day->events.empty()));
            EXPECT_TRUE(!hours || (hours->start == today && hours->values.empty()));
            // Compaction leaves the file in place, as with any block it cannot read.
            archive.compact(today.adding(3 * 86400));
            EXPECT_TRUE(fs::exists(path));
        }
    }
}

} // namespace
} // namespace tavrick
