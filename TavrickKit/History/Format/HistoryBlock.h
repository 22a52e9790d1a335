#pragma once

// The block file of a finished UTC day: up to five independent sections,
// each compressed with LZFSE and guarded by its own CRC-32, behind a fixed
// header and a directory of their sizes, so that a reader decodes only the
// sections it asks for and a damaged section costs only itself.
//
// Layout (integers little-endian):
//   0   "TVRB"
//   4   u16 version (1)
//   6   i64 day start, whole seconds since 1970
//   14  u8 section count n
//   15  n x 13-byte entries: u8 section, u32 raw size, u32 compressed size,
//       u32 CRC-32 of the raw payload
//   15 + 13n  the compressed payloads, back to back in directory order
// A raw payload is: varint name count, the names (strings), the section body
// (HistoryBlockSections.h).
//
// Pure value code: the archive reads and writes the files.

#include "History/Format/HistoryBlockSections.h"
#include "History/HistoryDay.h"
#include "History/HistoryHours.h"
#include "Support/Date.h"
#include "Support/Bytes.h"
#include "Support/JsonFwd.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>
#include <cstddef>

namespace tavrick::HistoryBlock {

inline constexpr std::uint16_t formatVersion = 1;
inline constexpr std::size_t headerSize = 15;
inline constexpr std::size_t entrySize = 13;
// Largest raw payload a reader inflates.
inline constexpr std::int64_t maxRawSize = 67108864;

enum class Section : std::uint8_t {
    hours = 1,
    minutes = 2,
    events = 3,
    connections = 4,
    hourConnections = 5,
};
inline constexpr std::array<Section, 5> allSections = {Section::hours, Section::minutes, Section::events,
                                                       Section::connections, Section::hourConnections};
// 1...5; nothing for any other byte.
std::optional<Section> sectionFromRaw(std::uint8_t raw);

// What `decode` throws when the bytes do not start with a readable block
// header and directory.
class Failure : public std::exception {
public:
    enum class Case { notABlock };
    static Failure notABlock() noexcept { return Failure(Case::notABlock); }
    Case errorCase() const noexcept { return case_; }
    const char* what() const noexcept override;
    friend bool operator==(const Failure& a, const Failure& b) noexcept { return a.case_ == b.case_; }

private:
    explicit Failure(Case errorCase) noexcept : case_(errorCase) {}
    Case case_;
};

// What `decode` gives back.
struct Contents {
    // The day start stored in the header.
    Date start;
    // When `hours` was wanted and decoded; its connections are always empty.
    std::optional<HistoryHours> hours;
    // When at least one of `minutes`, `events`, `connections` was wanted and
    // decoded; the fields of sections not decoded are empty.
    std::optional<HistoryDay> day;
    // When `hourConnections` was wanted and decoded.
    std::optional<std::map<std::int64_t, std::vector<ConnectionFlow>>> hourConnections;
    // Instead of `hourConnections` when asked for merged: the day's hour
    // flows added up (see decodeMergedFlowMap).
    std::optional<std::vector<ConnectionFlow>> mergedHourConnections;
};

// How `decode` gives the hourConnections section.
enum class HourFlows { byHour, merged };

// One directory entry as stored.
struct DirectoryEntry {
    std::uint8_t section = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t crc = 0;

    bool operator==(const DirectoryEntry&) const = default;
};

struct Header {
    std::uint16_t version = 0;
    std::int64_t dayStart = 0;
    std::vector<DirectoryEntry> directory;
    // Where the first payload starts: 15 + 13n.
    std::size_t payloadStart = headerSize;
};

// The complete block file of a day: sections hours, minutes and events, and
// when the day has connections also connections and hourConnections.
Bytes encode(const HistoryDay& day);

// The header, the directory and the wanted sections. Throws Failure when the
// header or directory cannot be read; a problem inside a section drops only
// that section (what `minutes` stored before failing stays).
Contents decode(std::span<const std::uint8_t> data, const std::set<Section>& sections,
                HourFlows hourFlows = HourFlows::byHour);

// As above, for the block file of a known day: the day comes from the header,
// so a header whose day start is not `dayStart` (another day's block under
// this day's name, or a day that is no day at all) throws Failure, and
// nothing of it is read as this day's.
Contents decode(std::span<const std::uint8_t> data, const std::set<Section>& sections, Date dayStart,
                HourFlows hourFlows = HourFlows::byHour);

// The header and directory; throws Failure like `decode`.
Header readHeader(std::span<const std::uint8_t> data);

// The version field when the data starts with the magic and holds it.
std::optional<std::uint16_t> version(std::span<const std::uint8_t> data);

// The uncompressed payload of one section: its name table, then the body
// that `writer` appends while adding names to the table.
Bytes section(const std::function<void(NameTable&, Bytes&)>& writer);

} // namespace tavrick::HistoryBlock
