// Sharing this machine: its code from the keychain, the server's life, the
// welcome of a new watcher, the joined demand and the history answers.

#include "History/HistoryArchive.h"
#include "History/HistorySlice.h"
#include "SharingFakes.h"

#include "History/HistoryStore.h"
#include "Models/Remote/PairingCodes.h"
#include "Remote/PairingCode.h"
#include "Remote/RemoteClient.h"
#include "Remote/RemoteLimits.h"
#include "Remote/RemoteWire.h"

#include <gtest/gtest.h>

#include <unicode/timezone.h>

namespace tavrick {
namespace {

using test::SharingRig;

// The key under which the keychain in memory holds this machine's code. Tests plant a code here
// and read back what the service saved, so it must equal the pair the service itself uses.
const std::pair<std::string, std::string> thisMac{"app.oskerval.Tavrick.remote", "this Mac"};
constexpr const char* didNotGive = "The keyring didn't give Tavrick this computer's pairing code.";

// Each case gets a fresh rig and one setSharing(true). A problem and a server exclude each other:
// whatever the keychain answers, exactly one of them is there afterwards.
TEST(SharingCode, TheKeychainDecidesWhetherSharingStarts) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        // None lets the read through, so with nothing stored the keychain itself answers that
        // there is no such item. That is the one answer that may lead to a new code.
        std::optional<Keychain::Status> failReads;
        bool failSaves;
        // Expected: the problem, or none with a server; whether a new code was made.
        std::optional<std::string> problem;
        bool madeCode;
    };
    // A failed read must not pass for an absent code: the service would then make a new one and
    // save it over a code that is merely out of reach. The three bytes of the last case are found,
    // yet count as not given either.
    const Case cases[] = {
        {"a stored code is used", std::string(test::sharedCode), std::nullopt, false, std::nullopt, false},
        {"no code yet makes one", std::nullopt, std::nullopt, false, std::nullopt, true},
        {"a new code that cannot be saved", std::nullopt, std::nullopt, true,
         "The keyring didn't save a pairing code.", false},
        {"a locked keychain is no \"not found\"", std::nullopt, Keychain::locked, false, didNotGive, false},
        {"a keychain that does not answer", std::nullopt, Keychain::timedOut, false, didNotGive, false},
        {"bytes that are not text", std::string("\xff\xfe\x01", 3), std::nullopt, false, didNotGive, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument leaves the keychain without a code, so that each case decides alone
        // what is stored.
        SharingRig rig(true, false);
        // Planted before setSharing, as that call is what reads the keychain.
        if (c.stored) rig.keychain->items[thisMac] = {*c.stored, "Tavrick pairing code"};
        rig.keychain->failReads = c.failReads;
        if (c.failSaves) rig.keychain->failSaves = Keychain::failed;
        rig.sharing->setSharing(true);
        // The switch says what was asked for, not whether it worked: it stays on even in the cases
        // that end without a server.
        EXPECT_TRUE(rig.sharing->isOn());
        EXPECT_EQ(rig.sharing->problem(), c.problem);
        EXPECT_EQ(rig.sharing->hasServer(), !c.problem.has_value());
        if (c.madeCode) {
            ASSERT_TRUE(rig.sharing->code().has_value());
            // Normalizing the code changes nothing: it is made in the very form that a typed code
            // is brought to, so the two can be compared as they are.
            EXPECT_TRUE(PairingCode::normalize(*rig.sharing->code()) == rig.sharing->code());
            EXPECT_EQ(rig.keychain->items[thisMac].value, *rig.sharing->code());
            EXPECT_EQ(rig.keychain->items[thisMac].label, "Tavrick pairing code");
        } else if (c.problem) {
            // Without a usable stored code none is offered, not even the one that was made but
            // couldn't be saved: it would be unknown after the next start.
            EXPECT_FALSE(rig.sharing->code().has_value());
        }
        // The two cases that get as far as making a code have to try a save. In the others a
        // single write could replace a code that still exists.
        if (!c.madeCode && !c.failSaves) {
            EXPECT_EQ(rig.keychain->saves, 0);
        }
        // The stored switch survives the failure.
        EXPECT_EQ(rig.machine.settings->boolean("remote.sharing"), true);
    }
}

// Two services share one store here: the first finds the switch off, the second stands for the
// program's next start with it on.
TEST(SharingCode, SharingOffAtStartNeverTouchesTheKeychain) {
    SharingRig rig(true, false);
    rig.sharing->start();
    EXPECT_EQ(rig.keychain->reads, 0);
    EXPECT_EQ(rig.keychain->saves, 0);
    EXPECT_FALSE(rig.sharing->hasServer());

    // Stored on: the next service starts at once.
    rig.machine.settings->setBoolean("remote.sharing", true);
    RemoteSharingService::Environment environment;
    // A plain pointer: the settings have to outlive the second service. They do, as the rig is
    // declared first and so destroyed last.
    environment.settings = rig.machine.settings.get();
    environment.keychain = rig.keychain;
    environment.makeServer = [](const std::string& name, const std::string& code) {
        RemoteServer::Options options;
        options.name = name;
        options.code = code;
        // No fixed port and no advertising, so the test claims no known port and doesn't announce
        // itself on the network.
        options.port = std::nullopt;
        options.advertises = false;
        return std::make_unique<RemoteServer>(options);
    };
    rig.keychain->items[thisMac] = {test::sharedCode, "Tavrick pairing code"};
    RemoteSharingService second(environment);
    // The stored switch is read at construction, while the server comes only with start().
    EXPECT_TRUE(second.isOn());
    second.start();
    EXPECT_TRUE(second.hasServer());
    EXPECT_EQ(second.code(), std::optional<std::string>(test::sharedCode));
}

TEST(SharingCode, ANewCodeIsStoredAndRestartsARunningServer) {
    {
        SCOPED_TRACE("while off: only stored");
        SharingRig rig;
        rig.sharing->newCode();
        ASSERT_TRUE(rig.sharing->code().has_value());
        // The rig starts with the shared code in its keychain, so a different code proves that it
        // was replaced and not just read.
        EXPECT_NE(*rig.sharing->code(), test::sharedCode);
        EXPECT_EQ(rig.keychain->items[thisMac].value, *rig.sharing->code());
        EXPECT_FALSE(rig.sharing->hasServer());
    }
    {
        SCOPED_TRACE("a failed save keeps the old code in force");
        SharingRig rig;
        // Sharing has to be up before saves begin to fail: only then is there a running server
        // that the failure could wrongly restart.
        ASSERT_NE(rig.share(), 0);
        rig.keychain->failSaves = Keychain::locked;
        rig.sharing->newCode();
        EXPECT_EQ(rig.sharing->code(), std::optional<std::string>(test::sharedCode));
        EXPECT_EQ(rig.sharing->problem(),
                  std::optional<std::string>("The keyring didn't save the new code: the old one is still in force."));
        // Still the first server: since the code didn't change, watchers that are connected have
        // no reason to be cut off.
        EXPECT_EQ(rig.serversMade, 1);
    }
    {
        SCOPED_TRACE("while sharing: a watcher with the old code is refused");
        SharingRig rig;
        const std::uint16_t port = rig.share();
        ASSERT_NE(port, 0);
        // Has the rig make its next server on this same port, so the restart must take over a port
        // that the old server was holding a moment ago.
        rig.port = port;
        rig.sharing->newCode();
        // The old port is gone as soon as newCode returns. Were it kept, the wait below could be
        // met by the stale number and the client sent to a server on its way out.
        EXPECT_FALSE(rig.sharing->port().has_value());
        ASSERT_TRUE(test::waitUntil([&] { return rig.serversMade == 2 && rig.sharing->port().has_value(); }));
        RemoteClient old(RemoteEndpoint::hostPort("127.0.0.1", *rig.sharing->port()), test::sharedCode, test::readySeconds);
        test::ClientLog log;
        log.attach(old);
        old.start();
        ASSERT_TRUE(test::waitUntil([&] { return log.ended(); }));
        // Refused, not failed: a link waits five minutes after a refusal, but only five seconds
        // after a first failure.
        EXPECT_EQ(log.states.back().kind, RemoteClient::State::Kind::refused);
    }
}

TEST(SharingServer, SwitchingOffEmptiesWatchersPortAndProblemAndReleasesTheDemand) {
    SharingRig rig;
    const std::uint16_t port = rig.share();
    ASSERT_NE(port, 0);
    RemoteClient watcher(RemoteEndpoint::hostPort("127.0.0.1", port), test::sharedCode, test::readySeconds);
    watcher.start();
    ASSERT_TRUE(test::waitUntil([&] { return rig.sharing->watchers().size() == 1; }));
    // The watcher hasn't asked for anything, so it counts with the default demand as soon as it is
    // listed.
    EXPECT_EQ(rig.machine.monitor->demandedParts(), RemoteSharingService::defaultDemand);

    // Nothing is waited for after this call. Port, watchers and demand must be empty when it
    // returns, not once the server has reported its connections closed.
    rig.sharing->setSharing(false);
    EXPECT_EQ(rig.machine.settings->boolean("remote.sharing"), false);
    EXPECT_FALSE(rig.sharing->hasServer());
    EXPECT_FALSE(rig.sharing->port().has_value());
    EXPECT_FALSE(rig.sharing->problem().has_value());
    EXPECT_TRUE(rig.sharing->watchers().empty());
    EXPECT_TRUE(rig.machine.monitor->demandedParts().isEmpty());
    watcher.stop();
}

TEST(SharingServer, AServerThatFailsShowsItsMessageAndIsKept) {
    SharingRig rig;
    rig.sharing->setSharing(true);
    // The states are handed in directly, so 51990 is only a number here and nothing needs to
    // listen on it.
    rig.sharing->handleState(RemoteServer::State::ready(51990));
    EXPECT_EQ(rig.sharing->port(), std::optional<std::uint16_t>(51990));
    rig.sharing->handleState(RemoteServer::State::failed("The port is taken."));
    EXPECT_EQ(rig.sharing->problem(), std::optional<std::string>("The port is taken."));
    EXPECT_EQ(rig.sharing->port(), std::optional<std::uint16_t>(51990));
    // A server that failed still counts as present, so a second start() makes no other beside it.
    rig.sharing->start();
    EXPECT_EQ(rig.serversMade, 1);
}

TEST(SharingDemand, WatchersDemandsJoinIntoOneOnTheLiveMonitor) {
    SharingRig rig;
    Monitor& monitor = *rig.machine.monitor;
    const Date since = rig.machine.clock->now();
    // The list is the whole of who is connected, not a change to it: an id that is absent has
    // left, and a new one counts with the default until it asks.
    rig.sharing->updateWatchers({{1, "127.0.0.1", since}, {2, "127.0.0.1", since}});
    // Two equal defaults join into the same value, not a larger one: the demands are sets of bits,
    // and their union is taken.
    EXPECT_EQ(monitor.demandedParts().rawValue(), 2736);
    EXPECT_FALSE(monitor.demandedParts().contains(SampleParts::allSensors));

    // One asks for sensors only; the other still counts with the default.
    rig.sharing->setDemand(SampleParts::sensors, 2);
    EXPECT_EQ(monitor.demandedParts().rawValue(), 2736);
    // Both asked: the union of what they asked.
    rig.sharing->setDemand(SampleParts::sensors | SampleParts::allSensors, 1);
    EXPECT_EQ(monitor.demandedParts(), SampleParts::sensors | SampleParts::allSensors);
    // Both ask for nothing: released.
    rig.sharing->setDemand({}, 1);
    rig.sharing->setDemand({}, 2);
    EXPECT_TRUE(monitor.demandedParts().isEmpty());

    // A watcher that leaves takes its demand along.
    rig.sharing->setDemand(SampleParts::battery, 2);
    rig.sharing->updateWatchers({{1, "127.0.0.1", since}});
    EXPECT_TRUE(monitor.demandedParts().isEmpty());
    // Watcher 1 keeps its empty demand while 3 is new and counts with the default, which gives
    // 2736 again.
    rig.sharing->updateWatchers({{1, "127.0.0.1", since}, {3, "127.0.0.1", since}});
    EXPECT_EQ(monitor.demandedParts().rawValue(), 2736);
    rig.sharing->updateWatchers({});
    EXPECT_TRUE(monitor.demandedParts().isEmpty());
}

TEST(SharingWelcome, RetriesEverySecondUntilTheFactsAreKnownAtMostTenTimes) {
    {
        SCOPED_TRACE("the facts never come");
        // The argument leaves the machine unprepared, so its monitor has no facts to put into a
        // hello.
        SharingRig rig(false);
        rig.sharing->setSharing(true);
        ASSERT_TRUE(rig.sharing->hasServer());
        rig.sharing->welcome(1, 0);
        for (int retry = 1; retry <= 10; ++retry) {
            // Exactly one delay of a second waits each time: a retry sets the next one only when
            // it has run, so they don't pile up. After the tenth nothing is set, and the welcome
            // is given up after ten seconds.
            ASSERT_EQ(rig.delays->waiting(), std::vector<double>{1}) << retry;
            rig.delays->advance(1);
        }
        EXPECT_TRUE(rig.delays->waiting().empty());
    }
    {
        SCOPED_TRACE("the facts come at the third retry");
        SharingRig rig(false);
        rig.sharing->setSharing(true);
        rig.sharing->welcome(1, 0);
        rig.delays->advance(1);
        rig.delays->advance(1);
        // Two retries have found nothing by now. The facts are there before the third, which then
        // sets no further delay.
        rig.machine.prepare();
        rig.delays->advance(1);
        EXPECT_TRUE(rig.delays->waiting().empty());
    }
}

// A watcher of the rig's server over loopback, with what it received.
struct Watcher {
    explicit Watcher(std::uint16_t port)
        : client(RemoteEndpoint::hostPort("127.0.0.1", port), test::sharedCode, 20) {
        // Attached before the client starts, so that the log misses none of the first messages,
        // whose order is tested.
        log.attach(client);
        client.start();
    }
    // The log is declared after the client and so is destroyed before it. Stopping first keeps a
    // running client from reporting into a log that is gone.
    ~Watcher() { client.stop(); }
    // Returns copies in the order of arrival, so an index counts the messages of that kind.
    // Pointers got from them with as() last only as long as the returned vector.
    std::vector<RemoteMessage> of(RemoteMessage::Case kind) const {
        std::vector<RemoteMessage> found;
        for (const auto& message : log.messages)
            if (message.messageCase() == kind) found.push_back(message);
        return found;
    }
    RemoteClient client;
    test::ClientLog log;
};

TEST(SharingWelcome, ANewWatcherGetsHelloDayAndTheLastReadingThenEveryReadingAndMinute) {
    SharingRig rig;
    // Fills both the history and the last reading. Without it there would be no minutes for the
    // day message to carry.
    rig.machine.applyMinutes(3);
    const std::uint16_t port = rig.share();
    ASSERT_NE(port, 0);
    Watcher watcher(port);
    ASSERT_TRUE(test::waitUntil([&] { return watcher.log.messages.size() >= 3; }));
    ASSERT_EQ(watcher.log.messages[0].messageCase(), RemoteMessage::Case::hello);
    const auto* hello = watcher.log.messages[0].as<RemoteHello>();
    EXPECT_EQ(hello->name, "Sharer");
    EXPECT_EQ(hello->version, "1.2");
    EXPECT_EQ(hello->wire, 1);
    EXPECT_TRUE(hello->answersHistory());
    EXPECT_TRUE(hello->takesDemands());
    EXPECT_EQ(hello->facts, *rig.machine.monitor->facts());
    ASSERT_EQ(watcher.log.messages[1].messageCase(), RemoteMessage::Case::day);
    // The watcher's client hands on the day decoded.
    const auto& content = watcher.log.messages[1].as<RemoteMessage::Day>()->content;
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->minutes.empty());
    ASSERT_EQ(watcher.log.messages[2].messageCase(), RemoteMessage::Case::reading);
    EXPECT_EQ(watcher.log.messages[2].as<RemoteMessage::Reading>()->reading.date, rig.machine.monitor->reading()->date);

    // Moves time on, so that the next reading is dated later than the one already sent in the
    // welcome.
    rig.machine.clock->advance(2);
    rig.machine.monitor->apply(test::sampleReading(rig.machine.clock->now()));
    MinuteCulprits minute;
    minute.date = rig.machine.clock->now();
    rig.sharing->sendCulprits(minute, {{"Mail", "/usr/bin/mail"}});
    ASSERT_TRUE(test::waitUntil([&] { return !watcher.of(RemoteMessage::Case::culprits).empty(); }));
    // Needs no wait of its own: the reading was applied before the culprits were sent, and
    // messages arrive in order on one connection. The two are the welcome's reading and the new
    // one.
    EXPECT_EQ(watcher.of(RemoteMessage::Case::reading).size(), 2u);
    EXPECT_EQ(watcher.of(RemoteMessage::Case::culprits)[0].as<RemoteMessage::Culprits>()->paths.at("Mail"),
              "/usr/bin/mail");
}

TEST(SharingHistory, AnswersFromTheArchiveOneAtATimePerWatcher) {
    SharingRig rig;
    rig.machine.applyMinutes(10);
    const std::uint16_t port = rig.share();
    ASSERT_NE(port, 0);
    const Date now = rig.machine.clock->now();

    // Each request ends at the same moment, so only its span tells them apart. An hour is cut into
    // 60 steps of a minute, 500 days into 500 steps of a day.
    auto request = [&](std::int64_t requestID, double span) {
        RemoteHistoryRequest r;
        r.id = requestID;
        r.start = now.adding(-span);
        r.end = now;
        r.step = span > 86400 ? 86400 : 60;
        r.timeZone = "Europe/Berlin";
        return r;
    };
    // A watcher hands on only the answers it asked for: these are asked
    // before it is connected, so they go out together once it is. Both are
    // answered, the newest with a slice (the first too, unless the newest
    // came before it was let through and replaced it).
    Watcher watcher(port);
    watcher.client.request(request(1, 3600));
    watcher.client.request(request(2, 3600));
    ASSERT_TRUE(test::waitUntil([&] { return watcher.of(RemoteMessage::Case::history).size() == 2; }));
    // Sorted by id, since the test doesn't rely on which of the two answers comes first.
    std::map<std::int64_t, std::optional<HistorySlice>> answers;
    for (const auto& message : watcher.of(RemoteMessage::Case::history)) {
        const auto* answer = message.as<RemoteMessage::History>();
        answers[answer->id] = answer->slice;
    }
    // Only its presence is checked, as the first request may rightly be answered without a slice.
    EXPECT_TRUE(answers.contains(1));
    ASSERT_TRUE(answers.at(2).has_value());
    EXPECT_FALSE(answers.at(2)->values.empty());

    // Not reasonable (500 days): answered without a slice.
    watcher.client.request(request(3, 500 * 86400.0));
    // The count includes the earlier answers: two before, so the refusal is the third and stands
    // at index 2. It is still an answer, so the watcher isn't left waiting.
    ASSERT_TRUE(test::waitUntil([&] { return watcher.of(RemoteMessage::Case::history).size() == 3; }));
    EXPECT_FALSE(watcher.of(RemoteMessage::Case::history)[2].as<RemoteMessage::History>()->slice.has_value());

    // Once the answer is out, the next request is answered again.
    watcher.client.request(request(4, 3600));
    ASSERT_TRUE(test::waitUntil([&] { return watcher.of(RemoteMessage::Case::history).size() == 4; }));
    EXPECT_TRUE(watcher.of(RemoteMessage::Case::history)[3].as<RemoteMessage::History>()->slice.has_value());
}

// The days and hours of an answer are those of the watcher's zone; a
// request without one, or with one no calendar knows, gets those of the
// zone this program follows, which need not be the one it started in.
TEST(SharingHistory, CutsInTheWatchersZoneElseInTheZoneThisProgramFollows) {
    const std::unique_ptr<icu::TimeZone> before(icu::TimeZone::createDefault());
    // Changed while the program runs: a zone remembered from its start would cut the days
    // elsewhere and fail the three cases that fall back. ICU takes ownership of the zone passed
    // in.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Kathmandu"));
    {
        SharingRig rig;
        rig.machine.applyMinutes(10);
        const std::uint16_t port = rig.share();
        ASSERT_NE(port, 0);
        const Date now = rig.machine.clock->now();
        struct Case {
            std::optional<std::string> asked;
            const char* cutIn;
        };
        const Case cases[] = {
            {"Pacific/Auckland", "Pacific/Auckland"},
            {std::nullopt, "Asia/Kathmandu"},
            {"", "Asia/Kathmandu"},
            {"Mars/Olympus", "Asia/Kathmandu"},
        };
        Watcher watcher(port);
        // Serves as the request's id and as the number of answers due: the third request is in
        // once three have arrived.
        std::int64_t id = 0;
        for (const Case& c : cases) {
            RemoteHistoryRequest request;
            request.id = ++id;
            // Steps of a day over three days, because where a day begins depends on the zone.
            // Steps of a minute would hardly show which zone was used.
            request.start = now.adding(-3 * 86400);
            request.end = now;
            request.step = 86400;
            request.timeZone = c.asked;
            // One answer at a time: the next is asked once this one is in.
            watcher.client.request(request);
            ASSERT_TRUE(
                test::waitUntil([&] { return watcher.of(RemoteMessage::Case::history).size() == std::size_t(id); }));
            // Kept in a variable because the pointer taken from its last message is used in the
            // statements that follow.
            const std::vector<RemoteMessage> answers = watcher.of(RemoteMessage::Case::history);
            const auto* answer = answers.back().as<RemoteMessage::History>();
            ASSERT_TRUE(answer->slice.has_value()) << c.asked.value_or("none");
            // The archive is asked directly in the expected zone and put through the same bounds
            // as an answer on the wire, so a difference can only come from the zone.
            const HistorySlice expected = RemoteWire::bounded(
                rig.machine.monitor->archive()->slice(request.start, request.end, request.step, c.cutIn));
            // Two empty slices would be equal in any zone and prove nothing.
            ASSERT_FALSE(expected.values.empty());
            EXPECT_EQ(answer->slice->values, expected.values) << c.asked.value_or("none");
        }
    }
    // ICU takes ownership of what it is given, so it gets a copy: the saved zone still belongs to
    // its unique_ptr. The rig and the watcher have ended with their block by now.
    icu::TimeZone::adoptDefault(before->clone());
}

} // namespace
} // namespace tavrick
