/*
 * Drives FanBoost against a fake fan controller and checks what ends up in the controller's keys,
 * the fans-taken record and the log. The fixture hands FanBoost its sensors, clock, log and record
 * path, so a test changes a value, calls apply or tick, and reads the outcome at once. The rule
 * behind many of the tests is that a fan is in the record for as long as the helper may have it on
 * manual, so that the next start can give it back. The later tests begin with such a record and
 * run that recovery.
 */
#include "FanBoost.h"
#include "FansTakenRecord.h"
#include "HelperFans.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace tavrick {
namespace {

using test::fansController;
using test::modeOf;
using test::targetOf;

// Members are destroyed in reverse order, so `boost` goes first, while the controller, the clock
// and the temporary folder it works with still exist. `record` is built from `state` and has to
// stay below it.
struct FanBoostTest : ::testing::Test {
    std::shared_ptr<test::FakeSmcState> smc = fansController(3);
    std::unique_ptr<test::ScopedFakeSmc> scoped = std::make_unique<test::ScopedFakeSmc>(smc);
    test::TempDir state;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingHelperLog> log = std::make_shared<RecordingHelperLog>();
    std::optional<double> cpu = 50;
    std::optional<ThermalPressure> pressure;
    std::filesystem::path record = state.path() / "Helper" / "fans-taken";
    std::unique_ptr<FanBoost> boost;

    void SetUp() override { boost = make(); }

    // The sensor callback reads `cpu` and `pressure` through `this` on each call, so a test can
    // change them between ticks. The record path is copied instead: after changing `record`, a
    // test must call make() again. The empty sleep callback makes the waits in FanControl take no
    // time.
    std::unique_ptr<FanBoost> make() {
        FanBoost::Environment environment;
        environment.openControl = [] { return FanControl::open(FileSystemRoot(), [](std::chrono::milliseconds) {}); };
        environment.readSensors = [this]() -> std::optional<SensorsReading> {
            SensorsReading reading;
            if (cpu) reading.groups.push_back({SensorGroup::cpu, *cpu, *cpu, 1});
            reading.thermalPressure = pressure;
            return reading;
        };
        environment.clock = clock;
        environment.log = log;
        environment.record = record;
        return std::make_unique<FanBoost>(std::move(environment));
    }

    std::optional<std::string> recordText() const { return FansTakenRecord::read(record); }

    // Makes the fan's mode writes fail, or (with `ignore`) be taken and change nothing.
    void resist(int fan, std::uint8_t value, bool ignore = false) {
        const std::string key = "F" + std::to_string(fan) + "Md";
        auto previous = smc->onWrite;
        // The earlier hook is captured by value and called for writes this one does not match, so
        // calls add up: after resist(2, 1) and resist(0, 1) both fans refuse manual mode. A hook
        // has to store the bytes itself, hence the assignment for writes that go through.
        smc->onWrite = [=](test::FakeKey& k, const test::SmcBytes& bytes) -> std::int32_t {
            if (k.name == key && !bytes.empty() && bytes[0] == value) return ignore ? 0 : -1;
            if (previous) return previous(k, bytes);
            k.bytes = bytes;
            return 0;
        };
    }
};

TEST_F(FanBoostTest, ALevelTakesEveryFanAfterRecordingItAndGivesThemBack) {
    std::vector<std::string> recordedBeforeTake;
    // Looks at the record at the very moment a fan is switched to manual. The expected texts "0",
    // "0,1" and "0,1,2" show that each fan is written down before it is taken, so a helper that
    // ends in between leaves no taken fan unrecorded.
    smc->onWrite = [&](test::FakeKey& k, const test::SmcBytes& bytes) -> std::int32_t {
        if (k.name.substr(2) == "Md" && bytes[0] == 1) recordedBeforeTake.push_back(recordText().value_or("none"));
        k.bytes = bytes;
        return 0;
    };
    // The second argument identifies the client: a later call with the same number replaces or
    // withdraws its request. The target of 3600 is halfway between 1200 and 6000: 1200 + 0.5 *
    // 4800.
    EXPECT_EQ(boost->apply(FanBoostRequest::level(0.5), 1), (FanBoost::Applied{true, std::nullopt}));
    EXPECT_EQ(recordedBeforeTake, (std::vector<std::string>{"0", "0,1", "0,1,2"}));
    for (int fan = 0; fan < 3; ++fan) {
        EXPECT_EQ(modeOf(*smc, fan), 1);
        EXPECT_EQ(targetOf(*smc, fan), 3600);
    }
    EXPECT_EQ(recordText(), "0,1,2");
    EXPECT_EQ(boost->heldLevel(), 0.5);
    EXPECT_TRUE(boost->timerRunning());

    EXPECT_EQ(boost->apply(FanBoostRequest::level(0), 1), (FanBoost::Applied{true, std::nullopt}));
    for (int fan = 0; fan < 3; ++fan) EXPECT_EQ(modeOf(*smc, fan), 0);
    EXPECT_FALSE(recordText());
    EXPECT_FALSE(FansTakenRecord::exists(record));
    EXPECT_FALSE(boost->timerRunning());
    EXPECT_TRUE(boost->owned().empty());
}

// Requests are kept per client and are not added up: 0.25 and 1 give 1, hence the full 6000, and
// the smaller one takes over when client 2 leaves.
TEST_F(FanBoostTest, TheLargestRequestIsHeldAndWithdrawingItLowersTheBoost) {
    boost->apply(FanBoostRequest::level(0.25), 1);
    boost->apply(FanBoostRequest::level(1), 2);
    EXPECT_EQ(boost->heldLevel(), 1);
    EXPECT_EQ(targetOf(*smc, 0), 6000);
    boost->removeRequest(2);
    EXPECT_EQ(boost->heldLevel(), 0.25);
    // A level of 0 from a client without a request stores nothing.
    EXPECT_EQ(boost->apply(FanBoostRequest::level(0), 9), (FanBoost::Applied{true, std::nullopt}));
    EXPECT_EQ(boost->requests().size(), 1u);
}

TEST_F(FanBoostTest, ACurveFollowsTheTemperatureAndFallsSlowly) {
    cpu = 72;
    boost->apply(FanBoostRequest::curve({60, 85}), 1);
    // On a straight line from 60 to 85, 72 degrees gives 12 / 25 = 0.48; the level held is 0.5,
    // not the raw fraction.
    EXPECT_EQ(boost->heldLevel(), 0.5);
    cpu = 90;
    // A rise is followed in one tick, while a fall moves the curve temperature by half a degree
    // per tick: 90, 89.5, 89.
    boost->tick();
    EXPECT_EQ(boost->curveTemperature(), 90);
    cpu = 70;
    boost->tick();
    EXPECT_EQ(boost->curveTemperature(), 89.5);
    boost->tick();
    EXPECT_EQ(boost->curveTemperature(), 89);

    // Below its start nothing is held, but the temperature is still watched.
    cpu = 50;
    // From 89 down to 50 takes 39 / 0.5 = 78 ticks, so a hundred are enough, and the temperature
    // stops at the reading instead of going below it.
    for (int tick = 0; tick < 100; ++tick) boost->tick();
    EXPECT_EQ(boost->heldLevel(), 0);
    EXPECT_TRUE(boost->timerRunning());
    EXPECT_EQ(modeOf(*smc, 0), 0);
    auto status = boost->status();
    EXPECT_EQ(status.level, 0);
    EXPECT_EQ(status.temperature, 50);
}

// Keys count fans from 0 and the message from 1, in ascending order whatever the order of refusal:
// {2, 0} becomes "fan 1, 3". Even with every fan refused, apply returns ok and only the message
// and the dropped requests tell.
TEST_F(FanBoostTest, RefusedFansAreNamedFromOneAndAllRefusedDropsEveryRequest) {
    struct Case {
        std::vector<int> refused;
        std::optional<std::string> message;
        bool requestsLeft;
    } cases[] = {
        {{1}, "The firmware kept fan 2: it stays automatic, the others are boosted.", true},
        {{2, 0}, "The firmware kept fan 1, 3: it stays automatic, the others are boosted.", true},
        {{0, 1, 2}, "The firmware would not hand the fans over: they are back on automatic.", false},
    };
    for (const auto& c : cases) {
        // The old FanBoost goes before the controller it was using, and the new one is made only
        // after the fresh controller is in place.
        boost.reset();
        scoped.reset();
        smc = fansController(3);
        scoped = std::make_unique<test::ScopedFakeSmc>(smc);
        boost = make();
        for (int fan : c.refused) resist(fan, 1);
        const auto applied = boost->apply(FanBoostRequest::level(0.5), 1);
        EXPECT_TRUE(applied.ok);
        EXPECT_EQ(applied.message, c.message);
        EXPECT_EQ(boost->hasRequests(), c.requestsLeft);
        for (int fan : c.refused) EXPECT_EQ(modeOf(*smc, fan), 0);
    }
}

TEST_F(FanBoostTest, AManualFanTheHelperDidNotTakeIsNeverTouched) {
    smc->find("F1Md")->bytes = {1};
    boost->apply(FanBoostRequest::level(0.5), 1);
    boost->apply(FanBoostRequest::level(0), 1);
    // Checks the whole write history and not just the final mode, so a fan taken and handed back,
    // or given a target, would fail too.
    for (const auto& [key, bytes] : smc->writes) EXPECT_NE(key.substr(0, 2), "F1") << key;
    EXPECT_EQ(modeOf(*smc, 1), 1);
}

TEST_F(FanBoostTest, SleepGivesTheFansBackAndWakeTakesThemAgain) {
    boost->apply(FanBoostRequest::level(0.5), 1);
    boost->setSleeping(true);
    boost->tick();
    EXPECT_EQ(modeOf(*smc, 0), 0);
    EXPECT_FALSE(FansTakenRecord::exists(record));
    // The request outlives the sleep although the record is gone, which is why client 1 need not
    // ask again after waking.
    EXPECT_TRUE(boost->hasRequests());
    // Back on automatic, the system lowers its own target again.
    smc->find("F0Tg")->bytes = test::flt(1200);
    boost->setSleeping(false);
    boost->tick();
    EXPECT_EQ(modeOf(*smc, 0), 1);
}

TEST_F(FanBoostTest, AFanThatStaysManualStaysReleasingAndInTheRecord) {
    boost->apply(FanBoostRequest::level(0.5), 1);
    // The controller accepts the write but the mode stays manual, so a successful write does not
    // prove a release; the mode has to be read back.
    resist(2, 0, true);
    boost->releaseAll();
    const std::vector<std::int64_t> releasing(boost->releasing().begin(), boost->releasing().end());
    EXPECT_EQ(releasing, (std::vector<std::int64_t>{2}));
    // Fans 0 and 1 leave the record once they are automatic. Fan 2 stays in it, so recovery can
    // still find it if the helper ends first.
    EXPECT_EQ(recordText(), "2");
    EXPECT_FALSE(boost->hasRequests());

    // With no request left, the timer still runs while a fan is releasing. The log line names the
    // fan by its number in the keys, 2, and not 3 as a message to the client would.
    boost->apply(FanBoostRequest::level(0), 1);
    const RecordingHelperLog::Line line{true, "Fans 2 still manual: trying again"};
    EXPECT_NE(std::find(log->lines.begin(), log->lines.end(), line), log->lines.end());
    EXPECT_TRUE(boost->timerRunning());
}

TEST_F(FanBoostTest, AFanIsNotTakenWhenTheRecordCannotBeWritten) {
    // A file where the record's folder should be.
    std::filesystem::create_directories(record.parent_path().parent_path());
    // A plain file in the place of the folder keeps the record from being created, and without a
    // record no fan may be taken.
    std::ofstream(record.parent_path()) << "in the way";
    boost->apply(FanBoostRequest::level(0.5), 1);
    for (int fan = 0; fan < 3; ++fan) EXPECT_EQ(modeOf(*smc, fan), 0);
    EXPECT_TRUE(boost->owned().empty());
    EXPECT_TRUE(log->lines.back().error);
}

TEST_F(FanBoostTest, WithoutSettableFansABoostIsRefusedAndNothingStored) {
    boost.reset();
    scoped.reset();
    scoped = std::make_unique<test::ScopedFakeSmc>(nullptr);
    boost = make();
    // Here ok is false and no request is kept, unlike fans that refuse one by one, where apply
    // still returns ok.
    EXPECT_EQ(boost->apply(FanBoostRequest::level(1), 1),
              (FanBoost::Applied{false, "This computer has no fans whose speed can be set."}));
    EXPECT_FALSE(boost->hasRequests());
    EXPECT_TRUE(boost->status().fans.empty());
}

TEST_F(FanBoostTest, OnlyTheLatestFiftyNotesAreKept) {
    // Twenty rounds of taking and returning three fans make 120 changes of mode, well past the
    // limit of fifty.
    for (int round = 0; round < 20; ++round) {
        boost->apply(FanBoostRequest::level(0.5), 1);
        boost->apply(FanBoostRequest::level(0), 1);
        // Stands in for the system, which lowers the target itself once a fan is automatic, so
        // that each round starts from the same state.
        for (int fan = 0; fan < 3; ++fan) smc->find("F" + std::to_string(fan) + "Tg")->bytes = test::flt(1200);
    }
    EXPECT_EQ(boost->recentNotes().size(), 50u);
    // recentNotes leaves the notes in place, so this call still gets all fifty; takeRecentNotes
    // also empties the list.
    EXPECT_EQ(boost->takeRecentNotes().size(), 50u);
    EXPECT_TRUE(boost->recentNotes().empty());
}

// What start-up recovery gives back for each record, on three fans that
// all read manual.
TEST_F(FanBoostTest, RecoveryGivesBackTheRecordedFansAndAllFansForAnythingElse) {
    struct Case {
        const char* name;
        // A function and not a text, because the record may also have to be a folder or a link.
        std::function<void(const std::filesystem::path&)> write;
        std::set<int> givenBack;
    };
    auto text = [](std::string content) {
        return [content](const std::filesystem::path& path) { std::ofstream(path) << content; };
    };
    // An empty piece is passed over and a plus sign is accepted, but one piece that is not the
    // number of an existing fan makes the whole record count for nothing. All fans then go back,
    // since nothing tells which were taken.
    const std::vector<Case> cases = {
        {"two fans", text("0,1"), {0, 1}},
        {"an empty piece", text("0,,1"), {0, 1}},
        {"a sign", text("+1"), {1}},
        {"a fan that does not exist", text("7"), {0, 1, 2}},
        {"a negative number", text("-1"), {0, 1, 2}},
        {"a line end", text("1\n"), {0, 1, 2}},
        {"an empty file", text(""), {0, 1, 2}},
        {"an endless number", text("99999999999999999999999999"), {0, 1, 2}},
        {"garbage", text("\x01\xff rm -rf /"), {0, 1, 2}},
        {"a huge file", text(std::string(1 << 20, '1')), {0, 1, 2}},
        {"a folder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }, {0, 1, 2}},
        {"a link", [](const std::filesystem::path& path) {
             // The link leads to a valid record for fan 1. Following it would give back that fan
             // alone, so getting all three shows that the link is not followed.
             std::ofstream(path.string() + ".elsewhere") << "1";
             std::filesystem::create_symlink(path.string() + ".elsewhere", path);
         }, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost.reset();
        scoped.reset();
        smc = fansController(3);
        for (int fan = 0; fan < 3; ++fan) smc->find("F" + std::to_string(fan) + "Md")->bytes = {1};
        scoped = std::make_unique<test::ScopedFakeSmc>(smc);
        test::TempDir folder;
        record = folder.path() / "fans-taken";
        c.write(record);
        log->lines.clear();
        // Made only now because make() copies `record`, which has just moved to this case's
        // folder.
        boost = make();
        boost->recoverTakenFans();
        std::set<int> automatic;
        for (int fan = 0; fan < 3; ++fan)
            if (modeOf(*smc, fan) == 0) automatic.insert(fan);
        EXPECT_EQ(automatic, c.givenBack);
        // Only mode keys are ever written, and only to hand fans back.
        for (const auto& [key, bytes] : smc->writes) {
            EXPECT_EQ(key.substr(2), "Md");
            EXPECT_EQ(bytes, test::SmcBytes{0});
        }
        EXPECT_EQ(log->texts().back(), "Fans given back to the firmware after the last helper ended with them taken");
        EXPECT_TRUE(boost->releasing().empty());
        EXPECT_FALSE(boost->hasRequests());
    }
}

// The recorded fan already reads automatic, so no key is written, yet the record is removed and
// the line logged. The second FanBoost therefore finds no record and stays silent.
TEST_F(FanBoostTest, RecoveryOfAnAutomaticFanWritesNothingAndNoRecordDoesNothing) {
    // The fixture makes only the temporary folder itself, not the Helper folder inside it.
    std::filesystem::create_directories(record.parent_path());
    std::ofstream(record) << "1";
    boost->recoverTakenFans();
    EXPECT_TRUE(smc->writes.empty());
    EXPECT_FALSE(FansTakenRecord::exists(record));
    EXPECT_EQ(log->texts(), (std::vector<std::string>{
                                "Fans given back to the firmware after the last helper ended with them taken"}));

    log->lines.clear();
    boost = make();
    boost->recoverTakenFans();
    EXPECT_TRUE(log->lines.empty());
}

} // namespace
} // namespace tavrick
