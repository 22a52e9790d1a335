/*
 * Checks how the printed answers of two command-line speed tools become a SpeedTest, how that
 * value goes to JSON and back, and how a run chooses its tool. The two parser suites walk tables
 * of cases, each pairing fixture or inline text with the value expected or with nothing. The run
 * tests write small shell scripts into a temporary directory and pass their paths as the tools, so
 * no real measurement takes place. Parser cases share one fixed date, handed to the parser and put
 * in the expected value, so whole values can be compared; run tests take theirs from a manual
 * clock.
 */
#include "NetworkDiagnostics/SpeedTest.h"
#include "Support/Json.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// GoogleTest finds this by argument-dependent lookup, so it must stay in SpeedTest's own
// namespace: inside the unnamed one below it would be ignored.
void PrintTo(const SpeedTest& value, std::ostream* out) { *out << json::write(value.toJson()); }

namespace {

const Date stamp{736000000.5};

// Latency is in seconds, though the first tool answers in milliseconds: a base_rtt of 20 is
// expected as 0.02.
SpeedTest result(std::optional<double> download, std::optional<double> upload, std::optional<double> responsiveness,
                 std::optional<double> idleLatency, std::optional<std::string> interface) {
    return SpeedTest{stamp, download, upload, responsiveness, idleLatency, std::move(interface)};
}

struct SpeedParseCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters and
    // digits.
    std::string name;
    std::string output; // a fixture file name, or the text itself
    // Empty when the parser must refuse the whole answer.
    std::optional<SpeedTest> expected;
};

void PrintTo(const SpeedParseCase& c, std::ostream* out) { *out << c.name; }

// The ending alone decides: inline text must not end in ".json", or it would be opened as a
// fixture.
std::string outputOf(const SpeedParseCase& c) {
    if (c.output.ends_with(".json")) return test::readFile(test::fixturePath("speedtest/" + c.output));
    return c.output;
}

// A throughput or a base round trip is enough for a result; responsiveness or an interface name
// alone is not. A value of the wrong type counts as absent without spoiling the others, and
// "responsiveness" wins over "dl_responsiveness": 850 and 900 together give 850.
const std::vector<SpeedParseCase> networkQualityCases = {
    {"RecordedFullAnswer", "networkquality.json", result(250000000, 30000000, 850, 0.0125, "en0")},
    {"ResponsivenessFallsBackToDownload", "networkquality-dl-responsiveness.json",
     result(118234567.5, 21876543, 900, 0.02, "en7")},
    {"RoundTripOnly", "networkquality-rtt-only.json", result(std::nullopt, std::nullopt, 400, 0.02, "en0")},
    {"FailedRunHasNoMeasurement", "networkquality-error.json", std::nullopt},
    {"TextIsNoNumber", "networkquality-text-throughput.json",
     result(std::nullopt, 30000000, std::nullopt, std::nullopt, std::nullopt)},
    {"BothResponsivenessKeys", R"({"dl_throughput":1,"responsiveness":850,"dl_responsiveness":900})",
     result(1, std::nullopt, 850, std::nullopt, std::nullopt)},
    {"OnlyResponsiveness", R"({"responsiveness":850})", std::nullopt},
    {"OnlyInterface", R"({"interface_name":"en0"})", std::nullopt},
    {"OnlyBaseRtt", R"({"base_rtt":20})", result(std::nullopt, std::nullopt, std::nullopt, 0.02, std::nullopt)},
    {"NullIsAbsent", R"({"dl_throughput":null,"ul_throughput":5})",
     result(std::nullopt, 5, std::nullopt, std::nullopt, std::nullopt)},
    {"BooleanIsNoNumber", R"({"dl_throughput":true})", std::nullopt},
    {"TopLevelArray", R"([{"dl_throughput":1}])", std::nullopt},
    {"InvalidJson", R"({"dl_throughput":1,)", std::nullopt},
    {"Empty", "", std::nullopt},
};

class NetworkQualityParse : public ::testing::TestWithParam<SpeedParseCase> {};

TEST_P(NetworkQualityParse, ReadsTheAnswer) {
    std::string output = outputOf(GetParam());
    EXPECT_EQ(SpeedTest::parse(output, stamp), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, NetworkQualityParse, ::testing::ValuesIn(networkQualityCases),
                         [](const auto& info) { return info.param.name; });

// The last but one case feeds this parser the same fixture that the other table expects to be read
// in full: neither format may pass for the other.
const std::vector<SpeedParseCase> speedtestCliCases = {
    {"RecordedAnswer", "speedtest-cli.json",
     result(93867563.78935508, 11373466.019208778, std::nullopt, 0.017042, std::nullopt)},
    {"SkippedUploadIsAbsent", "speedtest-cli-no-upload.json",
     result(48123456.25, std::nullopt, std::nullopt, 0.0315, std::nullopt)},
    {"NothingMeasured", "speedtest-cli-nothing-measured.json", std::nullopt},
    {"CutShort", "speedtest-cli-truncated.json", std::nullopt},
    // Its JSON writer spells an infinite ping like this, which is no JSON.
    {"InfinityIsNoJson", R"({"download": 5, "upload": 5, "ping": Infinity})", std::nullopt},
    {"NetworkQualityKeysAreNotRead", "networkquality.json", std::nullopt},
    {"TopLevelString", R"("download")", std::nullopt},
};

class SpeedtestCliParse : public ::testing::TestWithParam<SpeedParseCase> {};

TEST_P(SpeedtestCliParse, ReadsTheAnswer) {
    std::string output = outputOf(GetParam());
    EXPECT_EQ(SpeedTest::parseSpeedtestCli(output, stamp), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, SpeedtestCliParse, ::testing::ValuesIn(speedtestCliCases),
                         [](const auto& info) { return info.param.name; });

// Compared as text, so key order counts, and an absent value must leave no key behind, not even a
// null.
TEST(SpeedTestJson, WritesKeysInOrderAndLeavesOutAbsentOnes) {
    EXPECT_EQ(json::write(result(250000000, 30000000, 850, 0.0125, "en0").toJson()),
              R"({"date":736000000.5,"download":250000000,"upload":30000000,"responsiveness":850,)"
              R"("idleLatency":0.0125,"interface":"en0"})");
    EXPECT_EQ(json::write(result(1.5, std::nullopt, std::nullopt, 0.02, std::nullopt).toJson()),
              R"({"date":736000000.5,"download":1.5,"idleLatency":0.02})");
}

// Doubles are compared exactly, so the writer must keep every digit needed to restore them.
TEST(SpeedTestJson, ReadsBackWhatItWrites) {
    for (const auto& value : {result(250000000, 30000000, 850, 0.0125, "en0"),
                              result(std::nullopt, std::nullopt, std::nullopt, 0.02, std::nullopt)}) {
        EXPECT_EQ(SpeedTest::fromJson(json::parse(json::write(value.toJson()))), value);
    }
}

// Stricter than the tool parsers: text in place of a number throws here, where they treat it as
// absent. A null still reads as absent.
TEST(SpeedTestJson, DecodingNeedsADateAndIgnoresUnknownKeys) {
    EXPECT_THROW(SpeedTest::fromJson(json::parse(R"({"download":5})")), DecodingError);
    EXPECT_THROW(SpeedTest::fromJson(json::parse(R"({"date":"yesterday","download":5})")), DecodingError);
    EXPECT_THROW(SpeedTest::fromJson(json::parse(R"({"date":5,"download":"fast"})")), DecodingError);
    auto decoded = SpeedTest::fromJson(json::parse(R"({"date":5,"server":"x","upload":null})"));
    EXPECT_EQ(decoded, (SpeedTest{Date{5}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

// JSON has no infinity, so the conversion itself throws, before any text is written.
TEST(SpeedTestJson, NumberThatIsNotFiniteCannotBeWritten) {
    auto value = result(std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt);
    EXPECT_THROW(value.toJson(), EncodingError);
}

// Fake tools: shell scripts that record their arguments and print an answer.
class SpeedTestRun : public ::testing::Test {
protected:
    // The script saves its arguments before the body runs, so they are recorded even when the body
    // ends in failure. The execute permission is needed for it to be started by path.
    std::string tool(const std::string& name, const std::string& body) {
        auto path = dir.write("/" + name, "#!/bin/sh\necho \"$@\" > \"" + dir.path().string() + "/" + name +
                                              ".args\"\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }
    std::string printing(const std::string& fixture) {
        return "cat '" + test::fixturePath("speedtest/" + fixture).string() + "'\n";
    }
    // Empty text means the tool never ran: echo writes at least a line end, even without
    // arguments.
    std::string argsOf(const std::string& name) { return test::readFile(dir.path() / (name + ".args")); }
    std::string missing() { return (dir.path() / "no-such-tool").string(); }

    test::TempDir dir;
    // Differs from the parser cases' date, so a matching result date must have come from this
    // clock.
    ManualClock clock{1000.0, Date{736000100.25}};
};

// With both tools present only the first is started, and the 20 reaches it as the value of -M.
TEST_F(SpeedTestRun, UsesTheNetworkQualityToolWhenThere) {
    SpeedTest::Tools tools{tool("networkQuality", printing("networkquality.json")),
                           tool("speedtest-cli", printing("speedtest-cli.json"))};
    auto test = SpeedTest::run(20, tools, clock);
    ASSERT_TRUE(test);
    EXPECT_EQ(test->date, clock.now());
    EXPECT_EQ(test->download, 250000000);
    EXPECT_EQ(test->interface, "en0");
    EXPECT_EQ(argsOf("networkQuality"), "-c -M 20\n");
    EXPECT_EQ(argsOf("speedtest-cli"), "");
}

// The 20 is not passed on here: this tool gets the same two flags only.
TEST_F(SpeedTestRun, FallsBackToSpeedtestCli) {
    SpeedTest::Tools tools{missing(), tool("speedtest-cli", printing("speedtest-cli.json"))};
    auto test = SpeedTest::run(20, tools, clock);
    ASSERT_TRUE(test);
    EXPECT_EQ(test->date, clock.now());
    EXPECT_EQ(test->download, 93867563.78935508);
    EXPECT_EQ(test->idleLatency, 0.017042);
    EXPECT_FALSE(test->responsiveness);
    EXPECT_EQ(argsOf("speedtest-cli"), "--json --secure\n");
}

TEST_F(SpeedTestRun, NothingWithoutATool) {
    EXPECT_EQ(SpeedTest::run(20, SpeedTest::Tools{missing(), missing()}, clock), std::nullopt);
}

TEST_F(SpeedTestRun, FailedToolGivesNothingEvenWithOutput) {
    SpeedTest::Tools tools{tool("networkQuality", printing("networkquality.json") + "exit 1\n"),
                           tool("speedtest-cli", printing("speedtest-cli.json"))};
    EXPECT_EQ(SpeedTest::run(20, tools, clock), std::nullopt);
    // A failure of the platform's tool does not fall through to the stand-in.
    EXPECT_EQ(argsOf("speedtest-cli"), "");
}

// The script succeeds, so it is the text, not the exit status, that leads to no result.
TEST_F(SpeedTestRun, UnreadableAnswerGivesNothing) {
    SpeedTest::Tools tools{missing(), tool("speedtest-cli", "echo 'Retrieving speedtest.net configuration...'\n")};
    EXPECT_EQ(SpeedTest::run(20, tools, clock), std::nullopt);
}

} // namespace
} // namespace tavrick
