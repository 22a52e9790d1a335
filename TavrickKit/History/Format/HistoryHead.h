#pragma once

// The head file of the open UTC day: an append-only log of small framed
// records, one per closed minute of values, minute of busiest apps, minute of
// connections and event, so that a crash costs at most the records not yet
// written. Texts are interned: names and series keys are defined once per
// file (or once after each reset record) and referred to by small indices.
//
// Layout (integers little-endian):
//   0  "TVRH"
//   4  u16 version (1)
//   6  i64 day start, whole seconds since 1970
//   14 records: A5 | u8 type | u32 payload length L | payload | u32 CRC-32 of
//      type, length and payload
//
// Pure functions only: the archive owns the file, its lock and the tables.

#include "History/Format/ByteReader.h"
#include "History/Network/ConnectionFlow.h"
#include "History/HistoryDay.h"
#include "History/HistoryEvent.h"
#include "History/Metric.h"
#include "History/Culprits/MinuteCulprits.h"
#include "History/MinuteValue.h"
#include "Support/Date.h"
#include "Support/Bytes.h"
#include "Support/JsonFwd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrick::HistoryHead {

inline constexpr std::uint16_t formatVersion = 1;
inline constexpr std::size_t headerSize = 14;
inline constexpr std::uint8_t syncByte = 0xA5;
// Sync, type, length and CRC around a payload.
inline constexpr std::size_t frameOverhead = 10;
inline constexpr std::uint32_t maxPayload = 1048576;

// Reader limits: a record that breaks one is dropped and counted as damage.
inline constexpr std::uint64_t maxIndex = 16777216;
inline constexpr std::uint64_t maxEntries = 4096;
inline constexpr std::uint64_t maxFlows = 4096;
inline constexpr std::uint64_t maxPortCode = 65536;
inline constexpr std::uint64_t maxEventCount = 16777216;
inline constexpr std::uint64_t maxPid = 16777216;
// 48 hours less one millisecond.
inline constexpr std::uint64_t maxEventMilliseconds = 172799999;

enum class RecordType : std::uint8_t {
    name = 1,
    series = 2,
    values = 3,
    culprits = 4,
    event = 5,
    path = 6,
    connections = 7,
    reset = 8,
};

// The writer's intern state of one open head file.
struct Tables {
    // Every name, address, host, subject and detail written so far.
    std::unordered_map<std::string, std::int64_t> names;
    // Series key -> series index.
    std::unordered_map<std::string, std::int64_t> series;
    // App name -> the executable path last written for it.
    std::unordered_map<std::string, std::string> pathsWritten;
    std::int64_t nextName = 0;
    std::int64_t nextSeries = 0;

    bool operator==(const Tables&) const = default;
};

// What reading a head file gives back.
struct Read {
    HistoryDay day;
    // The intern tables as the file left them, so appending can go on.
    Tables tables;
    // The offset just past the last valid frame (14 when there is none);
    // the archive cuts a torn tail there.
    std::size_t validLength = headerSize;
    // Damaged stretches skipped plus valid frames whose payload did not decode.
    std::int64_t damaged = 0;
};

// One valid frame found in a file.
struct Frame {
    std::uint8_t type = 0;
    // A view into the file's bytes.
    std::span<const std::uint8_t> payload;
    // The offset just past the frame.
    std::size_t end = 0;
};

// Writers: each returns the bytes to append, in order, and updates the tables.

// The 14 header bytes of a day's file (version 1).
Bytes header(Date dayStart);
// One frame around a payload.
Bytes record(RecordType type, std::span<const std::uint8_t> payload);
// The index of a name; a name not yet in the tables takes the next index and
// its name record is appended to `into` first.
std::int64_t intern(const std::string& name, Tables& tables, Bytes& into);
// Series records for new keys, then the values record of one minute (keyless
// metrics left out, entries in ascending key order). More entries than a
// reader accepts in one record are spread over several records of the minute.
Bytes valuesRecord(const std::map<Metric, MinuteValue>& values, std::int64_t minute, Tables& tables);
// Name records for new names, the culprits record (at most 255 per kind),
// then a path record for every culprit of the minute whose path is new or
// changed (with any name records they need).
Bytes culpritsRecord(const MinuteCulprits& culprits, std::int64_t minute,
                     const std::map<std::string, std::string>& paths, Tables& tables);
// Name records for new texts, then the connections record of one minute.
Bytes flowsRecord(const std::vector<ConnectionFlow>& flows, std::int64_t minute, Tables& tables);
// Name records for a new subject or detail, then the event record.
Bytes eventRecord(const HistoryEvent& event, Date dayStart, Tables& tables);

// Reader.

// The whole file back, or nothing when it is no head file (shorter than the
// header, another magic, or version 0). Any other version is read as 1.
std::optional<Read> read(std::span<const std::uint8_t> file);
// The valid frame at an offset, or nothing.
std::optional<Frame> parseRecord(std::span<const std::uint8_t> file, std::size_t offset);
// The first offset after `offset` where a valid frame starts, or nothing.
std::optional<std::size_t> nextRecord(std::span<const std::uint8_t> file, std::size_t offset);

// An event payload: the event, nothing when it is dropped (unknown kind, 48
// hours or more after the day start), or ByteReader::Error.
std::optional<HistoryEvent> readEvent(ByteReader& reader, Date dayStart,
                                      const std::unordered_map<std::uint64_t, std::string>& names);

// Index -> name, or null when the index names nothing.
using NameLookup = std::function<const std::string*(std::uint64_t)>;
// A connection list (shared with the block file's flow lists). Throws
// ByteReader::Error.
std::vector<ConnectionFlow> readFlows(ByteReader& reader, const NameLookup& lookup);
// Writes a connection list; `indexOf` gives each text's index.
void appendFlows(Bytes& data, const std::vector<ConnectionFlow>& flows,
                 const std::function<std::uint64_t(const std::string&)>& indexOf);

} // namespace tavrick::HistoryHead
