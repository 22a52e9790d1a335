#include "History/Format/ByteReader.h"
#include "History/Format/Crc32.h"
#include "History/Format/DataAppend.h"
#include "Support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tavrick {
namespace {

using Failure = ByteReader::Failure;

Bytes bytesOfText(std::string_view text) { return Bytes(text.begin(), text.end()); }

template <typename Read>
std::optional<Failure> failureOf(Read read) {
    try {
        read();
    } catch (const ByteReader::Error& error) {
        return error.failure();
    }
    return std::nullopt;
}

TEST(ArchiveVarint, WritesLeb128AndReadsEveryWidthBack) {
    struct Case {
        std::uint64_t value;
        Bytes encoded;
    };
    const std::vector<Case> cases = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {std::numeric_limits<std::uint64_t>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const auto& c : cases) {
        Bytes data;
        appendVarint(data, c.value);
        EXPECT_EQ(data, c.encoded) << c.value;
        ByteReader reader(data);
        EXPECT_EQ(reader.varint(), c.value);
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST(ArchiveVarint, ReadsBackToBackWithinAViewOfLargerBytes) {
    // Every width in one stream, read through a view that starts inside the
    // bytes and ends inside the last varint: what lies past the view is never
    // read.
    const std::vector<std::uint64_t> values = {
        5, 300, 0, 127, 128, 16384, 1ull << 40, 1, std::numeric_limits<std::uint64_t>::max(), 2};
    Bytes data = {0xFF, 0xFF};
    for (std::uint64_t value : values) appendVarint(data, value);
    appendVarint(data, 1ull << 20);
    const std::size_t cut = data.size() - 1;
    appendVarint(data, 9);
    ByteReader reader(std::span<const std::uint8_t>(data).subspan(2, cut - 2));
    for (std::uint64_t value : values) EXPECT_EQ(reader.varint(), value);
    EXPECT_EQ(failureOf([&] { reader.varint(); }), Failure::short_);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(failureOf([&] { reader.varint(); }), Failure::short_);
    EXPECT_EQ(failureOf([&] { reader.byte(); }), Failure::short_);
}

TEST(ArchiveVarint, TenBytesAreTheMostAndBitsPast63AreDropped) {
    // Ten bytes ending below 0x80 read; the tenth byte's upper bits fall off.
    Bytes ten(9, 0xFF);
    ten.push_back(0x7F);
    ByteReader tenReader(ten);
    EXPECT_EQ(tenReader.varint(), std::numeric_limits<std::uint64_t>::max());

    Bytes eleven(10, 0xFF);
    eleven.push_back(0x01);
    ByteReader elevenReader(eleven);
    EXPECT_EQ(failureOf([&] { elevenReader.varint(); }), Failure::malformed);

    // Zero-padded forms are longer but still valid up to ten bytes.
    Bytes padded = {0x80, 0x80, 0x80, 0x00};
    ByteReader paddedReader(padded);
    EXPECT_EQ(paddedReader.varint(), 0u);

    Bytes cut = {0x80, 0x80};
    ByteReader cutReader(cut);
    EXPECT_EQ(failureOf([&] { cutReader.varint(); }), Failure::short_);
    ByteReader emptyReader(std::span<const std::uint8_t>{});
    EXPECT_EQ(failureOf([&] { emptyReader.varint(); }), Failure::short_);
}

TEST(ArchiveVarint, LimitedReadFailsMalformedPastTheLimit) {
    Bytes data;
    appendVarint(data, 1440);
    appendVarint(data, 1439);
    ByteReader reader(data);
    EXPECT_EQ(failureOf([&] { reader.varint(1439); }), Failure::malformed);
    EXPECT_EQ(reader.varint(1439), 1439u);
}

TEST(ArchiveWords, LittleEndianAndOffsetUnchangedOnFailure) {
    Bytes data;
    appendUInt16(data, 0x0102);
    appendUInt32(data, 0x03040506);
    appendUInt64(data, 0x0708090A0B0C0D0E);
    appendFloat64(data, -2.5);
    appendInt64(data, -2);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 14),
              (Bytes{0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08, 0x07}));
    ByteReader reader(data);
    EXPECT_EQ(reader.uint16(), 0x0102);
    EXPECT_EQ(reader.uint32(), 0x03040506u);
    EXPECT_EQ(reader.uint64(), 0x0708090A0B0C0D0Eu);
    EXPECT_EQ(reader.float64(), -2.5);
    EXPECT_EQ(static_cast<std::int64_t>(reader.uint64()), -2);
    EXPECT_TRUE(reader.atEnd());

    Bytes one = {0x42};
    ByteReader oneLeft(one);
    EXPECT_EQ(failureOf([&] { oneLeft.uint16(); }), Failure::short_);
    EXPECT_EQ(oneLeft.offset(), 0);
    EXPECT_EQ(failureOf([&] { oneLeft.uint32(); }), Failure::short_);
    EXPECT_EQ(failureOf([&] { oneLeft.uint64(); }), Failure::short_);
    EXPECT_EQ(oneLeft.offset(), 0);
    EXPECT_EQ(oneLeft.byte(), 0x42);
    EXPECT_EQ(failureOf([&] { oneLeft.byte(); }), Failure::short_);
}

TEST(ArchiveWords, BytesCopiesAndRefusesNegativeOrTooMany) {
    Bytes data = {1, 2, 3, 4};
    ByteReader reader(data, 1);
    EXPECT_EQ(reader.bytes(2), (Bytes{2, 3}));
    EXPECT_EQ(failureOf([&] { reader.bytes(2); }), Failure::short_);
    EXPECT_EQ(failureOf([&] { reader.bytes(-1); }), Failure::short_);
    EXPECT_EQ(reader.bytes(0), Bytes{});
    EXPECT_EQ(reader.bytes(1), Bytes{4});
}

TEST(ArchiveString, ReadsWithinTheLimitAndRepairsBadUtf8) {
    Bytes data;
    appendString(data, "Firefox", 1024);
    appendString(data, "", 1024);
    data.push_back(4);
    for (int b : {0x61, 0xC3, 0x28, 0x62}) data.push_back(static_cast<std::uint8_t>(b)); // bad two-byte sequence
    ByteReader reader(data);
    EXPECT_EQ(reader.string(4096), "Firefox");
    EXPECT_EQ(reader.string(4096), "");
    EXPECT_EQ(reader.string(4096), "a\uFFFD(b");
    EXPECT_TRUE(reader.atEnd());
}

TEST(ArchiveString, ABadByteAnywhereInALongerTextIsRepaired) {
    // One byte that cannot start UTF-8 at each place of a seventeen-byte
    // text, and a lone lead byte at its end: repaired wherever it sits.
    for (std::size_t place = 0; place < 17; ++place) {
        for (char bad : {'\xFF', '\x80', '\xC3'}) {
            std::string text = "0123456789abcdefg";
            text[place] = bad;
            Bytes data;
            appendVarint(data, text.size());
            data.insert(data.end(), text.begin(), text.end());
            ByteReader reader(data);
            const std::string read = reader.string(4096);
            EXPECT_EQ(read, utf8Repaired(text)) << place;
            EXPECT_NE(read.find("\uFFFD"), std::string::npos) << place;
            EXPECT_TRUE(reader.atEnd());
        }
    }
}

TEST(ArchiveString, LengthOverTheLimitIsMalformedAndPastTheEndShort) {
    Bytes over;
    appendVarint(over, 4097);
    over.resize(over.size() + 4097, 'x');
    ByteReader overReader(over);
    EXPECT_EQ(failureOf([&] { overReader.string(4096); }), Failure::malformed);

    Bytes shortData;
    appendVarint(shortData, 10);
    shortData.resize(shortData.size() + 9, 'x');
    ByteReader shortReader(shortData);
    EXPECT_EQ(failureOf([&] { shortReader.string(4096); }), Failure::short_);

    // A huge claimed length is refused before any allocation.
    Bytes huge;
    appendVarint(huge, std::numeric_limits<std::uint64_t>::max());
    ByteReader hugeReader(huge);
    EXPECT_EQ(failureOf([&] { hugeReader.string(std::numeric_limits<std::uint64_t>::max()); }), Failure::short_);
}

TEST(ArchiveString, CutsAtCharacterBoundaries) {
    const std::string thumbs = "\U0001F44D\U0001F3FD"; // thumbs up with a skin tone: 8 bytes, one character
    const std::string accent = "e\u0301";                // e + combining acute: 3 bytes, one character
    struct Case {
        std::string text;
        std::size_t limit;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"ab" + thumbs, 9, "ab"},        // the emoji would need 10: dropped whole
        {"ab" + thumbs, 10, "ab" + thumbs},
        {"x" + accent + "y", 3, "x"},    // never keeps the e without its accent
        {"x" + accent + "y", 4, "x" + accent},
        {thumbs + "a", 7, ""},           // the first character alone is too long
        {"\xC3\xA9\xC3", 2, "\xC3\xA9"}, // a bad tail is repaired before cutting
        {"r\r\nx", 2, "r"},              // CR LF is one character
    };
    for (const auto& c : cases) {
        Bytes data;
        appendString(data, c.text, c.limit);
        ByteReader reader(data);
        EXPECT_EQ(reader.string(4096), c.written) << c.text << " / " << c.limit;
    }
}

TEST(ArchiveString, ALongNameIsCutToTheNameLimitWithoutSplittingAnEmoji) {
    const std::string thumbs = "\U0001F44D\U0001F3FD";
    // 1020 ASCII bytes and two 8-byte emoji: 1036 bytes; at 1024 the first
    // emoji does not fit whole.
    std::string text(1020, 'a');
    text += thumbs + thumbs;
    Bytes data;
    appendString(data, text, nameByteLimit);
    ByteReader reader(data);
    const std::string read = reader.string(4096);
    EXPECT_EQ(read, std::string(1020, 'a'));

    std::string fits(1016, 'a');
    fits += thumbs + thumbs; // 1032 bytes: one emoji fits exactly at 1024
    Bytes more;
    appendString(more, fits, nameByteLimit);
    ByteReader moreReader(more);
    EXPECT_EQ(moreReader.string(4096), std::string(1016, 'a') + thumbs);
}

TEST(ArchiveNumbers, RoundedCountsAndWholeSeconds) {
    struct Case {
        double value;
        std::uint64_t rounded;
    };
    const std::vector<Case> counts = {
        {0, 0}, {0.5, 1}, {1.49, 1}, {2.5, 3}, {-3, 0}, {-0.5, 0}, {NAN, 0}, {INFINITY, UINT64_MAX}, {-INFINITY, 0},
        {1e30, UINT64_MAX}, {9007199254740993.0, 9007199254740992u},
    };
    for (const auto& c : counts) EXPECT_EQ(roundedCount(c.value), c.rounded) << c.value;

    EXPECT_EQ(wholeUnixSeconds(1741305600.9), 1741305600);
    EXPECT_EQ(wholeUnixSeconds(-1.9), -1); // toward zero
    EXPECT_EQ(wholeUnixSeconds(NAN), 0);
    EXPECT_EQ(wholeUnixSeconds(1e300), INT64_MAX);
    EXPECT_EQ(wholeUnixSeconds(-1e300), INT64_MIN);
}

// The CRC bit by bit, straight from the definition.
std::uint32_t referenceCrc(const Bytes& data, std::uint32_t previous) {
    std::uint32_t c = ~previous;
    for (std::uint8_t b : data) {
        c ^= b;
        for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

TEST(ArchiveCrc32, IsTheZlibCrcAndChains) {
    EXPECT_EQ(crc32(bytesOfText("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32(Bytes{}), 0u);
    EXPECT_EQ(crc32(Bytes{}, 0x1234ABCDu), 0x1234ABCDu);

    Bytes data;
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    EXPECT_EQ(crc32(data), referenceCrc(data, 0));
    EXPECT_EQ(crc32(data, 0xFFFFFFFFu), referenceCrc(data, 0xFFFFFFFFu));
    for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{500}, data.size()}) {
        const Bytes a(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(split));
        const Bytes b(data.begin() + static_cast<std::ptrdiff_t>(split), data.end());
        EXPECT_EQ(crc32(b, crc32(a, 0)), crc32(data, 0)) << split;
    }
}

TEST(ArchiveCrc32, StretchesOfOneBufferMatchTheirDirectCrc) {
    // Stretches of every length class, at every alignment to the running
    // CRCs kept inside, asked in any order: each equals the CRC computed
    // over the stretch alone.
    std::mt19937_64 random(11);
    Bytes data((std::size_t{4} << 20) + 1000);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    Crc32Stretches stretches(data);
    struct Stretch {
        std::size_t begin, end;
    };
    std::vector<Stretch> cases = {{0, 0}, {0, 1}, {5, 5}, {31, 33}, {32, 64}, {1, data.size()}, {0, data.size()},
                                  {999, 999 + (std::size_t{1} << 22) + 1}, {data.size() - 1, data.size()}};
    for (int i = 0; i < 200; ++i) {
        const std::size_t begin = random() % data.size();
        const std::size_t length = std::size_t{1} << (random() % 21);
        cases.push_back({begin, std::min(data.size(), begin + length + random() % 97)});
    }
    for (const auto& c : cases) {
        const auto stretch = std::span<const std::uint8_t>(data).subspan(c.begin, c.end - c.begin);
        EXPECT_EQ(stretches.of(c.begin, c.end), crc32(stretch)) << c.begin << ".." << c.end;
    }
    // Removing a prefix's CRC from the whole is the inverse of chaining.
    const auto whole = std::span<const std::uint8_t>(data);
    for (std::size_t split : {std::size_t{0}, std::size_t{7}, std::size_t{4096}, data.size()}) {
        EXPECT_EQ(crc32Remove(crc32(whole.first(split)), crc32(whole), data.size() - split),
                  crc32(whole.subspan(split)));
    }
    // Lengths past what a head file may claim, up to the largest a 64-bit
    // length can say, still remove exactly (checked on zeros by chaining).
    const Bytes zeros(std::size_t{1} << 16, 0);
    std::uint32_t zerosCrc = 0;
    std::uint64_t zerosLength = 0;
    for (int i = 0; i < 80; ++i) {
        zerosCrc = crc32(zeros, zerosCrc);
        zerosLength += zeros.size();
    }
    const std::uint32_t a = crc32(bytesOfText("123456789"));
    EXPECT_EQ(crc32Remove(a, crc32(zeros, a), zeros.size()), crc32(zeros));
    std::uint32_t chained = a;
    for (int i = 0; i < 80; ++i) chained = crc32(zeros, chained);
    EXPECT_EQ(crc32Remove(a, chained, zerosLength), zerosCrc);
}

TEST(ArchiveReader, StartsAtTheGivenOffsetWithinItsOwnView) {
    Bytes data = {9, 9, 0xAC, 0x02, 7};
    // A reader over a part of a larger buffer counts from that part's start.
    ByteReader part(std::span<const std::uint8_t>(data).subspan(2, 2));
    EXPECT_EQ(part.offset(), 0);
    EXPECT_EQ(part.varint(), 300u);
    EXPECT_TRUE(part.atEnd());
    ByteReader fromFour(data, 4);
    EXPECT_EQ(fromFour.byte(), 7);
    EXPECT_EQ(ByteReader::Error(Failure::short_), ByteReader::Error(Failure::short_));
    EXPECT_NE(std::hash<Failure>{}(Failure::short_), std::hash<Failure>{}(Failure::malformed));
}

} // namespace
} // namespace tavrick
