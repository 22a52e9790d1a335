#include "Support/Json.h"
#include "Support/JsonListLimits.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace tavrick {
namespace {

struct Sample {
    std::int32_t small = 0;
    std::optional<std::string> label;
    std::vector<std::optional<double>> values;

    Json toJson() const {
        Json j = Json::object();
        json::set(j, "small", small);
        json::setOptional(j, "label", label);
        json::set(j, "values", values);
        return j;
    }
    static Sample fromJson(const Json& j) {
        return Sample{json::required<std::int32_t>(j, "small"), json::optional<std::string>(j, "label"),
                      json::required<std::vector<std::optional<double>>>(j, "values")};
    }
    bool operator==(const Sample&) const = default;
};

TEST(Json, WritesKeysInDeclarationOrderAndLeavesOutAbsentOptionals) {
    Sample s{5, std::nullopt, {1.5, std::nullopt, 3}};
    EXPECT_EQ(json::write(s.toJson()), R"({"small":5,"values":[1.5,null,3]})");
    s.label = "x";
    EXPECT_EQ(json::write(s.toJson()), R"({"small":5,"label":"x","values":[1.5,null,3]})");
}

TEST(Json, DecodesRecordsStrictly) {
    struct Case {
        const char* document;
        bool ok;
    };
    const Case cases[] = {
        {R"({"small":1,"values":[]})", true},
        {R"({"values":[],"small":1})", true},                // any key order
        {R"({"small":1,"label":null,"values":[]})", true},   // null optional is absent
        {R"({"small":1,"values":[],"newer":true})", true},   // unknown keys ignored
        {R"({"small":3.0,"values":[]})", true},              // a whole number with a fraction
        {R"({"values":[]})", false},                         // missing required
        {R"({"small":null,"values":[]})", false},            // null required
        {R"({"small":"1","values":[]})", false},             // string for a number
        {R"({"small":1.5,"values":[]})", false},             // not a whole number
        {R"({"small":2147483648,"values":[]})", false},      // out of Int32 range
        {R"({"small":1,"label":5,"values":[]})", false},     // number for text
        {R"({"small":1,"values":[true]})", false},           // bool for a double
        {R"([1,2])", false},                                 // not an object
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        Json document = json::parse(c.document);
        if (c.ok)
            EXPECT_NO_THROW(Sample::fromJson(document));
        else
            EXPECT_THROW(Sample::fromJson(document), DecodingError);
    }
}

TEST(Json, IntegersAreExactOverTheFull64BitRange) {
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
    const std::int64_t low = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(json::write(json::encode(big)), "18446744073709551615");
    EXPECT_EQ(json::decode<std::uint64_t>(json::parse("18446744073709551615")), big);
    EXPECT_EQ(json::decode<std::int64_t>(json::parse("-9223372036854775808")), low);
    EXPECT_EQ(json::decode<std::uint64_t>(json::parse("9007199254740993")), 9007199254740993ull);
    EXPECT_THROW(json::decode<std::int64_t>(json::parse("9223372036854775808")), DecodingError);
    EXPECT_THROW(json::decode<std::uint64_t>(json::parse("-1")), DecodingError);
    EXPECT_THROW(json::decode<std::uint32_t>(json::parse("4294967296")), DecodingError);
    EXPECT_THROW(json::decode<std::int64_t>(json::parse("1e300")), DecodingError);
}

TEST(Json, DoublesRoundTripAndNonFiniteNumbersAreRefused) {
    for (double v : {0.1, 1e-300, 123456.789, -2.5e17, 30.0, 4503599627370497.5}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(json::decode<double>(json::parse(json::write(json::encode(v)))), v);
    }
    EXPECT_EQ(json::write(json::encode(30.0)), "30");
    EXPECT_THROW(json::encode(std::numeric_limits<double>::quiet_NaN()), EncodingError);
    EXPECT_THROW(json::encode(std::numeric_limits<double>::infinity()), EncodingError);
    // A literal that overflows a double must not sneak an infinity in.
    EXPECT_THROW(json::parse("[1e999]"), DecodingError);
    EXPECT_THROW(json::parse("{\"a\":-1e400}"), DecodingError);
}

TEST(Json, DatesAreSecondsSince2001) {
    Date halfMinute = Date::fromUnix(978307200.0 + 30);
    EXPECT_EQ(json::write(json::encode(halfMinute)), "30");
    EXPECT_EQ(json::write(json::encode(Date::fromUnix(0))), "-978307200");
    EXPECT_EQ(json::decode<Date>(json::parse("30.25")).unixSeconds(), 978307230.25);
}

TEST(Json, BytesAreBase64) {
    const std::pair<Bytes, const char*> cases[] = {
        {{}, "\"\""},
        {{'f'}, "\"Zg==\""},
        {{'f', 'o'}, "\"Zm8=\""},
        {{'f', 'o', 'o'}, "\"Zm9v\""},
        {{0xff, 0x00, 0xfe, 0x7f}, "\"/wD+fw==\""},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json::write(json::encode(bytes)), text);
        EXPECT_EQ(json::decode<Bytes>(json::parse(text)), bytes);
    }
    for (const char* bad : {"\"Zg=\"", "\"Z===\"", "\"Zm9v!A==\"", "\"Zg==Zg==\"", "5"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(json::decode<Bytes>(json::parse(bad)), DecodingError);
    }
}

enum class Rail { cpu, gpu };

} // namespace

template <>
struct JsonCoding<Rail> {
    static Json encode(Rail r) { return json::encodeRaw<Rail, std::string>(r, {{Rail::cpu, "cpu"}, {Rail::gpu, "gpu"}}); }
    static Rail decode(const Json& j) {
        return json::decodeRaw<Rail, std::string>(j, {{Rail::cpu, "cpu"}, {Rail::gpu, "gpu"}});
    }
};

namespace {

TEST(Json, MapsByKeyKind) {
    std::map<std::int64_t, int> byNumber{{-3, 1}, {42, 2}};
    EXPECT_EQ(json::write(json::encode(byNumber)), R"({"-3":1,"42":2})");
    EXPECT_EQ(json::decode<decltype(byNumber)>(json::parse(R"({"-3":1,"42":2})")), byNumber);
    EXPECT_THROW(json::decode<decltype(byNumber)>(json::parse(R"({"x":1})")), DecodingError);

    std::map<Rail, double> byRail{{Rail::cpu, 1.5}, {Rail::gpu, 2}};
    EXPECT_EQ(json::write(json::encode(byRail)), R"(["cpu",1.5,"gpu",2])");
    // A key that occurs twice keeps its last value.
    auto decoded = json::decode<std::map<Rail, double>>(json::parse(R"(["gpu",1,"cpu",3,"gpu",4])"));
    EXPECT_EQ(decoded.at(Rail::gpu), 4);
    EXPECT_EQ(decoded.at(Rail::cpu), 3);
    EXPECT_THROW(json::decode<decltype(byRail)>(json::parse(R"(["cpu",1,"gpu"])")), DecodingError);
    EXPECT_THROW(json::decode<decltype(byRail)>(json::parse(R"(["npu",1])")), DecodingError);
}

TEST(Json, EnumerationCasesNeedExactlyOneCaseKey) {
    auto decodeName = [](const char* text) {
        return json::decodeCase(json::parse(text), {"moving", "frozen", "unavailable"}).first;
    };
    EXPECT_EQ(decodeName(R"({"moving":{}})"), "moving");
    EXPECT_EQ(decodeName(R"({"frozen":{"seconds":3},"other":1})"), "frozen");
    for (const char* bad : {R"({})", R"({"other":{}})", R"({"moving":{},"frozen":{}})"}) {
        SCOPED_TRACE(bad);
        try {
            decodeName(bad);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW(decodeName(R"({"moving":1})"), DecodingError);
}

TEST(Json, ParseBoundsInputFromOutside) {
    std::string deep(100, '[');
    deep += std::string(100, ']');
    EXPECT_THROW(json::parse(deep), DecodingError);
    EXPECT_NO_THROW(json::parse(deep, {.maxBytes = 1000, .maxDepth = 100}));
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(json::parse("[\"" + std::string(200, '[') + "\"]"));
    EXPECT_THROW(json::parse(std::string(20, ' ') + "1", {.maxBytes = 10, .maxDepth = 4}), DecodingError);
    for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "nul", "\"\\x\""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(json::parse(bad), DecodingError);
    }
}

std::string repeated(std::string_view piece, int times) {
    std::string text;
    text.reserve(piece.size() * std::size_t(times));
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

std::string errorOf(const std::string& text, json::ParseLimits limits = {}) {
    try {
        json::parse(text, limits);
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "";
}

TEST(Json, DepthIsCountedAsContainersOpen) {
    const std::string tooDeep = "The data is nested too deeply.";
    const std::string invalid = "The given data was not valid JSON.";
    struct Case {
        std::string text;
        int maxDepth;
        std::string error;
    };
    const Case cases[] = {
        {std::string(4, '[') + std::string(4, ']'), 4, ""},
        {std::string(5, '[') + std::string(5, ']'), 4, tooDeep},
        {R"({"a":{"b":[{"c":[]}]}})", 5, ""},
        {R"({"a":{"b":[{"c":[]}]}})", 4, tooDeep},
        // Siblings do not add up.
        {"[[[]],[[]],[[]],[[]]]", 3, ""},
        // Closing brackets first never buy depth for what follows: the
        // document is refused, and deep nesting after them still counts.
        {std::string(10, ']') + std::string(12, '[') + std::string(12, ']'), 4, invalid},
        {"[" + std::string(10, '}') + "]", 4, invalid},
        {std::string(3, '[') + "]]]]]]" + std::string(70, '['), 64, invalid},
        // Brackets in strings, escaped quotes included, are text.
        {R"(["\"]]]]]]]]", "[[[[[[[[[["])", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(errorOf(c.text, {.maxBytes = 1000, .maxDepth = c.maxDepth}), c.error);
    }
    // A deep document is refused before it is built: far deeper than the
    // stack would allow a recursive builder.
    EXPECT_EQ(errorOf(std::string(1000000, '['), {.maxBytes = 2000000, .maxDepth = 64}), tooDeep);
}

// Text that is small on the wire can stand for a tree many times its size:
// the values a document holds are counted as it is built, each key of an
// object as one more, and a document past its budget is refused.
TEST(Json, ADocumentPastItsBudgetOfValuesIsRefused) {
    const std::string tooMany = "The data holds too many values.";
    struct Case {
        std::string text;
        std::size_t maxNodes;
        std::string error;
    };
    const Case cases[] = {
        {"[[],[],[]]", 4, ""},
        {"[[],[],[]]", 3, tooMany},
        {R"(["",""])", 2, tooMany},
        // Two keys and their values in the object.
        {R"({"a":1,"b":[2]})", 6, ""},
        {R"({"a":1,"b":[2]})", 5, tooMany},
        // A padding of a million empty lists is refused at the budget,
        // before the rest of it is built.
        {"[" + repeated("[],", 1000000) + "[]]", 250000, tooMany},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(errorOf(c.text, {.maxBytes = 1u << 24, .maxDepth = 8, .maxNodes = c.maxNodes}), c.error);
    }
}

// A list's elements past what it keeps cost nothing; elements handed over
// one by one give back what they held, so a long list read that way costs
// the budget of one element.
TEST(Json, ValuesDroppedOrHandedOverCountNoLonger) {
    const json::ParseLimits limits{.maxBytes = 1000, .maxDepth = 8, .maxNodes = 7};
    const std::string text = R"({"s":[{"a":1},{"a":2},{"a":3}]})";
    // Root, key, list and three elements of three values: 12 held at once.
    EXPECT_THROW(json::parse(text, limits), DecodingError);
    // One element kept: 6.
    const json::ListRule keepOne = [](const std::vector<std::string>&) { return json::ListReading(1); };
    EXPECT_EQ(json::write(json::parse(text, limits, keepOne)), R"({"s":[{"a":1}]})");

    std::vector<std::string> taken;
    const json::ListRule handOver = [&](const std::vector<std::string>& keys) {
        if (keys != std::vector<std::string>{"s"}) return json::ListReading();
        return json::ListReading(2, [&](Json element) { taken.push_back(json::write(element)); });
    };
    EXPECT_EQ(json::write(json::parse(text, limits, handOver)), R"({"s":[]})");
    EXPECT_EQ(taken, (std::vector<std::string>{R"({"a":1})", R"({"a":2})"}));
    // Whatever the taker throws ends the parse.
    const json::ListRule refuse = [](const std::vector<std::string>&) {
        return json::ListReading(10, [](Json) { throw DecodingError("No."); });
    };
    EXPECT_THROW(json::parse("[1]", {}, refuse), DecodingError);
}

// A string or a number longer than allowed is refused while it is read:
// what makes it too long is the run of text since the last value or key.
TEST(Json, ATextLongerThanAllowedIsRefused) {
    const std::string tooLong = "The data holds a text too long to read.";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"[\"" + std::string(90, 'x') + "\"]", ""},
        {"[\"" + std::string(101, 'x') + "\"]", tooLong},
        {"{\"" + std::string(101, 'k') + "\":1}", tooLong},
        {"[1" + std::string(101, '0') + "]", tooLong},
        // Many short texts are fine however long the document.
        {"[" + repeated("\"xyz\",", 300) + "1]", ""},
        {"[1," + std::string(120, ' ') + "2]", tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(errorOf(c.text, {.maxBytes = 1u << 20, .maxDepth = 8, .maxTextBytes = 100}), c.error);
    }
}

TEST(Json, RepeatedKeysKeepTheFirstPlaceAndTheLastValue) {
    // The same rule for a small object and for one past the size where keys
    // are found through an index.
    for (int extra : {0, 40}) {
        SCOPED_TRACE(extra);
        std::string text = R"({"b":1,"a":2)";
        for (int i = 0; i < extra; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
        text += R"(,"b":3,"c":{"x":1,"x":2}})";
        const Json value = json::parse(text);
        ASSERT_EQ(value.size(), 3u + static_cast<std::size_t>(extra));
        auto it = value.begin();
        EXPECT_EQ(it.key(), "b");
        EXPECT_EQ(it.value(), 3);
        ++it;
        EXPECT_EQ(it.key(), "a");
        EXPECT_EQ(value.at("c"), Json::parse(R"({"x":2})"));
        EXPECT_EQ((--value.end()).key(), "c");
        // As the ordered type itself reads it.
        EXPECT_EQ(value, Json::parse(text));
    }
}

TEST(Json, WideObjectsFromOutsideParseInLinearTime) {
    // 400,000 keys (about 5 MB): inserting each key by scanning the ones
    // before it takes minutes; this finishes at once, or times out.
    constexpr int keys = 400000;
    std::string text = "{";
    for (int i = 0; i < keys; ++i) {
        if (i) text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    text += "}";
    const Json value = json::parse(text);
    ASSERT_EQ(value.size(), static_cast<std::size_t>(keys));
    EXPECT_EQ(value.begin().key(), "k0");
    EXPECT_EQ((--value.end()).key(), "k399999");
    EXPECT_EQ((--value.end()).value(), 399999);
    // Decoding it into a map keyed by text stays linear too.
    const auto map = json::decode<std::map<std::string, int>>(value);
    EXPECT_EQ(map.size(), static_cast<std::size_t>(keys));
    EXPECT_EQ(map.at("k123456"), 123456);
    // Written back (in key order), each key is added without a search.
    const Json written = json::encode(map);
    ASSERT_EQ(written.size(), static_cast<std::size_t>(keys));
    EXPECT_EQ(written.begin().key(), "k0");
    EXPECT_EQ(written.at("k99999"), 99999);
    // And so does a record that looks up its few keys in it.
    EXPECT_THROW(json::required<int>(value, "missing"), DecodingError);
    EXPECT_EQ(json::required<int>(value, "k399998"), 399998);
}

} // namespace
} // namespace tavrick
