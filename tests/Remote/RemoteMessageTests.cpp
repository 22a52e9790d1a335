/*
 * Pins down the JSON form of remote messages, hellos, demands and history requests, and the limits
 * on what may be asked. Texts go in through read(), which parses and then decodes; decodingError()
 * turns a refusal into text that a table can compare. Where written JSON is compared as a whole
 * string, a renamed, added or reordered key fails the test. The tests share no state and can run
 * in any order.
 */
#include "Remote/RemoteDemand.h"
#include "Support/Json.h"
#include "Remote/RemoteHistoryRequest.h"
#include "Remote/RemoteMessage.h"

#include "RemoteSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

RemoteMessage read(std::string_view text) { return RemoteMessage::fromJson(json::parse(text)); }

// Only a DecodingError becomes text; another kind of exception escapes and fails the calling test.
// The "(no error)" result lets a table expect success in the same column as the messages.
std::string decodingError(std::string_view text) {
    try {
        read(text);
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(RemoteMessage, ExactlyOneKeyMustNameACase) {
    const std::string hello = json::write(test::sampleHello().toJson());
    struct Case {
        std::string text;
        std::string error;
    };
    // Only known keys count towards the one that is required: "goodbye" alone is refused like an
    // empty object, yet beside a valid "day" it is ignored.
    const Case cases[] = {
        {"{\"hello\":{\"_0\":" + hello + "},\"day\":{\"_0\":\"\"}}", json::invalidCaseCount},
        {"{}", json::invalidCaseCount},
        {"{\"goodbye\":{\"_0\":1}}", json::invalidCaseCount},
        {"{\"day\":{\"_0\":\"AAEC\"},\"goodbye\":{}}", "(no error)"},
        {"{\"history\":{}}", "No value associated with key \"id\"."},
        {"{\"culprits\":{\"_0\":" + json::write(test::sampleCulprits().toJson()) + "}}",
         "No value associated with key \"paths\"."},
    };
    for (const auto& c : cases) EXPECT_EQ(decodingError(c.text), c.error) << c.text;
}

TEST(RemoteMessage, HistoryWithoutSliceReadsAndWritesBack) {
    auto message = read(R"({"history":{"id":7}})");
    // Stops the test on a wrong case, since the lines below dereference what as<History>()
    // returns.
    ASSERT_EQ(message.messageCase(), RemoteMessage::Case::history);
    EXPECT_EQ(message.as<RemoteMessage::History>()->id, 7);
    EXPECT_FALSE(message.as<RemoteMessage::History>()->slice);
    EXPECT_EQ(json::write(message.toJson()), R"({"history":{"id":7}})");
}

TEST(RemoteMessage, DayCarriesBase64) {
    // No bytes still write an empty string, not a missing key. The bytes 0, 1, 2 are 24 bits,
    // split into the six-bit values 0, 0, 4, 2, which base64 spells AAEC.
    EXPECT_EQ(json::write(RemoteMessage::day({}).toJson()), R"({"day":{"_0":""}})");
    EXPECT_EQ(json::write(RemoteMessage::day({0, 1, 2}).toJson()), R"({"day":{"_0":"AAEC"}})");
    EXPECT_EQ(read(R"({"day":{"_0":"AAEC"}})").as<RemoteMessage::Day>()->data, (Bytes{0, 1, 2}));
}

TEST(RemoteMessage, EveryCaseRoundTrips) {
    const RemoteMessage messages[] = {
        RemoteMessage::hello(test::sampleHello()),
        RemoteMessage::day({1, 2, 3, 4}),
        RemoteMessage::reading(test::sampleReading(12)),
        RemoteMessage::culprits(test::sampleCulprits(), {{"App 0", "/usr/bin/app0"}}),
        RemoteMessage::history(3, test::sampleDaySlice(2)),
    };
    for (const auto& message : messages) {
        Json json = message.toJson();
        ASSERT_EQ(json.size(), 1u);
        EXPECT_EQ(json.begin().key(), RemoteMessage::caseName(message.messageCase()));
        // Goes through text, not just the Json value, so number formatting and parsing are part of
        // the round trip.
        auto back = RemoteMessage::fromJson(json::parse(json::write(json)));
        EXPECT_EQ(back.messageCase(), message.messageCase());
        EXPECT_EQ(json::write(back.toJson()), json::write(json));
    }
    // The shapes other builds read.
    auto culprits = RemoteMessage::culprits(test::sampleCulprits(), {{"A", "/a"}}).toJson();
    // The paths sit beside "_0", not inside it.
    EXPECT_TRUE(culprits["culprits"].contains("_0"));
    EXPECT_EQ(culprits["culprits"]["paths"], Json({{"A", "/a"}}));
    EXPECT_TRUE(RemoteMessage::reading(test::sampleReading(1)).toJson()["reading"]["_0"].contains("date"));
}

TEST(RemoteMessage, AReadingWithANonFiniteNumberDoesNotEncode) {
    auto reading = test::sampleReading(1);
    // JSON has no way to write NaN, so toJson() itself must throw, before any text is made.
    reading.cpu->user = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(RemoteMessage::reading(reading).toJson(), EncodingError);
}

TEST(RemoteHello, FeaturesDecideWhatTheSenderAnswers) {
    auto hello = test::sampleHello();
    EXPECT_TRUE(hello.answersHistory());
    EXPECT_TRUE(hello.takesDemands());
    Json json = hello.toJson();
    // A hello without the key must still decode, answer no to both questions and write no key
    // back. An empty list is kept apart from this: it is present, but grants nothing.
    json.erase("features");
    auto without = RemoteHello::fromJson(json);
    EXPECT_FALSE(without.features);
    EXPECT_FALSE(without.answersHistory());
    EXPECT_FALSE(without.takesDemands());
    EXPECT_FALSE(json::write(without.toJson()).find("features") != std::string::npos);
    json["features"] = Json::array();
    auto empty = RemoteHello::fromJson(json);
    ASSERT_TRUE(empty.features);
    EXPECT_FALSE(empty.answersHistory());
    json["features"] = {"demand"};
    EXPECT_TRUE(RemoteHello::fromJson(json).takesDemands());
    EXPECT_FALSE(RemoteHello::fromJson(json).answersHistory());
}

TEST(RemoteDemand, MasksToWhatMayBeAsked) {
    // 4095 has the twelve low bits set; 3760 is what remains once 335 (256 + 64 + 15) is masked
    // off. Bit 0 is among those dropped, so 1 leaves nothing, and -1, with every bit set, gains
    // nothing above the twelve.
    EXPECT_EQ(RemoteDemand{4095}.sampleParts().rawValue(), 3760);
    EXPECT_TRUE(RemoteDemand{1}.sampleParts().isEmpty());
    EXPECT_EQ(RemoteDemand{-1}.sampleParts().rawValue(), 3760);
    EXPECT_EQ(json::write(RemoteDemand{2736}.toJson()), R"({"parts":2736})");
}

TEST(RemoteHistoryRequest, WritesItsFieldsAndReadsThemBack) {
    RemoteHistoryRequest request{4, Date{100}, Date{3700.5}, 60, std::string("Europe/Berlin")};
    EXPECT_EQ(json::write(request.toJson()),
              R"({"id":4,"start":100,"end":3700.5,"step":60,"timeZone":"Europe/Berlin"})");
    EXPECT_EQ(RemoteHistoryRequest::fromJson(request.toJson()), request);
    // An unset time zone leaves its key out instead of writing null.
    request.timeZone.reset();
    EXPECT_EQ(json::write(request.toJson()), R"({"id":4,"start":100,"end":3700.5,"step":60})");
}

TEST(RemoteHistoryRequest, ReasonableSpans) {
    const Date now{800000000};
    const double day = 86400;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double start, end, step;
        bool reasonable;
    };
    // Start and end are seconds relative to now. The pairs sit on either side of each limit: a
    // step of 60 passes and 59.9 fails, a start 732 days back passes and one second earlier fails,
    // an end one day ahead passes and one second later fails. An empty or reversed span and a NaN
    // are refused too.
    const Case cases[] = {
        {-400 * day, 0, 11520, true},      // 400 days at 3000 points
        {-400 * day, 0, 11519, false},     // 3001 points
        {-400 * day - 1, 0, 86400, false}, // longer than 400 days
        {0, 0, 60, false},
        {0, -60, 60, false},
        {-3600, 0, 59.9, false},
        {-3600, 0, 60, true},
        {-732 * day, -732 * day + 3600, 60, true},
        {-732 * day - 1, -732 * day + 3600, 60, false},
        {day - 3600, day, 60, true},
        {day - 3600, day + 1, 60, false},
        {nan, 0, 60, false},
        {-3600, 0, nan, false},
    };
    for (const auto& c : cases) {
        RemoteHistoryRequest request{1, now.adding(c.start), now.adding(c.end), c.step, std::nullopt};
        EXPECT_EQ(request.isReasonable(now), c.reasonable) << c.start << " " << c.end << " " << c.step;
    }
}

} // namespace
} // namespace tavrick
