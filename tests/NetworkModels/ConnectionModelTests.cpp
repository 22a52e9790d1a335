/*
 * Drives ConnectionModel through its check loop, public address fetches and speed tests, with the
 * outside world replaced by scripted answers. The fixture hands the model an Environment whose
 * callbacks take replies from queues and count the calls, while a manual clock and manual timers
 * decide when the next check happens. Queues, settings and speedGate are read at the time of each
 * call, so a test may change them while a model lives. Two speed test groups drop the fake
 * callback and let the model start small shell scripts as real processes. Those need real waiting,
 * whereas the other tests advance by nextCheck, drainEvents or a gate.
 */
#include "Models/Network/ConnectionModel.h"

#include "Models/Network/ConnectionChecksModifier.h"

#include "App/Settings/SettingsStore.h"
#include "EventLoopWait.h"
#include "NetworkModelFakes.h"
#include "Support/Json.h"
#include "TestSupport.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>

namespace tavrick {
namespace {

using test::ManualTimers;
using Reply = ConnectionModel::AddressReply;

// A fetch that got an answer, read as the fetch reads it.
Reply answer(std::string_view body) { return Reply{true, PublicAddress::parse(body)}; }
// Takes a ready address and so skips the parser, for tests that are about the model and not about
// the text of an answer.
Reply answer(PublicAddress address) { return Reply{true, std::move(address)}; }
// A fetch whose request failed.
Reply noAnswer() { return Reply{}; }

// The callbacks made by environment() keep a pointer to this fixture. A model created in a test
// body is destroyed before the fixture's members, so that pointer stays valid for the model's
// whole life.
struct ConnectionModelTest : ::testing::Test {
    test::TempDir dir;
    // The file lies in the temporary directory, which must be declared first so that it exists
    // before the settings and outlives them.
    SettingsStore settings{dir.path() / "Tavrick.conf"};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ManualTimers timers;

    // What each probe answers, in turn; the last one repeats.
    std::deque<NetworkProbe::Result> probes{NetworkProbe::Result{"192.168.1.1", 0.002, false, std::nullopt}};
    // One entry per probe, holding whether the internet was to be probed too, so its size is also
    // the number of checks made.
    std::vector<bool> probedInternet;
    // What each fetch of the public address answers, in turn; the last repeats.
    std::deque<Reply> addresses{answer(PublicAddress{"203.0.113.7", "NL"})};
    int fetches = 0;
    // When set, a speed test waits for it.
    test::Gate* speedGate = nullptr;
    std::optional<SpeedTest> speedResult;
    std::vector<SpeedTest> recorded;

    ConnectionModel::Environment environment() {
        ConnectionModel::Environment environment;
        environment.clock = clock;
        environment.settings = &settings;
        environment.makeTimer = timers.factory();
        environment.probe = [this](bool internet) -> QCoro::Task<NetworkProbe::Result> {
            probedInternet.push_back(internet);
            NetworkProbe::Result result = probes.front();
            // The last result stays in the queue, so front() above is valid however many checks a
            // test runs.
            if (probes.size() > 1) probes.pop_front();
            // A probe that was not asked about the internet must not report on it. Clearing both
            // fields lets a test keep one scripted result with an internet trip while it turns the
            // switch off.
            if (!internet) {
                result.internetPinged = false;
                result.internetTrip.reset();
            } else {
                result.internetPinged = true;
            }
            co_return result;
        };
        environment.fetchAddress = [this]() -> QCoro::Task<Reply> {
            ++fetches;
            Reply answer = addresses.front();
            if (addresses.size() > 1) addresses.pop_front();
            co_return answer;
        };
        environment.speedTest = [this](int seconds, std::stop_token) -> QCoro::Task<std::optional<SpeedTest>> {
            EXPECT_EQ(seconds, 20);
            // The result is read after the wait, so a test can still change speedResult until it
            // opens the gate.
            if (speedGate) co_await speedGate->wait();
            co_return speedResult;
        };
        // Collects what the model passes on for recording, separately from the list the model
        // keeps itself.
        environment.recordSpeedTest = [this](const SpeedTest& test) { recorded.push_back(test); };
        return environment;
    }

    // Lets the next check of the loop run.
    void nextCheck(ConnectionModel& model, double seconds = 2) {
        // The clock moves before the timer fires, so the check already sees the new time when it
        // judges the age of the address.
        clock->advance(seconds);
        // Exactly one timer may fire; a second loop would make this 2. A failed assertion here
        // leaves only this helper, and the calling test goes on.
        ASSERT_EQ(timers.fire(ConnectionModel::checkPeriod), 1u);
        (void)model;
    }
};

TEST_F(ConnectionModelTest, OneLoopForAnyNumberOfViewersAndNoneWithout) {
    ConnectionModel model(environment());
    EXPECT_FALSE(model.isChecking());
    model.startViewing(); // the first check runs at once
    // The second viewer joins the running loop, adding neither a probe nor a timer, as the two
    // counts of 1 below show.
    model.startViewing();
    EXPECT_EQ(model.viewers(), 2);
    EXPECT_EQ(probedInternet.size(), 1u);
    EXPECT_EQ(timers.armed(ConnectionModel::checkPeriod).size(), 1u);
    nextCheck(model);
    EXPECT_EQ(probedInternet.size(), 2u);

    model.stopViewing(); // one view left: still checking
    EXPECT_TRUE(model.isChecking());
    nextCheck(model);
    EXPECT_EQ(probedInternet.size(), 3u);

    model.stopViewing();
    EXPECT_FALSE(model.isChecking());
    // The loop's pending wait must be cancelled with it, or a timer would stay armed with nobody
    // viewing.
    EXPECT_EQ(timers.armedCount(), 0u);
    model.stopViewing(); // never below zero
    EXPECT_EQ(model.viewers(), 0);
    // Gives anything still queued the chance to run, so that a late check would show up in the
    // count below.
    test::drainEvents();
    EXPECT_EQ(probedInternet.size(), 3u);

    // Viewing again starts one new loop with an immediate check.
    model.startViewing();
    EXPECT_EQ(probedInternet.size(), 4u);
    EXPECT_EQ(timers.armed(ConnectionModel::checkPeriod).size(), 1u);
    model.stopViewing();
}

TEST_F(ConnectionModelTest, EachVisibleViewHoldsOneViewer) {
    ConnectionModel model(environment());
    {
        ConnectionChecksModifier detail(nullptr, model);
        ConnectionChecksModifier map(nullptr, model);
        detail.setVisible(true);
        // Showing a view that is already visible adds nothing: the total is 2, not 3.
        detail.setVisible(true);
        map.setVisible(true);
        EXPECT_EQ(model.viewers(), 2);
        detail.setVisible(false); // covered or minimised
        EXPECT_EQ(model.viewers(), 1);
        EXPECT_TRUE(model.isChecking());
    }
    // The map view was still visible when the scope ended, so destroying a modifier has to give
    // back its viewer. The model is declared outside the scope because it must outlive both
    // modifiers.
    EXPECT_EQ(model.viewers(), 0);
    EXPECT_FALSE(model.isChecking());
}

TEST_F(ConnectionModelTest, TripsKeepTheLastThirtyAndEmptyEntriesForMisses) {
    // The first result finds no router and the second finds one that doesn't answer. Both are
    // misses and leave an empty entry among the trips.
    probes = {NetworkProbe::Result{std::nullopt, std::nullopt, false, std::nullopt},
              NetworkProbe::Result{"192.168.1.1", std::nullopt, false, std::nullopt}};
    // Trips of 1 to 31 ms, each different, so the ends of the kept list show which entries were
    // dropped.
    for (int i = 1; i <= 31; ++i) probes.push_back(NetworkProbe::Result{"192.168.1.1", i / 1000.0, false, std::nullopt});
    ConnectionModel model(environment());
    int routerChanges = 0;
    QObject::connect(&model, &ConnectionModel::routerChanged, [&] { ++routerChanges; });
    model.startViewing();
    EXPECT_EQ(model.router(), std::nullopt);
    EXPECT_EQ(model.routerTrips(), (std::vector<std::optional<double>>{std::nullopt}));
    nextCheck(model);
    EXPECT_EQ(model.router(), "192.168.1.1");
    // This makes 33 checks in all: two misses and 31 answers. With 30 kept, the first three fall
    // off and the list runs from 0.002 to 0.031. The exact comparisons hold because 2 / 1000.0 and
    // the literal 0.002 round to the same double.
    for (int i = 0; i < 31; ++i) nextCheck(model);
    ASSERT_EQ(model.routerTrips().size(), ConnectionModel::tripsKept);
    EXPECT_EQ(model.routerTrips().front(), 0.002); // the two misses and the first answer fell off
    EXPECT_EQ(model.routerTrips().back(), 0.031);
    EXPECT_EQ(routerChanges, 1); // the same router again is no change
    EXPECT_TRUE(model.internetTrips().empty()); // internet checks are off
    EXPECT_EQ(fetches, 0);
    model.stopViewing();
}

TEST_F(ConnectionModelTest, InternetChecksSwitchedOffEmptyTheInternetSideAtTheNextCheck) {
    settings.setBoolean(ConnectionModel::internetChecksKey, true);
    probes = {NetworkProbe::Result{"192.168.1.1", 0.002, true, 0.015}};
    ConnectionModel model(environment());
    int addressChanges = 0;
    QObject::connect(&model, &ConnectionModel::publicAddressChanged, [&] { ++addressChanges; });
    model.startViewing();
    EXPECT_EQ(probedInternet, std::vector<bool>{true});
    EXPECT_EQ(model.internetTrips(), (std::vector<std::optional<double>>{0.015}));
    EXPECT_EQ(model.publicAddress(), (PublicAddress{"203.0.113.7", "NL"}));
    EXPECT_EQ(fetches, 1);

    // Changing the setting does nothing by itself; the model reads it at its next check and then
    // drops the internet trips and the address together.
    settings.setBoolean(ConnectionModel::internetChecksKey, false);
    nextCheck(model);
    EXPECT_EQ(probedInternet.back(), false);
    EXPECT_TRUE(model.internetTrips().empty());
    EXPECT_EQ(model.publicAddress(), std::nullopt);
    // One signal for the address arriving and one for it being cleared.
    EXPECT_EQ(addressChanges, 2);
    EXPECT_EQ(fetches, 1);
    model.stopViewing();
}

TEST_F(ConnectionModelTest, PublicAddressIsFetchedAgainOnANewRouterOrAfterMoreThanTenMinutes) {
    settings.setBoolean(ConnectionModel::internetChecksKey, true);
    // The second result repeats from then on, so the router changes only once and later fetches
    // can come only from the age of the address.
    probes = {NetworkProbe::Result{"192.168.1.1", 0.002, true, 0.015},
              NetworkProbe::Result{"10.0.0.1", 0.002, true, 0.015}};
    addresses = {answer(PublicAddress{"203.0.113.7", "NL"}), noAnswer(),
                 answer(PublicAddress{"198.51.100.4", std::nullopt})};
    ConnectionModel model(environment());
    model.startViewing();
    EXPECT_EQ(fetches, 1);
    nextCheck(model); // a new router: fetched, the fetch fails, the address stays
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(model.publicAddress(), (PublicAddress{"203.0.113.7", "NL"}));
    // The age counts from the last ask, even one that failed. By now 602 s have passed since the
    // last successful fetch but only 600 since the failed one, and the limit itself is not yet too
    // old.
    nextCheck(model, 600); // exactly 600 s since the last ask
    EXPECT_EQ(fetches, 2);
    // Now 600.5 s have passed since the last ask, which is over the limit.
    nextCheck(model, 0.5); // a little more
    EXPECT_EQ(fetches, 3);
    EXPECT_EQ(model.publicAddress(), (PublicAddress{"198.51.100.4", std::nullopt}));
    model.stopViewing();
}

// Parameters are copied into the coroutine's frame, so the shared slot stays alive for the write
// even if the caller has already returned. The model is a plain pointer and must outlive the
// coroutine.
QCoro::Task<void> askCurrent(ConnectionModel* model, std::shared_ptr<std::optional<PublicAddress>> answer) {
    *answer = co_await model->currentPublicAddress();
}

QCoro::Task<void> refreshStale(ConnectionModel* model) { co_await model->refreshAddressIfStale(); }

TEST_F(ConnectionModelTest, CurrentAndStaleAddressAsksFollowTheSwitchAndTheAge) {
    ConnectionModel model(environment());
    // Starts the coroutine without keeping its task, lets queued events run and then reads the
    // slot. An ask that had not finished by then would read as no address.
    auto current = [&] {
        auto answer = std::make_shared<std::optional<PublicAddress>>();
        askCurrent(&model, answer);
        test::drainEvents();
        return *answer;
    };
    auto refresh = [&] {
        refreshStale(&model);
        test::drainEvents();
    };
    EXPECT_EQ(current(), std::nullopt); // internet checks off: nothing asked
    refresh();
    EXPECT_EQ(fetches, 0);

    settings.setBoolean(ConnectionModel::internetChecksKey, true);
    // The second reply is a failure and repeats, so every later fetch in this test fails too.
    addresses = {answer(PublicAddress{"203.0.113.7", "NL"}), noAnswer()};
    EXPECT_EQ(current(), (PublicAddress{"203.0.113.7", "NL"}));
    EXPECT_EQ(current(), (PublicAddress{"203.0.113.7", "NL"})); // always fetches; a failure answers the last one
    EXPECT_EQ(fetches, 2);
    // The ask just before this one failed, yet it still counts as recent, so nothing is fetched.
    refresh(); // just asked: not stale
    EXPECT_EQ(fetches, 2);
    clock->advance(600.5);
    refresh();
    EXPECT_EQ(fetches, 3);
}

// A reply is a recorded answer of the diagnostic page, or none when the
// request failed; the model starts with an address from an earlier fetch.
struct AddressReplyCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    std::string name;
    // Under fixtures/public-address/; empty for a failed request.
    std::string file;
    // The address the model must hold after the reply, having held the earlier one before it.
    std::optional<PublicAddress> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. It makes failures show the case name instead of raw bytes.
void PrintTo(const AddressReplyCase& c, std::ostream* out) { *out << c.name; }

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ConnectionModelAddressReply : public ConnectionModelTest,
                                    public ::testing::WithParamInterface<AddressReplyCase> {};

TEST_P(ConnectionModelAddressReply, KeepsTheAddressOnlyWhenNoAnswerCame) {
    const PublicAddress earlier{"198.51.100.4", "FR"};
    Reply reply = noAnswer();
    if (!GetParam().file.empty()) {
        const std::string body = test::readFile(test::fixturePath("public-address/" + GetParam().file));
        // An empty body could satisfy the cases that expect no address without ever testing their
        // text.
        ASSERT_FALSE(body.empty());
        reply = answer(body);
    }
    settings.setBoolean(ConnectionModel::internetChecksKey, true);
    addresses = {answer(earlier), reply};
    ConnectionModel model(environment());
    int addressChanges = 0;
    QObject::connect(&model, &ConnectionModel::publicAddressChanged, [&] { ++addressChanges; });
    const auto current = [&] {
        auto answer = std::make_shared<std::optional<PublicAddress>>();
        askCurrent(&model, answer);
        test::drainEvents();
        return *answer;
    };
    // The first ask puts the earlier address in place, so the second one shows whether the reply
    // keeps, replaces or clears it.
    ASSERT_EQ(current(), earlier);
    ASSERT_EQ(addressChanges, 1);

    // What the network watcher is told is what the views show.
    EXPECT_EQ(current(), GetParam().expected);
    EXPECT_EQ(model.publicAddress(), GetParam().expected);
    // The first ask made one change. Only a reply that leads to a different address, or to none,
    // adds another, so the failed request stays at 1.
    EXPECT_EQ(addressChanges, GetParam().expected == earlier ? 1 : 2);
    EXPECT_EQ(fetches, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ConnectionModelAddressReply,
    ::testing::Values(AddressReplyCase{"FailedRequest", "", PublicAddress{"198.51.100.4", "FR"}},
                      AddressReplyCase{"Ipv4Answer", "trace-ipv4.txt", PublicAddress{"203.0.113.7", "NL"}},
                      AddressReplyCase{"Ipv6Answer", "trace-ipv6.txt",
                                       PublicAddress{"2001:db8:85a3::8a2e:370:7334", "DE"}},
                      AddressReplyCase{"OddValuesTakenAsTheyStand", "trace-odd-values.txt", PublicAddress{"a=b", "XX-1"}},
                      AddressReplyCase{"HtmlPageClears", "trace-html.txt", std::nullopt},
                      AddressReplyCase{"CrLfAnswerClears", "trace-crlf.txt", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConnectionModelTest, AnAnswerWithoutAnAddressClearsItInTheCheckLoopToo) {
    settings.setBoolean(ConnectionModel::internetChecksKey, true);
    // The router changes at every check, which forces a fetch each time although only 2 s pass in
    // between.
    probes = {NetworkProbe::Result{"192.168.1.1", 0.002, true, 0.015},
              NetworkProbe::Result{"10.0.0.1", 0.002, true, 0.015},
              NetworkProbe::Result{"192.168.1.1", 0.002, true, 0.015}};
    // The second body has a loc line but no address, and a country alone is not enough. The failed
    // request after it must not bring the earlier address back.
    addresses = {answer(PublicAddress{"203.0.113.7", "NL"}), answer("h=example\nloc=NL\n"), noAnswer()};
    ConnectionModel model(environment());
    model.startViewing();
    EXPECT_EQ(model.publicAddress(), (PublicAddress{"203.0.113.7", "NL"}));
    nextCheck(model); // a new router: the answer holds no address
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(model.publicAddress(), std::nullopt);
    nextCheck(model); // and again: the request fails, nothing comes back
    EXPECT_EQ(fetches, 3);
    EXPECT_EQ(model.publicAddress(), std::nullopt);
    model.stopViewing();
}

// Speed tests through the adapter of the speed-test tool, run by fake tools
// that print recorded answers.
struct SpeedTestCase {
    const char* name;
    std::string script; // the stand-in tool's body
    // Whether the tool's output and exit status together must give a kept result.
    bool result;
};

void PrintTo(const SpeedTestCase& c, std::ostream* out) { *out << c.name; }

class ConnectionModelSpeedTest : public ConnectionModelTest, public ::testing::WithParamInterface<SpeedTestCase> {};

TEST_P(ConnectionModelSpeedTest, ToolAnswersMapToResults) {
    const SpeedTestCase& c = GetParam();
    auto tool = dir.write("/speedtest-cli", "#!/bin/sh\n" + c.script);
    // The script can't be started as a program without the execute permission.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    // The model's own run of the tools, on Qt's pool.
    ConnectionModel::Environment env = environment();
    // Without this callback the model runs the programs in speedTestTools itself.
    env.speedTest = nullptr;
    // Nothing is written at the first path, so the run has to come down to the second tool.
    env.speedTestTools = {(dir.path() / "no-network-quality").string(), tool.string()};
    ConnectionModel model(std::move(env));
    model.runSpeedTest();
    EXPECT_TRUE(model.isTesting());
    ASSERT_TRUE(test::pumpUntil([&] { return !model.isTesting(); }));
    EXPECT_EQ(model.tests().size(), c.result ? 1u : 0u);
    EXPECT_EQ(recorded.size(), c.result ? 1u : 0u);
    // A failed test stores nothing, not even an empty list.
    EXPECT_EQ(settings.contains(ConnectionModel::speedTestsKey), c.result);
    if (c.result) {
        EXPECT_EQ(model.tests()[0].download, 93867563.78935508);
        EXPECT_EQ(model.tests()[0].idleLatency, 0.017042);
        // The date comes from the model's clock, which nobody advances here, so an exact match is
        // right.
        EXPECT_EQ(model.tests()[0].date, clock->now());
    }
}

// Returns one complete shell line, so that an exit command can be appended to it. The path is in
// single quotes and must not contain one itself.
std::string printing(const char* fixture) {
    return "cat '" + test::fixturePath(std::string("speedtest/") + fixture).string() + "'\n";
}

// "ToolFailed" prints the same answer as "Good", so only its exit status rejects it.
// "NothingMeasured" exits with 0 and is rejected for its content alone. The status 143 is how a
// shell reports death by SIGTERM, 128 + 15.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectionModelSpeedTest,
    ::testing::Values(SpeedTestCase{"Good", printing("speedtest-cli.json"), true},
                      SpeedTestCase{"ToolFailed", printing("speedtest-cli.json") + "exit 1\n", false},
                      // What a tool killed at its deadline leaves behind.
                      SpeedTestCase{"CutShort", printing("speedtest-cli-truncated.json") + "exit 143\n", false},
                      SpeedTestCase{"NothingMeasured", printing("speedtest-cli-nothing-measured.json"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Quitting while a speed test runs: the application ends its services, then
// waits for every job of Qt's pool. A tool that never ends must be ended with
// them, not left to its deadline.
TEST_F(ConnectionModelTest, QuittingDuringASpeedTestEndsItsToolAndFreesThePoolAtOnce) {
    const std::filesystem::path pidFile = dir.path() / "tool.pid";
    // exec replaces the shell without changing the process id, so the number written to the file
    // is also that of the sleep.
    auto tool = dir.write("/speedtest-cli", "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec sleep 100000\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    ConnectionModel::Environment env = environment();
    env.speedTest = nullptr;
    env.speedTestTools = {(dir.path() / "no-network-quality").string(), tool.string()};
    // Both ways of ending are tried: stopSpeedTest on a model that lives on, and destroying the
    // model while its tool runs.
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "the model goes" : "the services stop it");
        // Otherwise the second round could read the process id left by the first.
        std::filesystem::remove(pidFile);
        auto model = std::make_unique<ConnectionModel>(env);
        model->runSpeedTest();
        pid_t child = 0;
        // The file can exist before the number is in it, so this retries until a positive one is
        // read. Zero must not get through, because kill would take it as the test's own process
        // group.
        ASSERT_TRUE(test::waitUntil([&] {
            std::ifstream in(pidFile);
            return static_cast<bool>(in >> child) && child > 0;
        }));
        // Signal 0 delivers nothing and only checks that the process exists.
        ASSERT_EQ(::kill(child, 0), 0);
        if (destroyed) {
            model.reset();
        } else {
            model->stopSpeedTest();
            // The test ends without a result, and no other starts.
            ASSERT_TRUE(test::waitUntil([&] { return !model->isTesting(); }));
            EXPECT_TRUE(model->tests().empty());
            // Stopping is final for this model: a later request is refused instead of starting
            // another tool.
            model->runSpeedTest();
            EXPECT_FALSE(model->isTesting());
        }
        // What the application waits for as it ends.
        auto drained = std::async(std::launch::async, [] { QThreadPool::globalInstance()->waitForDone(); });
        EXPECT_TRUE(test::waitUntil(
            [&] { return drained.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        drained.wait();
        // The tool is gone, and reaped.
        errno = 0;
        // A process that has ended but was not waited for would still be found, so ESRCH shows
        // that it was reaped as well.
        EXPECT_EQ(::kill(child, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST_F(ConnectionModelTest, KeepsTheNewestTenSpeedTestsOldestFirstAndRecordsEach) {
    ConnectionModel model(environment());
    int testingChanges = 0;
    QObject::connect(&model, &ConnectionModel::isTestingChanged, [&] { ++testingChanges; });
    for (int i = 1; i <= 11; ++i) {
        // Every figure depends on i, so an entry can be recognised by its values: i = 2 gives
        // 2000000 down and 400000 up.
        speedResult = SpeedTest{Date{800000000.0 + i}, 1e6 * i, 2e5 * i, std::nullopt, 0.02, "eth0"};
        model.runSpeedTest();
        EXPECT_FALSE(model.isTesting()); // the fake answers at once
    }
    // Each of the 11 runs signals twice, once when it starts and once when it ends.
    EXPECT_EQ(testingChanges, 22);
    EXPECT_EQ(recorded.size(), 11u);
    ASSERT_EQ(model.tests().size(), 10u);
    // The eleventh test pushed out the first, so the list now runs from i = 2 to i = 11. The
    // recorder still received all 11.
    EXPECT_EQ(model.tests().front().download, 2e6);
    EXPECT_EQ(model.tests().back().download, 11e6);

    const Json stored = json::parse(*settings.data(ConnectionModel::speedTestsKey));
    ASSERT_EQ(stored.size(), 10u);
    // The field without a value is left out of the stored entry, not written as null.
    EXPECT_EQ(json::write(stored[0]),
              R"({"date":800000002,"download":2000000,"upload":400000,"idleLatency":0.02,"interface":"eth0"})");

    // A new model reads the kept list back.
    ConnectionModel again(environment());
    // The whole list must compare equal, so storing may lose no value, including the absent ones.
    EXPECT_EQ(again.tests(), model.tests());
}

TEST_F(ConnectionModelTest, ASecondSpeedTestWhileOneRunsIsIgnored) {
    // Declared before the model so that it is destroyed after it, since a waiting test refers to
    // it.
    test::Gate gate;
    speedGate = &gate;
    speedResult = std::nullopt;
    ConnectionModel model(environment());
    model.runSpeedTest();
    model.runSpeedTest();
    EXPECT_TRUE(model.isTesting());
    // The waiting test resumes inside open(), so its end shows without draining events. The gate
    // doesn't stay open: the next run waits at it again.
    gate.open(); // the first ends without a result
    EXPECT_FALSE(model.isTesting());
    EXPECT_TRUE(model.tests().empty());
    // Once it ended a new one is taken.
    speedResult = SpeedTest{Date{800000100.0}, 1e6, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    model.runSpeedTest();
    EXPECT_TRUE(model.isTesting());
    gate.open();
    EXPECT_EQ(model.tests().size(), 1u);
    gate.open(); // the ignored request never ran: nothing more happens
    EXPECT_EQ(model.tests().size(), 1u);
}

TEST_F(ConnectionModelTest, StoredTestsThatDoNotDecodeAreIgnoredAndLeftUntilTheNextTest) {
    settings.setData(ConnectionModel::speedTestsKey, R"([{"download":1}])"); // no date
    ConnectionModel model(environment());
    EXPECT_TRUE(model.tests().empty());
    // Loading must not overwrite what it can't read; the stored text stays exactly as it was.
    EXPECT_EQ(settings.data(ConnectionModel::speedTestsKey), R"([{"download":1}])");
    speedResult = SpeedTest{Date{800000100.0}, 1e6, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    model.runSpeedTest();
    // The next result replaces the whole stored text, and the unreadable entry is not carried
    // over.
    EXPECT_EQ(settings.data(ConnectionModel::speedTestsKey), R"([{"date":800000100,"download":1000000}])");
}

} // namespace
} // namespace tavrick
