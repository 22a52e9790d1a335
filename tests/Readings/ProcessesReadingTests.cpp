/*
 * Checks how a process list is ranked and how it travels through JSON. The ranking tests build
 * rows that differ in pid and cpu, pass top a weight function and a count, and compare only the
 * pids of what comes back, so order and length decide the outcome. One of them sets top against a
 * full stable sort over seeded random lists. The JSON tests compare exact text, which makes key
 * order and number format part of what is checked.
 */
#include "Readings/Processes/ProcessesReading.h"
#include "Support/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tavrick {
namespace {

// The name follows from the pid, so the pid alone identifies a row. Everything else keeps its
// default, which the JSON tests rely on when they expect memory 0 and isExact false.
ProcessUsage row(std::int32_t pid, double cpu) {
    ProcessUsage p;
    p.pid = pid;
    p.name = "p" + std::to_string(pid);
    p.cpu = cpu;
    return p;
}

std::vector<std::int32_t> pids(const std::vector<ProcessUsage>& rows) {
    std::vector<std::int32_t> out;
    for (const auto& r : rows) out.push_back(r.pid);
    return out;
}

TEST(ProcessesReading, TopIsAStableHeaviestFirstPrefix) {
    ProcessesReading reading;
    // Rows 1 and 3 tie at 0.5, so a cut at three rows must keep 1 and drop 3, while a count past
    // the end gives all four rows.
    reading.processes = {row(1, 0.5), row(2, 2.0), row(3, 0.5), row(4, 1.0)};
    auto cpu = [](const ProcessUsage& p) { return p.cpu; };
    EXPECT_EQ(pids(reading.top(cpu, 3)), (std::vector<std::int32_t>{2, 4, 1}));
    EXPECT_EQ(pids(reading.top(cpu, 10)), (std::vector<std::int32_t>{2, 4, 1, 3}));
    EXPECT_TRUE(reading.top(cpu, 0).empty());
    EXPECT_EQ(pids(reading.processes), (std::vector<std::int32_t>{1, 2, 3, 4})); // untouched
}

TEST(ProcessesReading, TopPutsRowsWithoutANumberLast) {
    ProcessesReading reading;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Infinity counts as a number and leads, and -1 still ranks above both NaN rows, which keep
    // their own order: 4, 2, 5, then 1, 3.
    reading.processes = {row(1, nan), row(2, 1), row(3, nan), row(4, std::numeric_limits<double>::infinity()),
                         row(5, -1)};
    auto cpu = [](const ProcessUsage& p) { return p.cpu; };
    EXPECT_EQ(pids(reading.top(cpu, 5)), (std::vector<std::int32_t>{4, 2, 5, 1, 3}));
    EXPECT_TRUE(reading.top(cpu, -3).empty());
}

// Only the rows asked for are put in order: whatever the count, they must be
// the first rows of a stable heaviest-first sort of all of them, with rows
// that weigh no number after all others. Weights come from a few values so
// that ties (0 and -0 among them), infinities and NaNs are frequent.
TEST(ProcessesReading, TopIsThePrefixOfAStableSortOfAllRows) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 0.5, 0.5, 1.0, 2.0, -1.0, inf, -inf, nan};
    // The fixed seed gives the same lists on each run, so a failing round can be repeated.
    std::mt19937 random(20261215);
    auto cpu = [](const ProcessUsage& p) { return p.cpu; };
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = round % 40;
        ProcessesReading reading;
        for (std::size_t i = 0; i < size; ++i)
            reading.processes.push_back(row(static_cast<std::int32_t>(i + 1), values[random() % std::size(values)]));
        std::vector<ProcessUsage> all = reading.processes;
        // A NaN compares false with everything, which would make it tie with all numbers and break
        // the ordering stable_sort requires. It is therefore handled before the plain comparison:
        // a number goes before a NaN, and two NaNs tie.
        std::stable_sort(all.begin(), all.end(), [](const ProcessUsage& a, const ProcessUsage& b) {
            if (std::isnan(a.cpu) || std::isnan(b.cpu)) return !std::isnan(a.cpu) && std::isnan(b.cpu);
            return b.cpu < a.cpu;
        });
        for (const std::int64_t count : {std::int64_t{0}, std::int64_t{1}, std::int64_t{3}, std::int64_t(size / 2),
                                         std::int64_t(size), std::int64_t(size) + 5}) {
            // Clamped because the expected prefix is cut with iterators: a count of 3 on a one-row
            // list would otherwise run past the end.
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, std::int64_t(size)));
            const std::vector<ProcessUsage> expected(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_EQ(pids(reading.top(cpu, count)), pids(expected)) << "round " << round << ", count " << count;
        }
    }
}

TEST(ProcessesReading, MinimalRowEncodesItsRequiredKeysOnly) {
    ProcessUsage p = row(42, 0.25);
    // The largest 64-bit value; passing through a double would round it up to
    // 18446744073709551616.
    p.memory = 18446744073709551615ull;
    EXPECT_EQ(json::write(p.toJson()), R"({"pid":42,"name":"p42","cpu":0.25,"memory":18446744073709551615,"isExact":false})");

    p.path = "/usr/bin/p";
    p.diskReadPerSecond = 1;
    p.diskWritePerSecond = 2;
    p.watts = 3;
    p.gpu = 0.5;
    p.wakeupsPerSecond = 4;
    p.threads = 9;
    p.responsiblePID = 7;
    p.uid = 1000;
    p.isExact = true;
    p.started = Date{-12.5};
    EXPECT_EQ(ProcessUsage::fromJson(p.toJson()), p);
    EXPECT_EQ(p.toJson().back(), -12.5); // "started" last, as a date
}

TEST(ProcessesReading, DecodingNeedsTheRequiredKeys) {
    auto decoded = ProcessUsage::fromJson(json::parse(R"({"pid":1,"name":"a","cpu":0,"memory":5,"isExact":true})"));
    EXPECT_FALSE(decoded.started);
    EXPECT_FALSE(decoded.threads);
    EXPECT_THROW(ProcessUsage::fromJson(json::parse(R"({"pid":1,"name":"a","cpu":0,"isExact":true})")),
                 DecodingError);
    // One row without isExact makes the whole list fail; it is not skipped.
    EXPECT_THROW(ProcessesReading::fromJson(json::parse(
                     R"({"processes":[{"pid":1,"name":"a","cpu":0,"memory":5}],"count":1})")),
                 DecodingError);
    // 3000000000 is above the 32-bit maximum of 2147483647 and must be refused, not wrapped.
    EXPECT_THROW(ProcessUsage::fromJson(json::parse(R"({"pid":3000000000,"name":"a","cpu":0,"memory":5,"isExact":true})")),
                 DecodingError);

    ProcessesReading reading;
    reading.processes = {row(1, 0)};
    // The count is kept apart from the list length: one row with a count of 3 is valid and
    // survives the round trip.
    reading.count = 3;
    EXPECT_EQ(json::write(reading.toJson()),
              R"({"processes":[{"pid":1,"name":"p1","cpu":0,"memory":0,"isExact":false}],"count":3})");
    EXPECT_EQ(ProcessesReading::fromJson(reading.toJson()), reading);
}

} // namespace
} // namespace tavrick
