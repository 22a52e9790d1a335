/*
 * Checks the helper's request handling from JSON text to JSON reply. The first tests call static
 * functions on bare values: the fan boost decoder and the pid filter. The others send whole
 * messages through a fixture whose service is wired to a fake fan controller, a launcher that
 * starts nothing and clocks set by hand. Each message goes to the service, its answer comes back
 * through a callback while the event loop runs, and the test then looks at the energy sampling and
 * the fan thread to see what the request left behind.
 */
#include "FanBoostThread.h"
#include "HelperWorkThread.h"
#include "EventLoopWait.h"
#include "Support/Json.h"
#include "HelperFans.h"
#include "HelperService.h"
#include "Fans/HelperConstants.h"
#include "Fans/HelperProtocol.h"
#include "Readings/Processes/RawProcessUsage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

namespace tavrick {
namespace {

// Every launch succeeds under a new number and counts as running from then on, even after
// terminate. Energy sampling can therefore be switched on without starting a process.
class NoLauncher final : public ToolLauncher {
public:
    Launch launch(const std::string&, const std::vector<std::string>&) override { return {next++, {}}; }
    void terminate(std::uint64_t) override {}
    bool isRunning(std::uint64_t) const override { return true; }
    std::uint64_t next = 1;
};

// The level range includes both ends, 0 and 1, and a request holds exactly one known key. For a
// curve, start 30 with full 110 passes, while 29.9 or 110.5 is refused. Equal temperatures are
// refused, and so is 100.5 with 105, although its start is below its full.
TEST(HelperServiceTest, OnlyKnownFanBoostRequestsDecode) {
    struct Case {
        std::string text;
        bool known;
    } cases[] = {
        {R"({"level":{"_0":0}})", true},
        {R"({"level":{"_0":1}})", true},
        {R"({"level":{"_0":0.5}})", true},
        {R"({"level":{"_0":-0.01}})", false},
        {R"({"level":{"_0":1.01}})", false},
        {R"({"level":{"_0":NaN}})", false},
        {R"({"level":{"_0":1e999}})", false},
        {R"({"level":{"_0":"0.5"}})", false},
        {R"({"level":{}})", false},
        {R"({"curve":{"_0":{"start":30,"full":110}}})", true},
        {R"({"curve":{"_0":{"start":29.9,"full":80}}})", false},
        {R"({"curve":{"_0":{"start":100.5,"full":105}}})", false},
        {R"({"curve":{"_0":{"start":60,"full":110.5}}})", false},
        {R"({"curve":{"_0":{"start":60,"full":60}}})", false},
        {R"({"curve":{"_0":{"start":60}}})", false},
        {R"({"level":{"_0":0.5},"curve":{"_0":{"start":60,"full":85}}})", false},
        {R"({"level":{"_0":0.5},"extra":1})", false},
        {R"({"speed":{"_0":0.5}})", false},
        {"[]", false},
        {"", false},
        {"{", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HelperService::decodeFanBoost(c.text).has_value(), c.known) << c.text;
}

TEST(HelperServiceTest, ARequestOfExactly1024BytesIsDecodedAndOneMoreIsNot) {
    const std::string head = R"({"level":{"_0":0.5)", tail = "}}";
    // The head has 18 characters and the tail 2, so 1004 zeros fill the text up to 1024.
    std::string exact = head + std::string(1024 - head.size() - tail.size(), '0') + tail;
    // Trailing zeros after the decimal point leave the level at 0.5.
    ASSERT_EQ(exact.size(), 1024u);
    EXPECT_TRUE(HelperService::decodeFanBoost(exact));
    // With 1005 zeros the number is still 0.5 and the JSON still well formed, so only the length
    // can turn it away.
    std::string over = head + std::string(1025 - head.size() - tail.size(), '0') + tail;
    EXPECT_FALSE(HelperService::decodeFanBoost(over));
}

// The first place of a pid decides its order: 5, 3, 5, 4 becomes 5, 3, 4. The limit cuts the end
// of the list, so of 1 to 10000 the last one kept is 8192.
TEST(HelperServiceTest, ProcessIDsAreDistinctInOrderAndAtMost8192) {
    EXPECT_EQ(HelperService::distinctPIDs({1, 1, 1}), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(HelperService::distinctPIDs({5, 3, 5, 4}), (std::vector<std::int32_t>{5, 3, 4}));
    std::vector<std::int32_t> many;
    for (int pid = 1; pid <= 10000; ++pid) many.push_back(pid);
    const auto kept = HelperService::distinctPIDs(many);
    EXPECT_EQ(kept.size(), 8192u);
    EXPECT_EQ(kept.back(), 8192);
}

// Members are built from top to bottom and destroyed in reverse. The context points at energy,
// fans and reads, and the service works on the context, so this order keeps each of them alive for
// as long as something declared below may use it.
struct HelperServiceMethods : ::testing::Test {
    std::shared_ptr<test::FakeSmcState> smc = test::fansController(2);
    test::ScopedFakeSmc scoped{smc};
    test::TempDir state;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingHelperLog> log = std::make_shared<RecordingHelperLog>();
    // The boost's thread writes its own.
    std::shared_ptr<RecordingHelperLog> fanLog = std::make_shared<RecordingHelperLog>();
    EnergySampling energy{std::make_shared<NoLauncher>(), "/relay", HelperConstants::powerRelayArguments, clock, log};
    // The fan controller is opened with a wait that returns at once, and there is never a sensors
    // reading. The thread gets a manual clock of its own, apart from the one the tests hold.
    FanBoostThread fans{FanBoost::Environment{
        [] { return FanControl::open(FileSystemRoot(), [](std::chrono::milliseconds) {}); },
        [] { return std::optional<SensorsReading>(); }, std::make_shared<ManualClock>(), fanLog,
        state.path() / "fans-taken", 2000}};
    HelperWorkThread reads{QStringLiteral("reads")};
    HelperContext context{&energy, &fans, FileSystemRoot("/"), {}, nullptr, log, {}, &reads, &reads};
    HelperService service{7, context};

    // The reply, which may come later, on the event loop.
    Json call(const std::string& message, std::optional<std::string>* refused = nullptr) {
        // The answer may arrive during handle or later, so the callback stores it and the loop
        // below runs until it is there. Without an answer the test fails, an empty Json is
        // returned and refused keeps its old value.
        std::optional<std::pair<std::string, std::optional<std::string>>> answer;
        service.handle(message, [&](std::string reply, std::optional<std::string> refusal) {
            EXPECT_FALSE(answer) << "answered twice";
            answer.emplace(std::move(reply), std::move(refusal));
        });
        if (!test::waitUntil([&] { return answer.has_value(); })) {
            ADD_FAILURE() << "no answer to " << message;
            return Json();
        }
        if (refused) *refused = answer->second;
        return json::parse(answer->first);
    }
    // Reads the level through the boost's own thread and waits for it, which is why the lambda may
    // write to a local variable. The -1 is no level a request can set, so it shows if the lambda
    // did not run.
    double heldLevel() {
        double level = -1;
        fans.runAndWait([&](FanBoost& boost) { level = boost.heldLevel(); });
        return level;
    }
};

// The calls build on one another: the demand and the boost set here must still be in place when
// the connection closes at the end.
TEST_F(HelperServiceMethods, EveryMethodAnswersWithTheRequestsID) {
    EXPECT_EQ(call(R"({"id":1,"method":"version","args":{}})"), json::parse(R"({"id":1,"version":"3"})"));
    EXPECT_EQ(call(R"({"id":2,"method":"setEnergySampling","args":{"milliseconds":500}})"),
              json::parse(R"({"id":2,"running":true})"));
    // 500 milliseconds were asked for, but the demand is kept as 1000: too short an interval is
    // raised, not refused.
    EXPECT_EQ(energy.smallestDemand(), 1000);
    // The request is JSON text inside a JSON string, hence the escaped quotes. It is decoded a
    // second time, on its own.
    EXPECT_EQ(call(R"({"id":3,"method":"setFanBoost","args":{"request":"{\"level\":{\"_0\":1}}"}})"),
              json::parse(R"({"id":3,"ok":true})"));
    EXPECT_EQ(heldLevel(), 1);
    const Json status = call(R"({"id":4,"method":"fanBoostStatus","args":{}})");
    EXPECT_EQ(status["id"], 4);
    EXPECT_EQ(FanBoostStatus::fromJson(status["status"]).fans.size(), 2u);

    const std::string own = std::to_string(::getpid());
    // The same pid is sent twice and must come back as one entry.
    const Json usage = call(R"({"id":5,"method":"processUsage","args":{"pids":[)" + own + "," + own + "]}}");
    ASSERT_EQ(usage["usage"].size(), 1u);
    EXPECT_EQ(RawProcessUsage::fromJson(usage["usage"][0]).pid, ::getpid());
    // An empty list does not mean no processes: more than this one must come back.
    EXPECT_GT(call(R"({"id":6,"method":"processUsage","args":{"pids":[]}})")["usage"].size(), 1u);
    EXPECT_EQ(call(R"({"id":7,"method":"driveHealth","args":{}})"), json::parse(R"({"id":7,"drives":[]})"));

    // The connection's end takes its demand and its request back.
    service.connectionClosed();
    EXPECT_EQ(energy.demandCount(), 0u);
    EXPECT_EQ(heldLevel(), 0);
    EXPECT_FALSE(fans.busy());
}

// The counters are those of a running relay, line by line as the relay
// writes them: what is not such a line is left out.
TEST_F(HelperServiceMethods, EnergyCountersAreTheRunningRelaysWellFormedLines) {
    // The context is changed after the service was built, so the service has to read this very
    // object and not a copy. Of the lines below, the first and the last are good: a zone may lack
    // a name, but a name of several words, a counter that is no number or a path as the zone drops
    // the whole line.
    context.relayFile = state.write("energy", "# zone energy range name\n"
                                              "intel-rapl:0 123 262143328850 package-0\n"
                                              "/etc/shadow 1 2\n"
                                              "intel-rapl:1 x 5\n"
                                              "intel-rapl:0:0 5 10 core and more\n"
                                              "intel-rapl:0:1 7 10\n");
    // A file left by a relay that no longer runs counts for nothing.
    EXPECT_EQ(call(R"({"id":1,"method":"energyCounters","args":{}})"), json::parse(R"({"id":1,"zones":[]})"));
    // The file stays as it is. Only the launch, which the fake reports as running, makes its lines
    // count.
    ASSERT_EQ(call(R"({"id":2,"method":"setEnergySampling","args":{"milliseconds":1000}})")["running"], true);
    // The range is far above what 32 bits hold, so it must pass through as a 64-bit number. The
    // zone without a name has no name key at all.
    EXPECT_EQ(call(R"({"id":3,"method":"energyCounters","args":{}})"),
              json::parse(R"({"id":3,"zones":[{"zone":"intel-rapl:0","energy":123,"range":262143328850,"name":"package-0"},
                                              {"zone":"intel-rapl:0:1","energy":7,"range":10}]})"));
    std::optional<std::string> refused;
    call(R"({"id":4,"method":"energyCounters","args":{"zone":"intel-rapl:0"}})", &refused);
    EXPECT_EQ(refused, HelperProtocol::unknownRequest);
    // Every method that reads what root alone may read belongs to an action.
    for (const auto& [method, action] : std::vector<std::pair<std::string, const char*>>{
             {"version", nullptr},
             {"processUsage", HelperConstants::readProcessesAction},
             {"driveHealth", HelperConstants::readProcessesAction},
             {"closedSockets", HelperConstants::readProcessesAction},
             {"setFanBoost", HelperConstants::fanBoostAction},
             {"fanBoostStatus", HelperConstants::fanBoostAction},
             {"setEnergySampling", HelperConstants::readEnergyAction},
             {"energyCounters", HelperConstants::readEnergyAction},
             {"reboot", nullptr}}) {
        // Null comes back both for version, which needs no action, and for the unknown reboot. A
        // null therefore does not say that a method exists; handle has to refuse unknown ones
        // itself.
        const char* decided = HelperService::actionOf(Json{{"id", 1}, {"method", method}});
        // Compared as strings, because comparing the pointers would compare addresses. Null
        // becomes the empty string first, as a std::string must not be built from a null pointer.
        EXPECT_EQ(decided ? std::string(decided) : std::string(), action ? std::string(action) : std::string())
            << method;
    }
}

// Two sentences are possible. A message of the wrong shape gets the general one, and so does a
// boost request given as an object instead of a string. The fan boost one is for a string whose
// content does not decode. The large numbers lie just past their types: 2147483648 is one more
// than a signed 32-bit pid holds, and 18446744073709551615 is the largest unsigned 64-bit value.
TEST_F(HelperServiceMethods, EveryMalformedRequestIsRefusedWithItsSentence) {
    const std::string unknown = HelperProtocol::unknownRequest, fanBoost = HelperProtocol::unknownFanBoost;
    struct Case {
        std::string message;
        std::string refusal;
    } cases[] = {
        {R"({"id":1,"method":"reboot","args":{}})", unknown},
        {R"({"id":1,"method":"version","args":{"x":1}})", unknown},
        {R"({"id":1,"method":7,"args":{}})", unknown},
        {R"({"id":"1","method":"version","args":{}})", unknown},
        {R"({"id":-1,"method":"version","args":{}})", unknown},
        {R"({"id":1,"method":"version","args":[]})", unknown},
        {R"({"id":1,"method":"version","args":{},"more":1})", unknown},
        {R"({"id":1,"method":"setEnergySampling","args":{"milliseconds":"fast"}})", unknown},
        {R"({"id":1,"method":"setEnergySampling","args":{"milliseconds":1.5}})", unknown},
        {R"({"id":1,"method":"setEnergySampling","args":{"milliseconds":18446744073709551615}})", unknown},
        {R"({"id":1,"method":"setEnergySampling","args":{}})", unknown},
        {R"({"id":1,"method":"processUsage","args":{"pids":"all"}})", unknown},
        {R"({"id":1,"method":"processUsage","args":{"pids":[1,"2"]}})", unknown},
        {R"({"id":1,"method":"processUsage","args":{"pids":[2147483648]}})", unknown},
        {R"({"id":1,"method":"processUsage","args":{"pids":[1.5]}})", unknown},
        {R"({"id":1,"method":"setFanBoost","args":{"request":{"level":{"_0":1}}}})", unknown},
        {R"({"id":1,"method":"setFanBoost","args":{"request":"{\"level\":{\"_0\":NaN}}"}})", fanBoost},
        {R"({"id":1,"method":"setFanBoost","args":{"request":"{\"level\":{\"_0\":2}}"}})", fanBoost},
        {R"({"id":1,"method":"setFanBoost","args":{"request":"{\"level\":{\"_0\":-0.5}}"}})", fanBoost},
        {R"({"id":1,"method":"closedSockets","args":{"after":0}})", unknown},
        {"not json", unknown},
        {"[1,2]", unknown},
    };
    for (const auto& c : cases) {
        std::optional<std::string> refused;
        const Json reply = call(c.message, &refused);
        // The sentence reaches both sides: the callback's second argument and the reply's refused
        // key, even when the message was not JSON.
        EXPECT_EQ(refused, c.refusal) << c.message;
        EXPECT_EQ(reply["refused"], c.refusal) << c.message;
    }
    // None of the refused requests may have taken the fans or left a sampling demand.
    EXPECT_FALSE(fans.busy());
    EXPECT_EQ(energy.demandCount(), 0u);
}

} // namespace
} // namespace tavrick
