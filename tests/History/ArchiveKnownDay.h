#pragma once

// A small, fixed day of history for the archive format tests: a few series
// of every quantum, culprits with paths, events with every optional field,
// connections with and without port and host. Its head and block files are
// kept as golden files under tests/fixtures/history/.

#include "History/HistoryDay.h"
#include "History/Format/HistoryHead.h"
#include "Support/Bytes.h"
#include "Support/Date.h"
#include "Support/JsonFwd.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <cstdint>

namespace tavrick::test {

// 2025-03-07 00:00:00 UTC.
inline Date knownDayStart() { return Date::fromUnix(1741305600); }

inline HistoryDay knownDay() {
    HistoryDay day(knownDayStart());
    const std::int64_t minutes[] = {0, 1, 2, 5, 59, 60, 61, 720, 1439};
    int i = 0;
    for (std::int64_t minute : minutes) {
        const double x = static_cast<double>(i++);
        day.values[Metric::cpuUser()][minute] = {0.125 + 0.01 * x, 0.5 + 0.02 * x};
        day.values[Metric::cpuSystem()][minute] = {0.05, 0.0625};
        day.values[Metric::cluster("P")][minute] = {0.3 - 0.01 * x, 0.9};
        day.values[Metric::clusterFrequency("P")][minute] = {2400 + 100 * x, 3504};
        day.values[Metric::memoryUsed()][minute] = {8.0 * 1073741824 + 1048576 * x, 9.0 * 1073741824};
        day.values[Metric::networkIn()][minute] = {1500.0 * x, 98000};
        day.values[Metric::diskWrite()][minute] = {0, 0};
        day.values[Metric::temperature(SensorGroup::cpu)][minute] = {45.25 + x, 71.5};
        day.values[Metric::fan(0)][minute] = {1200, 1800};
        day.values[Metric::internetLatency()][minute] = {0.0123, 0.0456};
        day.values[Metric::accessoryCharge("Keyboard", "Main")][minute] = {0.87, 0.87};
        day.values[Metric::volumeAvailable("/")][minute] = {1.5e11, 1.5e11};
        // Per-core series have no archive key and are never stored.
        day.values[Metric::coreUser(3)][minute] = {0.5, 0.75};
    }

    MinuteCulprits first(day.dateOfMinute(0));
    first.cpu = {{"Firefox", 1.25}, {"Terminal", 0.5}};
    first.memory = {{"Firefox", 2147483648.0}};
    first.energy = {{"Firefox", 3.5}};
    first.disk = {{"rsync", 12000000}};
    first.network = {{"Firefox", 250000}};
    day.culprits[0] = first;
    MinuteCulprits later(day.dateOfMinute(61));
    later.cpu = {{"Terminal", 0.75}, {"make", 3.9}};
    day.culprits[61] = later;
    day.paths = {{"Firefox", "/usr/lib/firefox/firefox"}, {"Terminal", "/usr/bin/gnome-terminal"}};

    using Kind = HistoryEvent::Kind;
    day.events = {
        HistoryEvent(day.start.adding(0.25), Kind::tavrickStarted),
        HistoryEvent(day.start.adding(30), Kind::appLaunched, "Firefox", "/usr/lib/firefox/firefox", std::nullopt,
                     std::nullopt, std::nullopt, 4242),
        HistoryEvent(day.start.adding(3600.5), Kind::thermal, "serious", std::nullopt, 2.0, 85.5),
        HistoryEvent(day.start.adding(3700), Kind::processEnded, "make", std::nullopt, std::nullopt, std::nullopt, 3,
                     1234),
        HistoryEvent(day.start.adding(86399.999), Kind::speedTest, std::nullopt, "wlan0", 512.25, 40.5),
    };

    day.connections[0] = {
        ConnectionFlow{"Firefox", "203.0.113.7", 443, "example.org", 150000, 20000},
        ConnectionFlow{"Firefox", "2001:db8::1", 443, std::nullopt, 4096, 1024},
    };
    day.connections[61] = {ConnectionFlow{"rsync", "198.51.100.2", std::nullopt, std::nullopt, 12000000, 300}};
    return day;
}

// The head file our writers make for the known day: the minutes in order,
// each with its values, culprits and connections, and the events last.
inline Bytes knownDayHead() {
    const HistoryDay day = knownDay();
    Bytes file = HistoryHead::header(day.start);
    HistoryHead::Tables tables;
    auto append = [&](const Bytes& bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); };
    std::map<std::int64_t, std::map<Metric, MinuteValue>> byMinute;
    for (const auto& [metric, points] : day.values)
        for (const auto& [minute, value] : points) byMinute[minute][metric] = value;
    for (const auto& [minute, values] : byMinute) {
        append(HistoryHead::valuesRecord(values, minute, tables));
        if (auto culprits = day.culprits.find(minute); culprits != day.culprits.end())
            append(HistoryHead::culpritsRecord(culprits->second, minute, day.paths, tables));
        if (auto flows = day.connections.find(minute); flows != day.connections.end())
            append(HistoryHead::flowsRecord(flows->second, minute, tables));
    }
    for (const auto& event : day.events) append(HistoryHead::eventRecord(event, day.start, tables));
    return file;
}

inline Bytes readBytes(const std::filesystem::path& path) {
    const std::string text = readFile(path);
    return Bytes(text.begin(), text.end());
}

// Compares with a golden file; with TAVRICK_WRITE_GOLDEN=1 in the
// environment writes it instead (after an intended format change only).
inline void expectGolden(const Bytes& bytes, const std::string& name) {
    const auto path = fixturePath("history/" + name);
    if (const char* write = std::getenv("TAVRICK_WRITE_GOLDEN"); write && std::string(write) == "1") {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        GTEST_SKIP() << "wrote " << path;
    }
    const Bytes golden = readBytes(path);
    ASSERT_FALSE(golden.empty()) << path;
    EXPECT_EQ(bytes, golden) << name << " changed: files written by earlier builds must stay readable";
}

} // namespace tavrick::test
