#include "Fans/HelperProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrick {
namespace {

using HelperProtocol::frame;
using HelperProtocol::FrameReader;

// Frames of every size split at every possible place come out whole, in
// order, whatever is left before and after them.
TEST(FrameReaderTest, FramesComeOutWholeWhereverTheBytesAreSplit) {
    std::vector<std::string> messages;
    std::string stream;
    for (int i = 0; i < 40; ++i) {
        messages.push_back(std::string(static_cast<std::size_t>(i * 7 % 53), static_cast<char>('a' + i % 26)));
        stream += frame(messages.back());
    }
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{64}, stream.size()}) {
        SCOPED_TRACE(step);
        FrameReader reader(64);
        std::vector<std::string> out;
        for (std::size_t at = 0; at < stream.size(); at += step) {
            reader.append(std::string_view(stream).substr(at, step));
            while (auto message = reader.next()) out.push_back(*message);
        }
        EXPECT_EQ(out, messages);
        EXPECT_EQ(reader.pending(), 0u);
        EXPECT_FALSE(reader.oversized());
    }
}

// The reader never needs more than one largest frame of room: when it has
// no room left, a whole message is there.
TEST(FrameReaderTest, RoomIsOneLargestFrameAndFullMeansAMessageIsThere) {
    FrameReader reader(10);
    EXPECT_EQ(reader.room(), 14u);
    const std::string two = frame("0123456789") + frame("ab");
    reader.append(std::string_view(two).substr(0, reader.room()));
    EXPECT_EQ(reader.room(), 0u);
    EXPECT_EQ(reader.next(), "0123456789");
    EXPECT_EQ(reader.room(), 14u);
    reader.append(std::string_view(two).substr(14));
    EXPECT_EQ(reader.next(), "ab");
    EXPECT_EQ(reader.next(), std::nullopt);

    // A frame over the limit stops the reader for good.
    reader.append(frame("01234567890"));
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_TRUE(reader.oversized());
    EXPECT_EQ(reader.room(), 0u);
    reader.append(frame("ab"));
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_EQ(reader.pending(), 0u);
}

} // namespace
} // namespace tavrick
