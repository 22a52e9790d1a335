#pragma once

// What a paired machine is trusted with: readings, not the watcher's memory
// or screen. Every value that arrives from another machine passes through
// `bounded` before it is kept or shown, so lists have a ceiling, texts a
// length, numbers are finite and in range, and names carry no control
// characters. In the other direction `trimmed` keeps a reading's process
// list to the processes that matter. All are pure and never fail.

#include "History/Culprits/MinuteCulprits.h"
#include "History/HistorySlice.h"
#include "History/Metric.h"
#include "Readings/SystemReading.h"
#include "Remote/RemoteHello.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>
#include <string>
#include <string_view>

namespace tavrick::RemoteWire {

// Name cut to 64 scalars without control characters; version, and at most
// 16 features, each without control characters and cut to 32 characters
// (of at most 128 scalars). The facts'
// texts lose their control characters and are cut to 256 scalars.
RemoteHello bounded(RemoteHello hello);

// At most 5 culprits per kind, each name without control characters and cut
// to 128 scalars; values and the date unchanged.
MinuteCulprits bounded(MinuteCulprits culprits);

// Each list cut to its ceiling (400 processes and sensors, 16 sensor groups
// and fans, 512 cores, 64 clusters, disks, volumes, drives, blockers and
// interfaces, 32 accessories), and every text without control characters
// and cut to 1024 scalars.
SystemReading bounded(SystemReading reading);

// Step in [60, 86400]; at most 512 series of at most 3000 points, each
// within its series' range (`boundedPoints`; fans numbered 64 or more
// dropped); at most 3000 hours of
// culprits; paths bounded as `boundedPaths` (4000); at most 20,000 events, notable ones
// first, texts cut and numbers clamped, sorted by date; at most 500 flows;
// the first 401 unreadable days.
HistorySlice bounded(HistorySlice slice);

// Every list cut to the ceiling `bounded` keeps (a watcher keeps no more of
// it); then a reading with more than 60 processes keeps only the union of the
// top 30 by CPU, 20 by memory, 15 by watts, 10 by disk traffic and 10 by GPU,
// in the reading's order; the count, threads and every other figure
// unchanged.
SystemReading trimmed(SystemReading reading);

// Series of a slice or a day kept, points kept per series, entries of an
// app-to-path table kept (a longer table is dropped whole) and the
// scalars kept of each path.
inline constexpr std::size_t seriesKept = 512;
inline constexpr std::size_t pointsKept = 3000;
inline constexpr std::size_t pathsKept = 4000;
inline constexpr std::int64_t pathScalars = 1024;
// Entries of a culprit minute's app-to-path table kept; a longer table is
// dropped whole, on the client's thread as the minute is received.
inline constexpr std::size_t culpritPathsKept = 50;
// Days a slice may list as unreadable: a look-back spans at most 400 days.
inline constexpr std::size_t unreadableDaysKept = 401;

// Whether a slice series is kept: every metric but a fan numbered 64 or more.
bool keepsMetric(const Metric& metric);

// The first 3000 points of a series, those whose value lies outside the
// range of the metric's quantity (Readings/QuantityBounds), or is not a
// number, dropped: what this machine's history would not keep either.
std::vector<HistoryPoint> boundedPoints(const Metric& metric, std::vector<HistoryPoint> points);

// An app-to-path table: none when it has more than `most` entries; else
// every name and path without control characters, names cut to 128
// scalars as the culprits' are, paths to 1024.
std::map<std::string, std::string> boundedPaths(std::map<std::string, std::string> paths, std::size_t most);

// The first `count` user-perceived characters (grapheme clusters).
std::string firstCharacters(std::string_view text, std::size_t count);

} // namespace tavrick::RemoteWire
