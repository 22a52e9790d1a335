#pragma once

// The bodies of the sections of a block file: how a finished day's series,
// culprits, paths, events and connection flows are laid out, and how every
// measured number is stored as a zigzag varint count of a quantum. Each body
// refers to texts by their index in the section's name table, which the
// container (HistoryBlock.h) writes in front of the body.
//
// Readers take a ByteReader and the section's names, check every count,
// delta and index against a fixed limit and throw ByteReader::Error on their
// first problem. Writers never fail: a value that a reader would refuse is
// clamped, cut or left out (see each writer).

#include "History/Format/ByteReader.h"
#include "History/Culprits/Culprit.h"
#include "History/HistoryDay.h"
#include "History/HistoryEvent.h"
#include "History/HistoryHours.h"
#include "History/Metric.h"
#include "History/Culprits/MinuteCulprits.h"
#include "Support/Date.h"
#include "Support/Bytes.h"
#include "Support/JsonFwd.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrick::HistoryBlock {

// Reader limits.
inline constexpr std::uint64_t maxNames = 16777216;
// Names reserved up front, whatever count a table claims.
inline constexpr std::uint64_t reservedNames = 65536;
inline constexpr std::uint64_t maxIndex = 16777216;
inline constexpr std::uint64_t maxSeries = 4096;
inline constexpr std::uint64_t maxMinutePoints = 1440;
inline constexpr std::uint64_t maxHourPoints = 24;
inline constexpr std::uint64_t maxHourMinutes = 60;
inline constexpr std::uint64_t maxPaths = 65536;
inline constexpr std::uint64_t maxEvents = 16777216;
inline constexpr std::uint64_t maxEventCount = 16777216;
inline constexpr std::uint64_t maxPid = 16777216;
// 48 hours in milliseconds: events at or past it are dropped.
inline constexpr std::uint64_t eventMillisecondsEnd = 172800000;
inline constexpr std::int64_t minutesInDay = 1440;
inline constexpr std::int64_t hoursInDay = 24;
// Quantised numbers stay within this, so the difference of two fits 64 bits.
inline constexpr double quantisedLimit = 4.6e18;

// The texts of one section while it is written, indexed from 0 in order of
// first use.
struct NameTable {
    std::unordered_map<std::string, std::uint64_t> indices;
    std::vector<std::string> names;

    // The text's index, adding it at the end when it is new.
    std::uint64_t index(const std::string& text);
};

// value / quantum rounded to the nearest integer, halves away from zero;
// not a number (or not finite) gives 0; clamped to +-4.6e18.
std::int64_t quantise(double value, double quantum);
// 0, -1, 1, -2, 2 -> 0, 1, 2, 3, 4, and back.
std::uint64_t zigzag(std::int64_t value);
std::int64_t unzigzag(std::uint64_t value);

// The step in which a series is stored. Written into the body, so this table
// binds only the writer.
double quantum(const Metric& metric);
// The step in which a culprit value is stored; not written, so it binds
// writer and reader alike.
double quantum(CulpritKind kind);

// Writers: each appends to a section body and adds texts to the section's table.

// Hour roll-up: series in hour form, hour culprits, paths, events.
void encodeHours(const HistoryHours& hours, NameTable& names, Bytes& body);
// Minute values (delta-coded), minute culprits, paths.
void encodeMinutes(const HistoryDay& day, NameTable& names, Bytes& body);
// Events in date order, times in milliseconds after `start`, delta-coded.
void encodeEvents(const std::vector<HistoryEvent>& events, Date start, NameTable& names, Bytes& body);
// A map of minute or hour index -> flows. Indices outside 0 ..< limit (1440
// for minutes, 24 for hours), which readers drop, are left out.
void encodeFlows(const std::map<std::int64_t, std::vector<ConnectionFlow>>& flows, NameTable& names, Bytes& body,
                 std::int64_t limit = minutesInDay);
// One minute's (or hour's) busiest apps, at most 255 per kind.
void encodeCulprits(const MinuteCulprits& culprits, NameTable& names, Bytes& body);
// App name -> path, in ascending name order.
void encodePaths(const std::map<std::string, std::string>& paths, NameTable& names, Bytes& body);

// Readers.

// The name table in front of a body.
std::vector<std::string> readStrings(ByteReader& reader);

// The key and quantum that open a series; the metric is absent when the key
// names none (the series is then read and dropped).
struct SeriesHeader {
    std::optional<Metric> metric;
    double quantum = 1;
};
SeriesHeader readSeries(ByteReader& reader);

// The `hours` body, dated from `start`; `connections` stays empty.
HistoryHours decodeHours(ByteReader& reader, const std::vector<std::string>& names, Date start);
// The `minutes` body into the day: each series and culprit minute is stored
// as soon as it is complete, so what came before a failure stays.
void decodeMinutes(ByteReader& reader, const std::vector<std::string>& names, HistoryDay& day);
// An event list, in file order.
std::vector<HistoryEvent> decodeEvents(ByteReader& reader, const std::vector<std::string>& names, Date start);
// One flow list; a flow whose app or address index names nothing is dropped.
std::vector<ConnectionFlow> decodeFlows(ByteReader& reader, const std::vector<std::string>& names);
// A flow map of indices below `limit` (1440 for minutes, 24 for hours).
std::map<std::int64_t, std::vector<ConnectionFlow>>
decodeFlowMap(ByteReader& reader, const std::vector<std::string>& names, std::int64_t limit);
// The flows of a flow map of indices below `limit`, added up over the whole
// map: one flow per app, address and port, in the order each first comes
// (indices ascending, each list in its order), its bytes summed and its host
// the first one known. Equal to merging, in that order, every flow that
// `decodeFlowMap` gives, without making a flow for each of them. Nothing
// when a byte count or a total reaches 2^50, past which sums in another
// order could round otherwise: the caller then takes the lists one by one.
std::optional<std::vector<ConnectionFlow>>
decodeMergedFlowMap(ByteReader& reader, const std::vector<std::string>& names, std::int64_t limit);
// One culprit list dated `date`.
MinuteCulprits decodeCulprits(ByteReader& reader, const std::vector<std::string>& names, Date date);
// A path list.
std::map<std::string, std::string> readPaths(ByteReader& reader, const std::vector<std::string>& names);

} // namespace tavrick::HistoryBlock
