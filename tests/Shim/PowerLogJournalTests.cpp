#include "Shim/PowerLogJournal.h"
#include "Shim/PowerLogRecords.h"

#include "Support/ToolRunner.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavrick {
namespace {

using shim::JournalEntry;
using shim::PowerLogRecord;

constexpr std::uint64_t evening = 1709589600ULL * 1'000'000; // 22:00 UTC, the night's first entry
constexpr std::uint64_t always = ~0ULL;

std::vector<JournalEntry> night() {
    return shim::parseJournalExport(test::readFile(test::fixturePath("powerlog/night.export")));
}

std::map<std::string, std::string> asMap(const PowerLogRecord& record) { return {record.begin(), record.end()}; }

// (domain, message) of each record.
std::vector<std::pair<std::string, std::string>> outline(const std::vector<PowerLogRecord>& records) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : records) {
        auto m = asMap(r);
        out.emplace_back(m["com.apple.iokit.domain"], m["Message"]);
    }
    return out;
}

TEST(PowerLogJournal, ExportParserReadsTextAndBinaryFields) {
    auto entries = night();
    ASSERT_EQ(entries.size(), 14u);
    EXPECT_EQ(entries[0].realtime, evening);
    EXPECT_EQ(entries[0].fields.at("MESSAGE"), "Lid closed.");
    EXPECT_EQ(entries[1].fields.at("_PID"), "4100");
    EXPECT_EQ(entries[1].fields.at("MESSAGE_ID"), shim::sleepStartID);
    // The kernel's message holds a line break, so the export stores it as
    // binary: a little-endian size and the bytes.
    EXPECT_EQ(entries[8].fields.at("MESSAGE"), "line one\nline two");
    EXPECT_EQ(entries[9].fields.at("MESSAGE"), "Entering sleep state 'suspend'...");
}

TEST(PowerLogJournal, ExportParserStopsAtATruncatedBinaryField) {
    std::string text = "__REALTIME_TIMESTAMP=5\nMESSAGE=a\n\n__REALTIME_TIMESTAMP=6\nMESSAGE\n";
    text += std::string("\x40\0\0\0\0\0\0\0", 8) + "short";
    auto entries = shim::parseJournalExport(text);
    // The first entry stands; the broken one is never made up from the rest.
    ASSERT_GE(entries.size(), 1u);
    EXPECT_EQ(entries[0].fields.at("MESSAGE"), "a");
    for (const auto& e : entries) EXPECT_NE(e.fields.count("MESSAGE") ? e.fields.at("MESSAGE") : "", "short");
    // Entries without a realtime stamp are dropped.
    EXPECT_TRUE(shim::parseJournalExport("MESSAGE=x\n\n__REALTIME_TIMESTAMP=zz\nMESSAGE=y\n").empty());
}

TEST(PowerLogJournal, NightBecomesSleepsDarkWakesAndWakes) {
    auto records = shim::powerLogRecords(night(), 0, always);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Sleep", "Entering sleep state 'suspend'..."},
        {"DarkWake", "System returned from sleep state. Wake due to RTC alarm"},
        {"Sleep", "Entering sleep state 'suspend'..."},
        {"DarkWake", "System returned from sleep state. Wake due to RTC alarm"},
        {"Sleep", "Entering sleep state 'hibernate'..."},
        {"Wake", "System returned from sleep state. Wake due to lid opened"},
        {"Sleep", "Entering sleep state 'suspend'..."},
        {"Wake", "System returned from sleep state. Wake due to power button"},
        {"Sleep", "Entering sleep state 'suspend'..."},
        {"Wake", "Failed to put system to sleep. System resumed again: Device or resource busy"},
    };
    EXPECT_EQ(outline(records), expected);
    // Times keep the microseconds.
    EXPECT_EQ(asMap(records[0])["Time"], "1709589602.000000");
    EXPECT_EQ(asMap(records[7])["Time"], "1709642700.300000");
}

TEST(PowerLogJournal, SpanLimitsTheRecordsButNotTheirReading) {
    auto entries = night();
    // From 01:00 (the first dark wake) up to, not including, 03:00:04.
    const std::uint64_t since = (1709589600ULL + 3 * 3600) * 1'000'000;
    const std::uint64_t until = (1709589600ULL + 5 * 3600 + 4) * 1'000'000;
    auto records = shim::powerLogRecords(entries, since, until);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(asMap(records[0])["com.apple.iokit.domain"], "DarkWake");
    // The wake at 03:00 is still known to be dark from the sleep after the span.
    EXPECT_EQ(asMap(records[2])["com.apple.iokit.domain"], "DarkWake");
}

TEST(PowerLogJournal, WakeCauseMustFollowWithinThirtySeconds) {
    auto entries = night();
    // Move "Lid opened." a minute after the wake.
    for (auto& e : entries)
        if (e.fields.count("MESSAGE") && e.fields["MESSAGE"] == "Lid opened.") e.realtime += 59'000'000;
    auto records = shim::powerLogRecords(entries, 0, always);
    EXPECT_EQ(asMap(records[5])["Message"], "System returned from sleep state.");
}

TEST(PowerLogJournal, WakeOfAnotherSleepProcessIsAFullWake) {
    std::vector<JournalEntry> entries = {
        {100'000'000, {{"MESSAGE_ID", shim::sleepStartID}, {"_PID", "10"}, {"MESSAGE", "Entering sleep state 'suspend'..."}}},
        {200'000'000, {{"MESSAGE_ID", shim::sleepStopID}, {"_PID", "10"}, {"MESSAGE", "System returned from sleep state."}}},
        {205'000'000, {{"MESSAGE_ID", shim::sleepStartID}, {"_PID", "11"}, {"MESSAGE", "Entering sleep state 'suspend'..."}}},
        {300'000'000, {{"MESSAGE_ID", shim::sleepStopID}, {"MESSAGE", "System returned from sleep state."}}},
    };
    auto records = shim::powerLogRecords(entries, 0, always);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(asMap(records[1])["com.apple.iokit.domain"], "Wake");
    EXPECT_EQ(asMap(records[3])["com.apple.iokit.domain"], "Wake");
}

// ---- the reader over a real journal ------------------------------------------

constexpr const char* journalRemote = "/lib/systemd/systemd-journal-remote";

// Writes the night into a journal file of its own, as journald would have.
bool writeJournal(const std::filesystem::path& folder, const char* name = "night.journal") {
    if (!std::filesystem::exists(journalRemote)) return false;
    auto out = runTool(journalRemote,
                       {"-o", (folder / name).string(), test::fixturePath("powerlog/night.export").string()});
    return out.has_value() && std::filesystem::exists(folder / name);
}

struct Collected {
    std::vector<std::map<std::string, std::string>> records;
};

void collect(void* context, const char* const* keys, const char* const* values, int32_t count) {
    auto* c = static_cast<Collected*>(context);
    std::map<std::string, std::string> record;
    for (int32_t i = 0; i < count; ++i) record[keys[i]] = values[i];
    c->records.push_back(std::move(record));
}

TEST(PowerLogReader, ReadsTheJournalFolder) {
    test::TempDir dir;
    if (!writeJournal(dir.path())) GTEST_SKIP() << "systemd-journal-remote is not installed";
    Collected all;
    EXPECT_EQ(tavrick_power_log_read(nullptr, dir.path().c_str(), 0, 2'000'000'000, &all, collect), 10);
    ASSERT_EQ(all.records.size(), 10u);
    EXPECT_EQ(all.records[1]["com.apple.iokit.domain"], "DarkWake");
    EXPECT_EQ(all.records[5]["Message"], "System returned from sleep state. Wake due to lid opened");

    // From 12:30 on: the afternoon's two sleeps.
    Collected afternoon;
    EXPECT_EQ(tavrick_power_log_read(nullptr, dir.path().c_str(), 1709641800, 2'000'000'000, &afternoon, collect), 4);
    EXPECT_EQ(afternoon.records[0]["Time"], "1709641800.000000");
}

// A user outside the groups that may read the journal opens it without an
// error and with none of its files: told apart from a journal that simply
// holds nothing, by the files its folders hold that this user may not read.
TEST(PowerLogReader, AJournalKeptFromThisUserIsToldFromAnEmptyOne) {
    test::TempDir dir;
    const FileSystemRoot root(dir.path());
    std::set<std::string> denied;
    auto readable = [&](const std::filesystem::path& file) { return !denied.count(file.filename().string()); };
    EXPECT_FALSE(shim::journalDenied(false, root, readable)) << "no journal folders";
    dir.write("/var/log/journal/0123abcd/system.journal", "x");
    dir.write("/var/log/journal/0123abcd/user-1000.journal", "x");
    dir.write("/var/log/journal/0123abcd/notes.txt", "x");
    dir.write("/run/log/journal/system.journal~", "x");
    EXPECT_FALSE(shim::journalDenied(false, root, readable)) << "every file readable";
    // Only journal files count.
    denied = {"notes.txt", "system.journal~"};
    EXPECT_FALSE(shim::journalDenied(false, root, readable));
    denied = {"system.journal"};
    EXPECT_TRUE(shim::journalDenied(false, root, readable));
    // Some file was opened: the journal is read, whatever else it holds.
    EXPECT_FALSE(shim::journalDenied(true, root, readable));
    // The volatile journal, straight in its folder.
    test::TempDir other;
    other.write("/run/log/journal/system.journal", "x");
    EXPECT_TRUE(shim::journalDenied(false, FileSystemRoot(other.path()), readable));
}

TEST(PowerLogReader, UnopenableJournalIsAFailureAndEmptyOneIsNot) {
    test::TempDir dir;
    Collected c;
    EXPECT_EQ(tavrick_power_log_read(nullptr, (dir.path() / "missing").c_str(), 0, 2'000'000'000, &c, collect), -1);
    // A folder with no journal files opens and has nothing to say.
    EXPECT_EQ(tavrick_power_log_read(nullptr, dir.path().c_str(), 0, 2'000'000'000, &c, collect), 0);
    EXPECT_TRUE(c.records.empty());
}

TEST(PowerLogReader, FindsTheMachineJournalUnderTheShimRoot) {
    test::TempDir dir;
    // The machine's journal is journald's system journal; users' journals
    // say nothing of sleep.
    const auto folder = dir.path() / "var/log/journal/0f5b2c6d8a1e4b3c9d7e6f5a4b3c2d1e";
    std::filesystem::create_directories(folder);
    if (!writeJournal(folder, "system.journal")) GTEST_SKIP() << "systemd-journal-remote is not installed";
    Collected c;
    const int32_t n = tavrick_power_log_read(dir.path().c_str(), nullptr, 0, 2'000'000'000, &c, collect);
    EXPECT_EQ(n, 10);
}

} // namespace
} // namespace tavrick
