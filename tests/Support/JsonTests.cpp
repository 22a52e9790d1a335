#include "Support/Json.h"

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

} // namespace
} // namespace tavrick
