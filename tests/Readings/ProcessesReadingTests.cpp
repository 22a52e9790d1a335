#include "Readings/Processes/ProcessesReading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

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
    reading.processes = {row(1, nan), row(2, 1), row(3, nan), row(4, std::numeric_limits<double>::infinity()),
                         row(5, -1)};
    auto cpu = [](const ProcessUsage& p) { return p.cpu; };
    EXPECT_EQ(pids(reading.top(cpu, 5)), (std::vector<std::int32_t>{4, 2, 5, 1, 3}));
    EXPECT_TRUE(reading.top(cpu, -3).empty());
}

TEST(ProcessesReading, MinimalRowEncodesItsRequiredKeysOnly) {
    ProcessUsage p = row(42, 0.25);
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
    EXPECT_THROW(ProcessesReading::fromJson(json::parse(
                     R"({"processes":[{"pid":1,"name":"a","cpu":0,"memory":5}],"count":1})")),
                 DecodingError);
    EXPECT_THROW(ProcessUsage::fromJson(json::parse(R"({"pid":3000000000,"name":"a","cpu":0,"memory":5,"isExact":true})")),
                 DecodingError);

    ProcessesReading reading;
    reading.processes = {row(1, 0)};
    reading.count = 3;
    EXPECT_EQ(json::write(reading.toJson()),
              R"({"processes":[{"pid":1,"name":"p1","cpu":0,"memory":0,"isExact":false}],"count":3})");
    EXPECT_EQ(ProcessesReading::fromJson(reading.toJson()), reading);
}

} // namespace
} // namespace tavrick
