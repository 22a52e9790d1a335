#pragma once

// Synthetic minutes of history, a pure function of the minute, so that a
// process that reads an archive can tell exactly what a writer recorded.
// Shared by the archive tests and the history-writer and history-reader
// tools.

#include "History/Network/ConnectionFlow.h"
#include "History/Format/Crc32.h"
#include "History/Format/HistoryBlockSections.h"
#include "History/HistoryDay.h"
#include "History/HistoryEvent.h"
#include "History/Metric.h"
#include "History/Culprits/MinuteCulprits.h"
#include "History/MinuteValue.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavrick::synthetic {

// The minute's number since 1970.
inline std::int64_t minuteNumber(std::int64_t unixSeconds) {
    return unixSeconds >= 0 ? unixSeconds / 60 : -((-unixSeconds + 59) / 60);
}

inline std::map<Metric, MinuteValue> values(std::int64_t unixSeconds) {
    const std::int64_t n = minuteNumber(unixSeconds);
    const auto at = [&](std::int64_t modulo) { return static_cast<double>(((n % modulo) + modulo) % modulo); };
    std::map<Metric, MinuteValue> out;
    out[Metric::cpuUser()] = {at(100) / 100, at(100) / 100 + 0.05};
    out[Metric::cpuSystem()] = {at(37) / 100, at(37) / 50};
    out[Metric::memoryUsed()] = {1e9 + at(1000) * 1048576, 2e9};
    out[Metric::networkIn()] = {at(5000) * 100, at(5000) * 300};
    out[Metric::temperature(SensorGroup::cpu)] = {40 + at(30) * 0.5, 60 + at(30) * 0.5};
    out[Metric::fan(0)] = {1200 + at(7) * 100, 2400};
    return out;
}

inline MinuteCulprits culprits(std::int64_t unixSeconds) {
    const std::int64_t n = minuteNumber(unixSeconds);
    MinuteCulprits record(Date::fromUnix(static_cast<double>(n * 60)));
    record.cpu = {{"App" + std::to_string(n % 7), 1.5}, {"Compiler", 0.25}};
    record.memory = {{"Browser", 1073741824.0 + static_cast<double>(n % 11) * 1048576}};
    record.network = {{"Mail", 2000}};
    return record;
}

inline std::map<std::string, std::string> paths() {
    return {{"Browser", "/usr/bin/browser"}, {"Compiler", "/usr/bin/cc"}, {"Mail", "/usr/bin/mail"}};
}

inline HistoryEvent event(std::int64_t unixSeconds) {
    const std::int64_t n = minuteNumber(unixSeconds);
    return HistoryEvent(Date::fromUnix(static_cast<double>(n * 60) + 30.5), HistoryEvent::Kind::processStarted,
                        "worker" + std::to_string(n % 5), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        static_cast<std::int32_t>(1000 + n % 100));
}

inline std::vector<ConnectionFlow> flows(std::int64_t unixSeconds) {
    const std::int64_t n = minuteNumber(unixSeconds);
    return {ConnectionFlow{"Browser", "192.0.2." + std::to_string(n % 200), 443, std::string("example.org"),
                           static_cast<double>(1000 + n % 1000), 200}};
}

// A checksum of one minute's values that survives compaction: each number is
// taken in the step in which the block file stores its series.
inline std::uint32_t checksum(const std::map<Metric, MinuteValue>& values) {
    std::uint32_t crc = 0;
    auto feed = [&](const void* data, std::size_t size) {
        crc = crc32(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size), crc);
    };
    for (const auto& [metric, value] : values) {
        const auto key = metric.key();
        if (!key) continue;
        const double quantum = HistoryBlock::quantum(metric);
        const std::int64_t mean = std::llround(value.mean / quantum);
        const std::int64_t max = std::llround(value.max / quantum);
        feed(key->data(), key->size());
        feed(&mean, sizeof mean);
        feed(&max, sizeof max);
    }
    return crc;
}

// The values of each minute of a day, by the minute's Unix seconds.
inline std::map<std::int64_t, std::map<Metric, MinuteValue>> minutesOf(const HistoryDay& day) {
    std::map<std::int64_t, std::map<Metric, MinuteValue>> out;
    for (const auto& [metric, minutes] : day.values)
        for (const auto& [minute, value] : minutes)
            out[static_cast<std::int64_t>(std::llround(day.dateOfMinute(minute).unixSeconds()))][metric] = value;
    return out;
}

} // namespace tavrick::synthetic
