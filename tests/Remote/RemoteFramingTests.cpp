#include "Remote/RemoteFraming.h"
#include "Remote/RemoteLimits.h"
#include "Support/Json.h"
#include "Remote/RemoteWire.h"

#include "HeapPeak.h"
#include "RemoteSamples.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace tavrick {
namespace {

Bytes lengthPrefix(std::uint32_t length) {
    return {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)};
}

Bytes requestFrame(std::uint8_t kind, std::string_view json) {
    Bytes frame{kind};
    auto length = lengthPrefix(std::uint32_t(json.size()));
    frame.insert(frame.end(), length.begin(), length.end());
    frame.insert(frame.end(), json.begin(), json.end());
    return frame;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(RemoteFraming, AMessageFrameIsALengthAndAnLzfseStream) {
    auto frame = RemoteWire::encode(RemoteMessage::day({1, 2, 3}));
    ASSERT_GT(frame.size(), 8u);
    std::uint32_t length = (std::uint32_t(frame[0]) << 24) | (frame[1] << 16) | (frame[2] << 8) | frame[3];
    EXPECT_EQ(length, frame.size() - 4);
    // The payload is an LZFSE stream: block magic "bvx" first, end block last.
    EXPECT_EQ(std::string(frame.begin() + 4, frame.begin() + 7), "bvx");
    EXPECT_EQ(std::string(frame.end() - 4, frame.end()), "bvx$");
    auto content = Compression::inflate(std::span(frame).subspan(4), RemoteWire::maxMessageContent);
    EXPECT_EQ(std::string(content.begin(), content.end()), R"({"day":{"_0":"AQID"}})");
}

TEST(RemoteFraming, RequestFramesAreKindLengthAndJson) {
    RemoteHistoryRequest request{9, Date{0}, Date{3600}, 60, std::nullopt};
    EXPECT_EQ(RemoteWire::encode(request), requestFrame(1, R"({"id":9,"start":0,"end":3600,"step":60})"));
    EXPECT_EQ(RemoteWire::encode(RemoteDemand{3760}), requestFrame(2, R"({"parts":3760})"));
}

TEST(RemoteFraming, FramesCutAnywhereComeOutWhole) {
    Bytes stream;
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) {
        auto message = RemoteMessage::day(Bytes(std::size_t(i * 50), std::uint8_t(i)));
        auto frame = RemoteWire::encode(message);
        stream.insert(stream.end(), frame.begin(), frame.end());
        expected.push_back(json::write(message.toJson()));
    }
    Bytes empty = lengthPrefix(0);
    stream.insert(stream.end(), empty.begin(), empty.end());
    for (std::size_t piece = 1; piece <= 9; ++piece) {
        RemoteWire::Deframer deframer;
        std::vector<Bytes> payloads;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            auto end = std::min(stream.size(), at + piece);
            auto out = deframer.append(std::span(stream).subspan(at, end - at));
            ASSERT_TRUE(out);
            payloads.insert(payloads.end(), out->begin(), out->end());
        }
        ASSERT_EQ(payloads.size(), 4u) << piece;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(json::write(RemoteWire::decode(payloads[i]).toJson()), expected[i]);
        EXPECT_TRUE(payloads[3].empty());
        EXPECT_EQ(deframer.buffered(), 0u);
    }
}

TEST(RemoteFraming, TheDeframerRefusesFramesOver64MiB) {
    RemoteWire::Deframer waits;
    auto out = waits.append(joined({lengthPrefix(67108864), Bytes(100, 0)}));
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->empty());
    RemoteWire::Deframer refuses;
    EXPECT_TRUE(refuses.append(Bytes{0x04, 0x00}));
    EXPECT_FALSE(refuses.append(Bytes{0x00, 0x01}));  // 67,108,865 as soon as the length is whole
}

TEST(RemoteFraming, InboundCountsAcknowledgmentsAndReadsRequests) {
    const std::string demandA = R"({"parts":16})", demandB = R"({"parts":4095})";
    const std::string request = R"({"id":%d,"start":0,"end":3600,"step":60})";
    auto historyFrame = [&](int id) {
        char text[128];
        std::snprintf(text, sizeof text, request.c_str(), id);
        return requestFrame(1, text);
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t acknowledgments;
        std::vector<std::int64_t> requests;
        std::optional<std::int64_t> demand;
        // Every item completed, whether it decoded or not.
        std::int64_t items;
    };
    const std::vector<Case> cases = {
        {"acks only", Bytes(7, 0x06), 7, {}, std::nullopt, 7},
        {"any other byte acks", Bytes{0x00, 0xFF, 0x03}, 3, {}, std::nullopt, 3},
        {"last demand wins, every request counts",
         joined({requestFrame(2, demandA), historyFrame(1), Bytes{0x06}, historyFrame(2), requestFrame(2, demandB),
                 historyFrame(3)}),
         1, {1, 2, 3}, 4095, 6},
        {"a bad demand leaves the good one", joined({requestFrame(2, demandA), requestFrame(2, "{\"parts\":\"x\"}")}),
         0, {}, 16, 2},
        {"undecodable and empty frames are skipped",
         joined({requestFrame(1, "not json"), requestFrame(2, ""), requestFrame(1, "[]"), Bytes{0x06}}), 1, {},
         std::nullopt, 4},
        {"a frame of exactly 4096 bytes", requestFrame(1, std::string(4096, ' ')), 0, {}, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        RemoteWire::Inbound inbound;
        auto batch = inbound.append(c.bytes);
        ASSERT_TRUE(batch) << c.name;
        EXPECT_EQ(batch->acknowledgments, c.acknowledgments) << c.name;
        EXPECT_EQ(batch->items, c.items) << c.name;
        std::vector<std::int64_t> ids;
        for (const auto& r : batch->requests) ids.push_back(r.id);
        EXPECT_EQ(ids, c.requests) << c.name;
        EXPECT_EQ(batch->demand ? std::optional(batch->demand->parts) : std::nullopt, c.demand) << c.name;
        EXPECT_EQ(inbound.buffered(), 0u) << c.name;
    }
}

TEST(RemoteFraming, InboundKeepsAnIncompleteRequestForLater) {
    auto frame = requestFrame(2, R"({"parts":32})");
    RemoteWire::Inbound inbound;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        auto batch = inbound.append(std::span(frame).subspan(i, 1));
        ASSERT_TRUE(batch);
        EXPECT_FALSE(batch->demand);
        EXPECT_EQ(batch->acknowledgments, 0);
        EXPECT_EQ(batch->items, 0);
    }
    auto batch = inbound.append(std::span(frame).subspan(frame.size() - 1));
    ASSERT_TRUE(batch && batch->demand);
    EXPECT_EQ(batch->demand->parts, 32);
    EXPECT_EQ(batch->items, 1);
}

TEST(RemoteFraming, InboundRefusesARequestOver4096BytesBeforeItsPayload) {
    RemoteWire::Inbound inbound;
    auto header = requestFrame(1, "");
    header[3] = 0x10;
    header[4] = 0x01;  // 4097
    EXPECT_TRUE(inbound.append(std::span(header).first(4)));
    EXPECT_FALSE(inbound.append(std::span(header).subspan(4)));
}

TEST(RemoteFraming, DecodingFailsCleanly) {
    std::mt19937 random(7);
    Bytes noise(300);
    for (auto& byte : noise) byte = std::uint8_t(random());
    try {
        RemoteWire::decode(noise);
        ADD_FAILURE() << "random bytes decoded";
    } catch (const RemoteWire::DecodeError& error) {
        EXPECT_EQ(error, RemoteWire::DecodeError::corrupt());
    }
    std::string notJson = "plain text";
    auto stream = Compression::compress(std::span(reinterpret_cast<const std::uint8_t*>(notJson.data()), notJson.size()));
    EXPECT_THROW(RemoteWire::decode(stream), DecodingError);
    std::string twoCases = R"({"day":{"_0":""},"history":{"id":1}})";
    stream = Compression::compress(std::span(reinterpret_cast<const std::uint8_t*>(twoCases.data()), twoCases.size()));
    EXPECT_THROW(RemoteWire::decode(stream), DecodingError);
    std::string deep = std::string(200, '[') + std::string(200, ']');
    stream = Compression::compress(std::span(reinterpret_cast<const std::uint8_t*>(deep.data()), deep.size()));
    EXPECT_THROW(RemoteWire::decode(stream), DecodingError);
}

Bytes compressed(std::string_view text) {
    return Compression::compress(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// A receiver that awaits the answer (whatever the text's head says), or
// lets a message take the whole 32 MiB.
const RemoteWire::BudgetRule answerAwaited = [](const RemoteWire::MessageHead&) {
    return std::optional(RemoteWire::budgetOf(RemoteWire::MessageHead{RemoteMessage::Case::history, 1}));
};
const RemoteWire::BudgetRule wholeContent = [](const RemoteWire::MessageHead&) {
    return std::optional(RemoteWire::MessageBudget{std::size_t(RemoteWire::maxMessageContent), RemoteWire::messageNodes});
};

std::string decodingError(const Bytes& payload, const RemoteWire::BudgetRule& rule = {}) {
    try {
        RemoteWire::decode(payload, rule);
    } catch (const RemoteWire::DecodeError& error) {
        return error.what();
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "";
}

// A few kilobytes on the wire can inflate to 32 MiB of text that would
// build a tree of half a gigabyte: a message is refused as soon as what it
// holds passes the link's budget, and the link goes on.
TEST(RemoteFraming, AMessagePastTheLinksBudgetIsRefusedAsItIsRead) {
    const std::string reading = json::write(RemoteMessage::reading(test::sampleReading(400)).toJson());
    auto padded = [&](const std::string& value) {
        std::string text = reading;
        text.insert(text.size() - 3, ",\"pad\":" + value);
        return text;
    };
    // A reading's text stops inflating at its kind's budget, before a text
    // of it is as long as a text may be.
    const std::string tooLong = RemoteWire::DecodeError::tooLarge().what();
    // A reading's lists past 4096 entries are cut as they are read, so the
    // padding spreads over many keys, each under that ceiling: it holds
    // more than the largest reading does long before its text runs out.
    auto spread = [](std::string_view element) {
        std::string text = "{";
        for (int key = 0; key < 80; ++key)
            text += (key ? ",\"" : "\"") + std::to_string(key) + "\":[" + repeated(std::string(element) + ",", 4000) +
                    std::string(element) + "]";
        return text + "}";
    };
    const std::string lists = padded(spread("[]"));
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"a busy reading", reading, ""},
        {"a reading padded with empty lists", lists, "The data holds too many objects and lists."},
        {"a reading padded with empty texts", padded(spread("\"\"")), "The data holds too many values."},
        {"a reading with a text of 2 MiB", padded("\"" + std::string(2u << 20, 'x') + "\""), tooLong},
        {"a reading with a number of 2 MiB", padded(std::string(2u << 20, '1')), tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodingError(compressed(c.text)), c.error);
    }
    // While a history answer is awaited, what a long look-back needs is let
    // in; else it is not read at all.
    const Bytes answer = compressed(json::write(RemoteMessage::history(1, test::sampleDaySlice(60)).toJson()));
    const RemoteWire::BudgetRule awaitsNothing = [](const RemoteWire::MessageHead& head) {
        return head.kind == RemoteMessage::Case::history ? std::nullopt : std::optional(RemoteWire::budgetOf(head));
    };
    EXPECT_EQ(decodingError(answer, awaitsNothing), "The message was not asked for.");
    EXPECT_EQ(decodingError(answer, answerAwaited), "");
    EXPECT_EQ(decodingError(compressed(lists), answerAwaited), "");
}

// A sharer writes a day as {"day":{"_0":"<Base64>"}}; its bytes are taken
// from the text where they stand. Any other way of writing the same day
// reads the same, within the budget of a text.
TEST(RemoteFraming, ADaysBytesReadTheSameHoweverTheDayIsWritten) {
    std::mt19937 random(11);
    Bytes bytes(3000);
    for (auto& byte : bytes) byte = std::uint8_t(random());
    const std::string base64 = json::base64Encode(bytes);
    ASSERT_NE(base64.find('/'), std::string::npos);
    std::string escaped;
    for (char c : base64) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {"as a sharer writes it", R"({"day":{"_0":")" + base64 + R"("}})", true},
        {"with its slashes escaped", R"({"day":{"_0":")" + escaped + R"("}})", true},
        {"with spaces", R"({ "day" : { "_0" : ")" + base64 + R"(" } })", true},
        {"with another key", R"({"later":1,"day":{"_0":")" + base64 + R"("}})", true},
        {"with a character outside Base64", R"({"day":{"_0":"QUJD?"}})", false},
        {"with padding inside", R"({"day":{"_0":"QQ==QUJD"}})", false},
        {"with another escape", R"({"day":{"_0":"QU
JD"}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const RemoteMessage message = RemoteWire::decode(compressed(c.text));
            ASSERT_TRUE(c.reads);
            ASSERT_TRUE(message.as<RemoteMessage::Day>());
            EXPECT_EQ(message.as<RemoteMessage::Day>()->data, bytes);
        } catch (const DecodingError& error) {
            EXPECT_FALSE(c.reads) << error.what();
        }
    }
    // A day of 2 MiB as a sharer writes it is read; written otherwise, it
    // is held to a reading's budget, which its text passes.
    const Bytes large(2u << 20, 7);
    const std::string largeBase64 = json::base64Encode(large);
    EXPECT_EQ(RemoteWire::decode(compressed(R"({"day":{"_0":")" + largeBase64 + R"("}})"))
                  .as<RemoteMessage::Day>()
                  ->data,
              large);
    EXPECT_EQ(decodingError(compressed(R"({"day":{"_0": ")" + largeBase64 + R"("}})")),
              RemoteWire::DecodeError::tooLarge().what());
}

TEST(RemoteFraming, DecodingStopsPast32MiB) {
    Bytes exact(std::size_t(RemoteWire::maxMessageContent), ' ');
    auto atLimit = Compression::compress(exact);
    // Exactly the limit inflates, step by step as a frame is read; one byte
    // more does not.
    Compression::Inflater whole(atLimit, RemoteWire::maxMessageContent);
    while (whole.step()) {
    }
    EXPECT_EQ(whole.output().size(), exact.size());
    exact.push_back(' ');
    auto overLimit = Compression::compress(exact);
    Compression::Inflater over(overLimit, RemoteWire::maxMessageContent);
    try {
        while (over.step()) {
        }
        ADD_FAILURE() << "inflated past the limit";
    } catch (const RemoteWire::DecodeError& error) {
        EXPECT_EQ(error, RemoteWire::DecodeError::tooLarge());
    }
    // As a message, white space is refused long before: a run of it longer
    // than a text may be ends the reading.
    EXPECT_THROW(RemoteWire::decode(overLimit, wholeContent), DecodingError);
}

// A frame may be 64 MiB: it costs its size once, not a buffer regrown to
// twice it and a copy beside it.
TEST(RemoteFraming, ALargeFrameIsReadIntoTheBufferItIsDecodedFrom) {
    const std::size_t large = std::size_t(24) << 20;
    const Bytes small = joined({lengthPrefix(3), Bytes{1, 2, 3}});
    const Bytes stream = joined({small, lengthPrefix(std::uint32_t(large)), Bytes(large, 7), small});
    test::HeapPeak::start();
    const std::int64_t atRest = test::HeapPeak::current();
    RemoteWire::Deframer deframer;
    std::vector<Bytes> payloads;
    std::size_t at = 0;
    for (std::size_t piece = 1; at < stream.size(); piece = piece * 3 % 1048573 + 1) {
        const auto room = deframer.room(std::min(piece, std::size_t(1) << 20));
        const std::size_t count = std::min(room.size(), stream.size() - at);
        std::copy_n(stream.begin() + std::ptrdiff_t(at), count, room.begin());
        at += count;
        auto frames = deframer.took(count);
        ASSERT_TRUE(frames);
        for (auto& frame : *frames) payloads.push_back(std::move(frame));
    }
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_EQ(payloads[0], (Bytes{1, 2, 3}));
    ASSERT_EQ(payloads[1].size(), large);
    // One buffer of the frame's size: never regrown to twice it.
    EXPECT_LT(payloads[1].capacity(), large + (std::size_t(1) << 20));
    EXPECT_EQ(payloads[2], (Bytes{1, 2, 3}));
    EXPECT_EQ(deframer.buffered(), 0u);
    // The heap held the frame once, with a read's worth beside it.
    if (test::HeapPeak::available()) {
        EXPECT_LT(test::HeapPeak::peak() - atRest, std::int64_t(large + (std::size_t(2) << 20)));
    }
}

TEST(RemoteFraming, TheHeadSaysTheKindAndAnAnswersIdAsASharerWritesThem) {
    using Case = RemoteMessage::Case;
    using Head = RemoteWire::MessageHead;
    struct Row {
        const char* text;
        Head head;
    };
    const Row rows[] = {
        {R"({"hello":{"_0":{}}})", {Case::hello, std::nullopt}},
        {R"({"reading":{"_0")", {Case::reading, std::nullopt}},
        {R"({"culprits":)", {Case::culprits, std::nullopt}},
        {R"({"day":{"_0":"AAAA)", {Case::day, std::nullopt}},
        {R"({"history":{"id":42,"slice":{)", {Case::history, 42}},
        {R"( { "history" : { "id" : -7 } })", {Case::history, -7}},
        // The id is read only once it has ended, and only when whole.
        {R"({"history":{"id":42)", {Case::history, std::nullopt}},
        {R"({"history":{"id":4.5})", {Case::history, std::nullopt}},
        {R"({"history":{"id":99999999999999999999})", {Case::history, std::nullopt}},
        {R"({"history":{"slice":{},"id":3}})", {Case::history, std::nullopt}},
        // A case key that is not the first: no kind is known.
        {R"({"later":1,"reading":{"_0":{}}})", {std::nullopt, std::nullopt}},
        {R"({"Reading":{"_0":{}}})", {std::nullopt, std::nullopt}},
        {R"([],[],[])", {std::nullopt, std::nullopt}},
        {"", {std::nullopt, std::nullopt}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(RemoteWire::readHead(row.text), row.head);
    }
    // What our own sharer writes always shows its head: an answer whose id
    // did not come first would be refused however long it was awaited.
    const std::string day = R"({"series":[],"culprits":[],"paths":{}})";
    const std::pair<RemoteMessage, Head> sent[] = {
        {RemoteMessage::hello(test::sampleHello()), {Case::hello, std::nullopt}},
        {RemoteMessage::day(Bytes(day.begin(), day.end())), {Case::day, std::nullopt}},
        {RemoteMessage::reading(test::sampleReading(400)), {Case::reading, std::nullopt}},
        {RemoteMessage::culprits(MinuteCulprits(Date{60}), {{"App", "/usr/bin/app"}}), {Case::culprits, std::nullopt}},
        {RemoteMessage::history(123456789, test::sampleDaySlice(2)), {Case::history, 123456789}},
        {RemoteMessage::history(7, std::nullopt), {Case::history, 7}},
    };
    for (const auto& [message, head] : sent) {
        SCOPED_TRACE(std::string(RemoteMessage::caseName(message.messageCase())));
        const Bytes frame = RemoteWire::encode(message);
        Compression::Inflater inflater(std::span<const std::uint8_t>(frame).subspan(4), RemoteWire::maxMessageContent);
        inflater.step();
        const auto text = inflater.output();
        EXPECT_EQ(RemoteWire::readHead(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())),
                  head);
    }
}

// A frame of some kilobytes can inflate to 32 MiB: each stops inflating as
// soon as it passes what its kind may hold (or its first step shows it is
// not a message, or not wanted), rather than after the whole 32 MiB.
TEST(RemoteFraming, AFrameStopsInflatingOnceItsKindsBudgetIsSpent) {
    constexpr std::size_t step = Compression::inflateChunkSize;
    const std::string reading = json::write(RemoteMessage::reading(test::sampleReading(400)).toJson());
    auto readingWith = [&](const std::string& key, const std::string& value) {
        std::string text = reading;
        text.insert(text.size() - 3, ",\"" + key + "\":" + value);
        return text;
    };
    auto emptyLists = [](std::size_t bytes) { return "[" + repeated("[],", int(bytes / 3)) + "[]]"; };
    RemoteHello hello = test::sampleHello();
    hello.version = std::string(400000, 'v');
    // Four times the cores, interfaces, disks and sensors a watcher keeps.
    SystemReading pastEveryCeiling = test::largestReading();
    pastEveryCeiling.network->interfaces.resize(256, pastEveryCeiling.network->interfaces.front());
    pastEveryCeiling.cpu->cores.resize(2048, pastEveryCeiling.cpu->cores.front());
    pastEveryCeiling.disks->resize(256, pastEveryCeiling.disks->front());
    pastEveryCeiling.sensors->sensors.resize(1600, pastEveryCeiling.sensors->sensors.front());
    const RemoteWire::BudgetRule awaitsNothing = [](const RemoteWire::MessageHead& head) {
        return head.kind == RemoteMessage::Case::history ? std::nullopt : std::optional(RemoteWire::budgetOf(head));
    };
    enum class Outcome { decodes, tooLarge, refused };
    struct Case {
        const char* name;
        std::string text;
        RemoteWire::BudgetRule rule;
        Outcome outcome;
        // The most inflated before the frame is given up.
        std::size_t inflated;
    };
    const Case cases[] = {
        // Four times what any message but a day or an answer may hold: the
        // whole of it would come out were a frame inflated before it is read.
        {"4 MiB of `[],`", repeated("[],", int((4u << 20) / 3)), {}, Outcome::refused, step},
        {"a list of 4 MiB of empty lists", emptyLists(4u << 20), {}, Outcome::refused, step},
        {"an object of no known kind holding them",
         "{\"pad\":" + emptyLists(4u << 20) + "}",
         {},
         Outcome::refused,
         step},
        {"a reading whose disks run on for 4 MiB",
         readingWith("disks", emptyLists(4u << 20)),
         {},
         Outcome::refused,
         reading.size() + 3 * RemoteWire::readingEntries + step},
        {"a hello of 400 KB",
         json::write(RemoteMessage::hello(hello).toJson()),
         {},
         Outcome::tooLarge,
         RemoteWire::helloBytes + step},
        {"a history answer nobody awaits", json::write(RemoteMessage::history(3, test::sampleDaySlice(60)).toJson()),
         awaitsNothing, Outcome::refused, step},
        {"a history answer awaited", json::write(RemoteMessage::history(3, test::sampleDaySlice(60)).toJson()),
         answerAwaited, Outcome::decodes, std::size_t(RemoteWire::maxMessageContent)},
        {"a busy reading", reading, {}, Outcome::decodes, RemoteWire::readingBytes},
        {"the largest reading a sharer sends",
         json::write(RemoteMessage::reading(RemoteWire::trimmed(test::largestReading())).toJson()),
         {},
         Outcome::decodes,
         RemoteWire::readingBytes},
        {"a machine's past every ceiling, as its sharer sends it",
         json::write(RemoteMessage::reading(RemoteWire::trimmed(pastEveryCeiling)).toJson()),
         {},
         Outcome::decodes,
         RemoteWire::readingBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes payload = compressed(c.text);
        const std::uint64_t before = Compression::inflatedBytes();
        Outcome outcome = Outcome::decodes;
        try {
            RemoteWire::decode(payload, c.rule);
        } catch (const RemoteWire::DecodeError& error) {
            outcome = error == RemoteWire::DecodeError::tooLarge() ? Outcome::tooLarge : Outcome::refused;
        } catch (const DecodingError&) {
            outcome = Outcome::refused;
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_LE(Compression::inflatedBytes() - before, c.inflated);
    }
    // Set between two steps, a stop ends the frame there.
    std::atomic<bool> stop{true};
    const std::uint64_t before = Compression::inflatedBytes();
    EXPECT_THROW(RemoteWire::decode(compressed(std::string(8u << 20, ' ')), wholeContent, &stop), DecodingError);
    EXPECT_LE(Compression::inflatedBytes() - before, step);
}

// What json::parse holds of a document: each value and each key, and of
// them the objects and lists.
std::pair<std::size_t, std::size_t> heldOf(const Json& value) {
    std::pair<std::size_t, std::size_t> held{1, value.is_object() || value.is_array() ? 1 : 0};
    for (auto it = value.begin(); (value.is_object() || value.is_array()) && it != value.end(); ++it) {
        const auto [values, containers] = heldOf(*it);
        held.first += values + (value.is_object() ? 1 : 0);
        held.second += containers;
    }
    return held;
}

// An awaited history answer is read as far as the largest a watcher asks
// for goes (a day and a half of minutes from a big, busy machine), and no
// further: an answer that holds more values, more objects and lists, or a
// longer list or object than that one is refused as soon as it passes,
// having cost the watcher no more than that much of its text.
TEST(RemoteFraming, AnAwaitedAnswerIsReadAsFarAsTheLargestRealOneGoes) {
    const Json largest = RemoteMessage::history(3, test::largestHistoryAnswer()).toJson();
    // As much as bench/LargestHistoryAnswer measures of a real archive's cut.
    const auto [values, containers] = heldOf(largest);
    ASSERT_GE(values, 2291397u);
    ASSERT_GE(containers, 448687u);

    const std::string head = R"({"history":{"id":3,"pad":)";
    // `count` lists, each of `length` `element`s.
    auto lists = [&](std::string_view element, int length, int count) {
        const std::string list = "[" + repeated(std::string(element) + ",", length - 1) + std::string(element) + "]";
        return head + "[" + repeated(list + ",", count - 1) + list + "]}}";
    };
    std::string wide = head + "{";
    for (std::size_t key = 0; key <= RemoteWire::historyAnswerEntries; ++key)
        wide += (key ? ",\"" : "\"") + std::to_string(key) + "\":0";
    wide += "}}}";
    constexpr std::size_t step = Compression::inflateChunkSize;
    struct Case {
        const char* name;
        std::string text;
        std::string error;
        // The most inflated before the answer is decoded or refused.
        std::size_t inflated;
    };
    const Case cases[] = {
        {"the largest answer a watcher asks for", json::write(largest), "", std::size_t(RemoteWire::maxMessageContent)},
        {"100,000 `{}` in one list", lists("{}", 100000, 1), "The data holds too long a list.",
         3 * RemoteWire::historyAnswerEntries + step},
        {"600,000 `{}` in lists of 3,000", lists("{}", 3000, 200), "The data holds too many objects and lists.",
         3 * RemoteWire::historyAnswerContainers + step},
        {"3,000,000 numbers in lists of 3,000", lists("0", 3000, 1000), "The data holds too many values.",
         2 * RemoteWire::historyAnswerNodes + step},
        {"an object of one key more than a list may hold", wide, "The data holds an object of too many keys.",
         wide.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes payload = compressed(c.text);
        const std::uint64_t before = Compression::inflatedBytes();
        EXPECT_EQ(decodingError(payload, answerAwaited), c.error);
        EXPECT_LE(Compression::inflatedBytes() - before, c.inflated);
    }
}

} // namespace
} // namespace tavrick
