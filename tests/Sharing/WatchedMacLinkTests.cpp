// A watched machine's link: statuses, retries and their back-off, the lost
// and back notices, hellos, readings and culprits into its own monitor,
// demands and look-backs, and peers that send what they should not.

#include "History/HistoryArchive.h"
#include "History/HistorySlice.h"
#include "SharingFakes.h"

#include "History/HistoryStore.h"
#include "Models/Remote/PairingCodes.h"
#include "Models/Remote/WatchedMacLink.h"
#include "Remote/LinkTestSupport.h"
#include "Remote/PreSharedKey.h"
#include "Remote/RemoteFraming.h"
#include "Remote/RemoteWire.h"
#include "Support/Compression/Compression.h"
#include "Support/DetachedThreads.h"
#include "Support/Json.h"
#include "FreedSecrets.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include <cmath>
#include <thread>

namespace tavrick {
namespace {

using Status = WatchedMacLink::Status;
using ClientState = RemoteClient::State;
using Failure = RemoteClient::Failure;

constexpr const char* missingCode = "Its pairing code is missing: remove it and add it again.";
constexpr const char* keyringClosed = "The keyring is locked or isn't answering: Tavrick tries again once it's unlocked.";

struct LinkRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, Date::fromUnix(1765000000));
    std::shared_ptr<test::ManualDelays> delays = std::make_shared<test::ManualDelays>(clock);
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::shared_ptr<KeyringWatch> keyring = std::make_shared<KeyringWatch>();
    test::NoticeLog notices;
    int renames = 0;
    // Links that really connect wait for a slow first handshake.
    bool patient = false;
    // Makes the clients instead, when set.
    std::function<std::unique_ptr<RemoteClient>(const RemoteEndpoint&, const std::string&)> makeClient;

    std::unique_ptr<WatchedMacLink> link(WatchedMac record, bool withCode = true) {
        if (withCode) keychain->items[{PairingCodes::service, record.id}] = {test::sharedCode, PairingCodes::label};
        WatchedMacLink::Environment environment;
        environment.keychain = keychain;
        environment.keyring = keyring;
        environment.delays = delays;
        environment.clock = clock;
        environment.notices = notices.notices();
        environment.makeMonitor = [clock = clock] {
            Monitor::Environment monitorEnvironment;
            monitorEnvironment.clock = clock;
            return std::make_unique<Monitor>(false, monitorEnvironment);
        };
        environment.recordRenamed = [this] { ++renames; };
        if (patient) environment.makeClient = test::patientClient;
        if (makeClient) environment.makeClient = makeClient;
        return std::make_unique<WatchedMacLink>(std::move(record), std::move(environment));
    }
};

RemoteHello helloOf(std::string name, std::int64_t wire = 1, std::string version = "1.2") {
    RemoteHello hello;
    hello.name = std::move(name);
    hello.facts.chip = "Remote Chip";
    hello.facts.memory = 16ull << 30;
    hello.version = std::move(version);
    hello.wire = wire;
    hello.features = std::vector<std::string>{"history", "demand"};
    return hello;
}

ClientState failed(Failure::Kind kind = Failure::Kind::noAnswer) { return ClientState::failed(Failure::of(kind)); }
ClientState connected() { return ClientState::of(ClientState::Kind::connected); }

WatchedMac typedAt(std::string address) { return WatchedMac{WatchedMac::newID(), address, std::nullopt, address}; }

TEST(WatchedLinkRetries, FailuresBackOffFromFiveSecondsToTwoMinutesAndStartAgainAfterAConnection) {
    LinkRig rig;
    auto link = rig.link(typedAt("10.0.0.5"), false);
    for (double expected : {5, 10, 20, 40, 80, 120, 120, 120}) {
        link->handleState(failed());
        EXPECT_EQ(link->status(), Status::offline("It didn't answer."));
        ASSERT_EQ(rig.delays->waiting(), std::vector<double>{expected});
    }
    link->handleState(connected());
    EXPECT_EQ(link->failures(), 0);
    link->handleState(failed(Failure::Kind::closed));
    EXPECT_EQ(link->status(), Status::offline("It closed the connection."));
    // The lost notice's timer waits beside the retry.
    EXPECT_EQ(rig.delays->waiting(), (std::vector<double>{120, 5}));

    // The retry connects again: without its code the machine stays offline
    // and nothing more is tried.
    rig.delays->advance(5);
    EXPECT_EQ(link->status(), Status::offline(missingCode));
    EXPECT_EQ(rig.delays->waiting(), std::vector<double>{120});
}

TEST(WatchedLinkRetries, ARefusedCodeIsTriedAgainAfterFiveMinutes) {
    LinkRig rig;
    auto link = rig.link(typedAt("10.0.0.5"), false);
    link->handleState(ClientState::of(ClientState::Kind::refused));
    EXPECT_EQ(link->status().kind, Status::Kind::refused);
    EXPECT_EQ(rig.delays->waiting(), std::vector<double>{300});
    rig.delays->advance(299);
    EXPECT_EQ(link->status().kind, Status::Kind::refused);
    rig.delays->advance(1);
    EXPECT_EQ(link->status(), Status::offline(missingCode));
}

// Only a keyring that says the item is not there means the code is gone;
// a keyring that is locked, missing, failing or silent is waited for: tried
// again on the back-off (never prompting) and when the keyring opens.
TEST(WatchedLinkConnect, AKeyringThatWithholdsTheCodeIsWaitedForNotTakenForAMissingCode) {
    struct Case {
        const char* name;
        std::optional<Keychain::Status> failure;
        bool stored;
        const char* expected;
        std::vector<double> retries;
    };
    const Case cases[] = {
        {"no item", std::nullopt, false, missingCode, {}},
        {"no item, said by the keyring", Keychain::itemNotFound, false, missingCode, {}},
        {"locked", Keychain::locked, true, keyringClosed, {5}},
        {"no Secret Service", Keychain::notAvailable, true, keyringClosed, {5}},
        {"timed out", Keychain::timedOut, true, keyringClosed, {5}},
        {"another failure", Keychain::failed, true, keyringClosed, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        auto link = rig.link(typedAt("127.0.0.1:9"), c.stored);
        rig.keychain->failReads = c.failure;
        link->connectLink();
        EXPECT_EQ(link->status(), Status::offline(c.expected));
        EXPECT_EQ(rig.delays->waiting(), c.retries);
        EXPECT_EQ(link->waitsForKeyring(), !c.retries.empty());
    }
}

TEST(WatchedLinkConnect, ALockedKeyringIsTriedAgainWhenItOpensAndOnTheBackOffWithoutPrompting) {
    LinkRig rig;
    auto link = rig.link(typedAt("127.0.0.1:9"));
    rig.keychain->failReads = Keychain::locked;
    link->connectLink();
    ASSERT_EQ(link->status(), Status::offline(keyringClosed));

    // The back-off: 5 s, then 10 s, still locked.
    rig.delays->advance(5);
    EXPECT_EQ(link->status(), Status::offline(keyringClosed));
    EXPECT_EQ(rig.delays->waiting(), std::vector<double>{10});

    // A change of some other keyring's lock while still locked: one more
    // read, the same state, the back-off goes on.
    emit rig.keyring->changed();
    EXPECT_EQ(rig.keychain->unlocking.size(), 3u);

    // Unlocked: the link connects at once, without a restart.
    rig.keychain->failReads.reset();
    emit rig.keyring->changed();
    EXPECT_EQ(link->status().kind, Status::Kind::connecting);
    EXPECT_TRUE(link->hasClient());
    EXPECT_FALSE(link->waitsForKeyring());
    // Only the first attempt, the one asked for, may prompt to unlock.
    EXPECT_EQ(rig.keychain->unlocking, (std::vector<bool>{true, false, false, false}));

    // Once connecting, a keyring change asks nothing more.
    emit rig.keyring->changed();
    EXPECT_EQ(rig.keychain->unlocking.size(), 4u);
}

TEST(WatchedLinkConnect, AKeyringThatDoesNotAnswerInTenSecondsIsNotAnsweringAndItsLateAnswerIsDropped) {
    LinkRig rig;
    auto link = rig.link(typedAt("127.0.0.1:9"));
    rig.keychain->holdBackground = true;
    link->connectLink();
    EXPECT_EQ(link->status().kind, Status::Kind::connecting);
    EXPECT_FALSE(link->hasClient());
    rig.delays->advance(9);
    EXPECT_EQ(link->status().kind, Status::Kind::connecting);
    rig.delays->advance(1);
    EXPECT_EQ(link->status(), Status::offline(keyringClosed));
    EXPECT_EQ(rig.delays->waiting(), std::vector<double>{5});

    // The old attempt's answer, late: nothing changes.
    ASSERT_EQ(rig.keychain->held.size(), 1u);
    rig.keychain->held[0].second({test::sharedCode, Keychain::success});
    EXPECT_EQ(link->status(), Status::offline(keyringClosed));
    EXPECT_FALSE(link->hasClient());

    // The retry's answer, in time, from another thread: it connects.
    rig.delays->advance(5);
    ASSERT_EQ(rig.keychain->held.size(), 2u);
    auto answer = std::move(rig.keychain->held[1].second);
    std::thread([&] { answer({test::sharedCode, Keychain::success}); }).join();
    EXPECT_FALSE(link->hasClient());
    ASSERT_TRUE(test::waitUntil([&] { return link->hasClient(); }));
    EXPECT_EQ(link->status().kind, Status::Kind::connecting);
    EXPECT_TRUE(rig.delays->waiting().empty());
}

// A sharer at its limit closes new connections before its handshake.
TEST(WatchedLinkConnect, ASharerThatClosesBeforeItsHandshakeIsRetriedOnTheBackOffNotAsARefusal) {
    RemoteServer::Options options;
    options.name = "Studio";
    options.code = test::sharedCode;
    options.advertises = false;
    options.limits.connections = 0;
    test::ServerLog serverLog;
    RemoteServer full(options);
    serverLog.attach(full);
    full.start();
    ASSERT_TRUE(test::waitUntil([&] { return serverLog.port() != 0; }));

    LinkRig rig;
    rig.patient = true;
    auto link = rig.link(typedAt("127.0.0.1:" + std::to_string(serverLog.port())));
    link->connectLink();
    ASSERT_TRUE(test::waitUntil([&] { return link->status().kind == Status::Kind::offline; }));
    EXPECT_EQ(link->status(), Status::offline("It closed the connection."));
    EXPECT_EQ(rig.delays->waiting(), std::vector<double>{5});
    EXPECT_EQ(link->failures(), 1);
}

// A pairing code's key is kept while the machine uses the code: not once
// the code is replaced, nor once the machine is gone.
TEST(WatchedLinkConnect, TheKeyOfACodeNoLongerUsedIsForgotten) {
    const std::string first = "RRRR-TTTT-VVVV";
    const std::string second = "WWWW-XXXX-YYYY";
    // Derived here, so the clients find them made.
    RemoteWire::preSharedKey(first);
    RemoteWire::preSharedKey(second);
    LinkRig rig;
    const WatchedMac record = typedAt("127.0.0.1:9");
    auto link = rig.link(record, false);
    rig.keychain->items[{PairingCodes::service, record.id}] = {first, PairingCodes::label};
    link->connectLink();
    ASSERT_TRUE(link->hasClient());
    EXPECT_TRUE(RemoteWire::hasCachedKey(first));
    rig.keychain->items[{PairingCodes::service, record.id}] = {second, PairingCodes::label};
    link->connectLink();
    EXPECT_FALSE(RemoteWire::hasCachedKey(first));
    EXPECT_TRUE(RemoteWire::hasCachedKey(second));
    link.reset();
    EXPECT_FALSE(RemoteWire::hasCachedKey(second));
}

// A client dropped as the link tries again goes once it has returned from
// what it reports; a link that ends before then takes it along, with its
// thread, rather than leaving both running until the program exits.
TEST(WatchedLinkConnect, AClientDroppedJustBeforeTheLinkEndsGoesWithIt) {
    LinkRig rig;
    std::vector<QPointer<RemoteClient>> made;
    rig.makeClient = [&made](const RemoteEndpoint& endpoint, const std::string& code) {
        auto client = test::patientClient(endpoint, code);
        made.emplace_back(client.get());
        return client;
    };
    // Nothing listens on the discard port.
    auto link = rig.link(typedAt("127.0.0.1:9"));
    link->connectLink();
    link->connectLink();
    ASSERT_EQ(made.size(), 2u);
    link.reset();
    EXPECT_TRUE(made[0].isNull());
    EXPECT_TRUE(made[1].isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Forgetting a key is not enough when copies of it and of its code stay in
// memory given back to the heap, where any later allocation can read them:
// once a link that came up ends, nothing it freed holds its code, the
// password made of it or the key (in its own copies, the client's, the
// cache's, or what it lent the handshake).
TEST(WatchedLinkConnect, ALinkThatEndsFreesNoCopyOfItsCodeOrKey) {
    if (!test::FreedSecrets::available()) GTEST_SKIP() << "needs the address sanitizer's heap hooks";
    // The stand-in sharer's code, as a person may have typed it: the same
    // key, yet text of the link's own, told apart from what the sharer
    // holds of its code.
    const std::string code = "abcd efgh jkmn";
    const std::string password = RemoteWire::keyPassword(code);
    ASSERT_EQ(password, RemoteWire::keyPassword(test::sharedCode));
    const RemoteWire::PreSharedKeyBytes key = RemoteWire::deriveKey(password);
    const std::string_view keyBytes(reinterpret_cast<const char*>(key.data()), key.size());

    test::RawServer sharer{std::string(test::sharedCode)};
    LinkRig rig;
    rig.patient = true;
    const WatchedMac record = typedAt("127.0.0.1:" + std::to_string(sharer.serverPort()));
    auto link = rig.link(record, false);
    rig.keychain->items[{PairingCodes::service, record.id}] = {code, PairingCodes::label};
    // The keychain in memory answers at once: the code is read and handed
    // to the client before this returns.
    link->connectLink();
    ASSERT_TRUE(link->hasClient());

    test::FreedSecrets::watch({code, password, keyBytes});
    const bool connected = test::waitUntil([&] { return link->status().kind == Status::Kind::connected; });
    link.reset();
    const bool ended = test::waitUntil([] { return DetachedThreads::running() == 0; });
    const int leftBehind = test::FreedSecrets::stop();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(ended);
    EXPECT_EQ(leftBehind, 0);
}

TEST(WatchedLinkConnect, AMissingCodeOrAddressIsOfflineAndNotRetried) {
    struct Case {
        const char* name;
        WatchedMac record;
        bool withCode;
    };
    const Case cases[] = {
        {"no code", typedAt("10.0.0.5"), false},
        {"neither service nor address", WatchedMac{WatchedMac::newID(), "Studio", std::nullopt, std::nullopt}, true},
        {"an address that does not read", typedAt("10.0.0.5:99999"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        auto link = rig.link(c.record, c.withCode);
        link->connectLink();
        EXPECT_EQ(link->status(), Status::offline(missingCode));
        EXPECT_FALSE(link->hasClient());
        EXPECT_TRUE(rig.delays->waiting().empty());
    }
}

TEST(WatchedLinkNotices, AConnectedMachineThatStaysAwayTwoMinutesIsReportedLostThenBack) {
    LinkRig rig;
    auto link = rig.link(typedAt("10.0.0.5"), false);
    link->handleState(connected());
    link->handleMessage(RemoteMessage::hello(helloOf("Studio")));
    // The sender's clock is an hour behind this one's.
    const Date sampled = rig.clock->now().adding(-3600);
    link->handleMessage(RemoteMessage::reading(test::sampleReading(sampled)));
    EXPECT_EQ(link->lastHeard(), std::optional<Date>(sampled));
    EXPECT_TRUE(link->isLive());

    link->handleState(failed());
    EXPECT_FALSE(link->isLive());
    rig.delays->advance(119);
    EXPECT_TRUE(rig.notices.offline.empty());
    rig.delays->advance(1);
    ASSERT_EQ(rig.notices.offline.size(), 1u);
    EXPECT_EQ(rig.notices.offline[0], std::make_pair(std::string("Studio"), sampled));
    EXPECT_TRUE(link->toldLost());

    link->handleState(connected());
    EXPECT_EQ(rig.notices.back, std::vector<std::string>{"Studio"});
    // Back once only, and no second lost notice without a new loss.
    link->handleState(failed());
    link->handleState(connected());
    rig.delays->advance(300);
    EXPECT_EQ(rig.notices.back.size(), 1u);
    EXPECT_EQ(rig.notices.offline.size(), 1u);
}

// A sharer that keeps its link up but sends no reading (a flood of frames
// it cannot decode ahead of them, a stalled sampler) must not read as
// current: after a few of its sampling intervals it reads as not answering,
// over its last reading and the time of it, and is told lost as a failed
// one is; its next reading brings it back.
TEST(WatchedLinkNotices, AMachineWhoseReadingsStopReadsAsNotAnsweringUntilTheyComeBack) {
    struct Case {
        double interval;
        double lateAfter;
    };
    // A reading's interval counts for a minute at most: one claiming a day
    // would keep a silent machine current for four.
    for (const Case c : {Case{5, 20}, Case{1, 10}, Case{0, 10}, Case{60, 240}, Case{86400, 240}}) {
        SCOPED_TRACE(c.interval);
        LinkRig rig;
        auto link = rig.link(typedAt("10.0.0.5"), false);
        link->handleState(connected());
        link->handleMessage(RemoteMessage::hello(helloOf("Studio")));
        SystemReading reading = test::sampleReading(rig.clock->now().adding(-3600));
        reading.interval = c.interval;
        link->handleMessage(RemoteMessage::reading(reading));
        // A reading in time holds it off.
        rig.delays->advance(c.lateAfter - 1);
        reading.date = reading.date.adding(c.lateAfter - 1);
        link->handleMessage(RemoteMessage::reading(reading));
        rig.delays->advance(c.lateAfter - 1);
        EXPECT_TRUE(link->isLive());

        rig.delays->advance(1);
        EXPECT_EQ(link->status(), Status::offline("It didn't answer."));
        EXPECT_FALSE(link->isLive());
        EXPECT_EQ(link->lastHeard(), std::optional<Date>(reading.date));
        EXPECT_TRUE(link->monitor().reading().has_value());
        rig.delays->advance(WatchedMacLink::lostAfter);
        ASSERT_EQ(rig.notices.offline.size(), 1u);
        EXPECT_EQ(rig.notices.offline[0], std::make_pair(std::string("Studio"), reading.date));

        reading.date = reading.date.adding(200);
        link->handleMessage(RemoteMessage::reading(reading));
        EXPECT_TRUE(link->isLive());
        EXPECT_EQ(rig.notices.back, std::vector<std::string>{"Studio"});
        // A failure meanwhile ends the wait: nothing more is told of it.
        link->handleState(failed());
        EXPECT_EQ(rig.delays->waiting(), (std::vector<double>{WatchedMacLink::lostAfter, 5}));
    }
}

TEST(WatchedLinkNotices, NoNoticeWhenItComesBackInTimeWasNeverConnectedOrNoticesAreOff) {
    {
        SCOPED_TRACE("back within two minutes");
        LinkRig rig;
        auto link = rig.link(typedAt("10.0.0.5"), false);
        link->handleState(connected());
        link->handleState(failed());
        rig.delays->advance(60);
        link->handleState(connected());
        // Back, and reading again, once a minute.
        SystemReading reading = test::sampleReading(rig.clock->now());
        reading.interval = 60;
        link->handleMessage(RemoteMessage::reading(reading));
        rig.delays->advance(200);
        EXPECT_TRUE(rig.notices.offline.empty());
        EXPECT_TRUE(rig.notices.back.empty());
    }
    {
        SCOPED_TRACE("never connected");
        LinkRig rig;
        auto link = rig.link(typedAt("10.0.0.5"), false);
        link->handleState(failed());
        rig.delays->advance(600);
        EXPECT_TRUE(rig.notices.offline.empty());
    }
    {
        SCOPED_TRACE("lost notices turned off: no back notice either");
        LinkRig rig;
        rig.notices.posts = false;
        auto link = rig.link(typedAt("10.0.0.5"), false);
        link->handleState(connected());
        link->handleState(failed());
        rig.delays->advance(120);
        EXPECT_FALSE(link->toldLost());
        link->handleState(connected());
        EXPECT_TRUE(rig.notices.back.empty());
    }
}

TEST(WatchedLinkStatus, ConnectingWhileConnectedStaysConnected) {
    LinkRig rig;
    auto link = rig.link(typedAt("10.0.0.5"), false);
    link->handleState(ClientState::of(ClientState::Kind::connecting));
    EXPECT_EQ(link->status().kind, Status::Kind::connecting);
    link->handleState(connected());
    link->handleState(ClientState::of(ClientState::Kind::connecting));
    EXPECT_EQ(link->status().kind, Status::Kind::connected);
}

TEST(WatchedLinkHello, AnotherWireVersionIsIncompatibleAndStopsTheLink) {
    LinkRig rig;
    auto link = rig.link(typedAt("10.0.0.5"), false);
    link->handleState(connected());
    link->handleMessage(RemoteMessage::hello(helloOf("Studio", 2, "2.0")));
    EXPECT_EQ(link->status(), Status::incompatible("It runs Tavrick 2.0: update both computers to the same version."));
    EXPECT_TRUE(rig.delays->waiting().empty());
    // The hello and the facts still show.
    ASSERT_TRUE(link->hello().has_value());
    EXPECT_EQ(link->hello()->version, "2.0");
    ASSERT_TRUE(link->monitor().facts().has_value());
    EXPECT_EQ(link->monitor().facts()->chip, std::optional<std::string>("Remote Chip"));
    EXPECT_EQ(rig.renames, 0);
}

TEST(WatchedLinkHello, ANewNameRenamesTheRecordOnce) {
    LinkRig rig;
    auto link = rig.link(typedAt("10.0.0.5"), false);
    EXPECT_EQ(link->name(), "10.0.0.5");
    link->handleMessage(RemoteMessage::hello(helloOf("Studio")));
    EXPECT_EQ(link->record().name, "Studio");
    EXPECT_EQ(link->name(), "Studio");
    EXPECT_EQ(rig.renames, 1);
    link->handleMessage(RemoteMessage::hello(helloOf("Studio")));
    EXPECT_EQ(rig.renames, 1);
    // A name with control characters is cleaned before it is kept.
    link->handleMessage(RemoteMessage::hello(helloOf("Stu\x07" "dio 2")));
    EXPECT_EQ(link->record().name, "Studio 2");
}

// A machine that says a new name at every hello would have the list of
// watched machines written as often: it is saved at most once a minute,
// with the latest name.
TEST(WatchedLinkHello, ANewNameIsSavedAtMostOnceAMinute) {
    LinkRig rig;
    auto link = rig.link(typedAt("10.0.0.5"), false);
    for (int i = 0; i < 100; ++i) link->handleMessage(RemoteMessage::hello(helloOf("Studio " + std::to_string(i))));
    EXPECT_EQ(link->record().name, "Studio 99");
    EXPECT_EQ(rig.renames, 1);
    EXPECT_TRUE(link->hasUnsavedName());
    rig.delays->advance(59);
    EXPECT_EQ(rig.renames, 1);
    rig.delays->advance(1);
    EXPECT_EQ(rig.renames, 2);
    EXPECT_FALSE(link->hasUnsavedName());
    // Nothing new in the next minute: nothing more saved.
    rig.delays->advance(120);
    EXPECT_EQ(rig.renames, 2);
    link->handleMessage(RemoteMessage::hello(helloOf("Studio 100")));
    EXPECT_EQ(rig.renames, 3);
}

TEST(WatchedLinkMessages, CulpritPathsAreKeptUpToFifty) {
    for (std::size_t count : {50u, 51u}) {
        SCOPED_TRACE(count);
        LinkRig rig;
        auto link = rig.link(typedAt("10.0.0.5"), false);
        std::map<std::string, std::string> paths;
        MinuteCulprits minute(Monitor::minuteStart(rig.clock->now()));
        for (std::size_t i = 0; i < count; ++i) paths["App " + std::to_string(i)] = "/opt/app" + std::to_string(i);
        minute.cpu.push_back({"App 0", 0.5});
        link->handleMessage(RemoteMessage::culprits(minute, paths));
        ASSERT_EQ(link->monitor().culprits().minutes().size(), 1u);
        EXPECT_EQ(link->monitor().culprits().paths().size(), count == 50 ? 50u : 0u);
    }
}

// A link to a stand-in sharing machine over loopback that says only what
// the test makes it say.
struct PeerRig : LinkRig {
    PeerRig() : peer(std::string(test::sharedCode)) {
        patient = true;
        link = LinkRig::link(typedAt("127.0.0.1:" + std::to_string(peer.serverPort())));
        link->connectLink();
        connectedOK = test::waitUntil([&] { return link->status().kind == Status::Kind::connected; });
    }
    test::RawTlsSocket& socket() { return *static_cast<test::RawTlsSocket*>(peer.accepted.at(0)); }
    void say(const RemoteMessage& message) { socket().send(RemoteWire::encode(message)); }
    // What the link sent, read as a sharing machine reads it.
    RemoteWire::Inbound::Batch received() {
        RemoteWire::Inbound inbound;
        const QByteArray& bytes = socket().received;
        auto batch = inbound.append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        return batch.value_or(RemoteWire::Inbound::Batch{});
    }

    test::RawServer peer;
    std::unique_ptr<WatchedMacLink> link;
    bool connectedOK = false;
};

TEST(WatchedLinkMessages, ADayThatDoesNotDecodeIsDroppedAndOneThatDoesFillsTheMonitor) {
    PeerRig rig;
    ASSERT_TRUE(rig.connectedOK);
    const std::string junk = "{\"series\":";
    rig.say(RemoteMessage::day(Bytes(junk.begin(), junk.end())));
    rig.say(RemoteMessage::hello(helloOf("Studio")));
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->hello().has_value(); }));
    EXPECT_TRUE(rig.link->monitor().history().minutes().empty());

    test::LiveMachine machine(rig.clock->now());
    machine.prepare();
    machine.applyMinutes(5);
    const std::string day = HistoryStore::encode(machine.monitor->history().minutes(), machine.monitor->culprits());
    rig.say(RemoteMessage::day(Bytes(day.begin(), day.end())));
    ASSERT_TRUE(test::waitUntil([&] { return !rig.link->monitor().history().minutes().empty(); }));
    EXPECT_EQ(rig.link->monitor().history().minutes(), machine.monitor->history().minutes());
}

// A sharer that sends its days and hangs up, again and again, finds no
// fresh allowance when the watcher comes back: two days are read in a row,
// then one a minute, whatever the connections.
TEST(WatchedLinkMessages, DaysAreCountedAcrossReconnections) {
    LinkRig rig;
    // The days' allowance refills on the rig's clock only.
    rig.makeClient = [clock = rig.clock](const RemoteEndpoint& endpoint, const std::string& code) {
        RemoteClient::Limits limits;
        limits.clock = clock;
        return std::make_unique<RemoteClient>(endpoint, code, test::readySeconds, limits);
    };
    test::RawServer peer{std::string(test::sharedCode)};
    auto link = rig.link(typedAt("127.0.0.1:" + std::to_string(peer.serverPort())));

    // Each day holds one minute of one disk, whose value tells the day.
    const Metric disk = Metric::volumeAvailable("/volume/0");
    const double minute = std::floor(rig.clock->now().sinceReferenceDate / 60) * 60 - 3600;
    auto dayFrame = [&](int value) {
        const std::string payload = "{\"series\":[{\"metric\":" + json::write(disk.toJson()) +
                                    ",\"points\":[{\"date\":" + std::to_string(minute) +
                                    ",\"value\":" + std::to_string(value) + "}]}],\"culprits\":[],\"paths\":{}}";
        return RemoteWire::encode(RemoteMessage::day(Bytes(payload.begin(), payload.end())));
    };
    // The value of the last day read, 0 before any.
    auto lastDay = [&] {
        const auto minutes = link->monitor().history().minutes();
        const auto it = minutes.find(disk);
        return it == minutes.end() || it->second.empty() ? 0.0 : it->second.back().value;
    };

    // Each connection sends two days (10 × its number + 1, then + 2), then a
    // hello naming the connection: once it is handled, so is every day
    // before it that was read. Then it hangs up, and the link comes back on
    // its first retry.
    link->connectLink();
    auto sendDaysAndHangUp = [&](int connection) {
        if (!test::waitUntil([&] {
                return int(peer.accepted.size()) > connection && link->status().kind == Status::Kind::connected;
            }))
            return false;
        auto& socket = *static_cast<test::RawTlsSocket*>(peer.accepted.at(std::size_t(connection)));
        for (int i = 1; i <= 2; ++i) socket.send(dayFrame(10 * connection + i));
        const std::string name = "Studio " + std::to_string(connection);
        socket.send(RemoteWire::encode(RemoteMessage::hello(helloOf(name))));
        if (!test::waitUntil([&] { return link->hello() && link->hello()->name == name; })) return false;
        socket.abort();
        if (!test::waitUntil([&] { return link->status().kind == Status::Kind::offline; })) return false;
        rig.delays->advance(5);
        return true;
    };
    ASSERT_TRUE(sendDaysAndHangUp(0));
    EXPECT_EQ(lastDay(), 2);
    ASSERT_TRUE(sendDaysAndHangUp(1));
    EXPECT_EQ(lastDay(), 2);
    // A minute on, one more, and only one.
    rig.clock->advance(RemoteClient::Limits{}.daySeconds);
    ASSERT_TRUE(sendDaysAndHangUp(2));
    EXPECT_EQ(lastDay(), 21);
}

TEST(WatchedLinkLookBack, EachLookBackEndsOnceWithTheAnswerOrNone) {
    PeerRig rig;
    ASSERT_TRUE(rig.connectedOK);
    std::vector<std::optional<HistorySlice>> done;
    auto record = [&](std::optional<HistorySlice> slice) { done.push_back(std::move(slice)); };
    const Date now = rig.clock->now();

    // Not live yet: none at once, nothing sent.
    rig.link->lookBack(now.adding(-3600), now, 60, "Europe/Berlin", record);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].has_value());

    rig.say(RemoteMessage::hello(helloOf("Studio")));
    rig.say(RemoteMessage::reading(test::sampleReading(now)));
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->isLive(); }));

    // Expires after 30 s; the late answer is dropped.
    rig.link->lookBack(now.adding(-3600), now, 60, "Europe/Berlin", record);
    ASSERT_TRUE(test::waitUntil([&] { return rig.received().requests.size() == 1; }));
    EXPECT_EQ(rig.received().requests[0].id, 1);
    EXPECT_EQ(rig.received().requests[0].step, 60);
    // In the zone the window asked in, whatever the system's.
    EXPECT_EQ(rig.received().requests[0].timeZone, std::optional<std::string>("Europe/Berlin"));
    rig.delays->advance(29);
    EXPECT_EQ(done.size(), 1u);
    rig.delays->advance(1);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_FALSE(done[1].has_value());
    rig.link->handleMessage(RemoteMessage::history(1, HistorySlice(now.adding(-3600), now, 60)));
    EXPECT_EQ(done.size(), 2u);
    // Thirty seconds without a reading: the machine is late, and not live
    // until its next one.
    EXPECT_FALSE(rig.link->isLive());
    rig.say(RemoteMessage::reading(test::sampleReading(now.adding(30))));
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->isLive(); }));

    // Answered in time.
    rig.link->lookBack(now.adding(-3600), now, 60, "Europe/Berlin", record);
    rig.say(RemoteMessage::history(2, HistorySlice(now.adding(-3600), now, 60)));
    ASSERT_TRUE(test::waitUntil([&] { return done.size() == 3; }));
    ASSERT_TRUE(done[2].has_value());
    EXPECT_EQ(done[2]->step, 60);

    // Ended by removal.
    rig.link->lookBack(now.adding(-3600), now, 60, "Europe/Berlin", record);
    rig.link->disconnectLink();
    ASSERT_EQ(done.size(), 4u);
    EXPECT_FALSE(done[3].has_value());
    rig.delays->advance(60);
    EXPECT_EQ(done.size(), 4u);
}

TEST(WatchedLinkLookBack, AFailedLinkEndsTheWaitingLookBacks) {
    PeerRig rig;
    ASSERT_TRUE(rig.connectedOK);
    rig.say(RemoteMessage::hello(helloOf("Studio")));
    rig.say(RemoteMessage::reading(test::sampleReading(rig.clock->now())));
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->isLive(); }));
    int ended = 0;
    rig.link->lookBack(rig.clock->now().adding(-600), rig.clock->now(), 60, "Europe/Berlin",
                       [&](std::optional<HistorySlice> slice) { ended += slice ? 100 : 1; });
    rig.socket().disconnectFromHost();
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->status().kind == Status::Kind::offline; }));
    EXPECT_EQ(ended, 1);
}

TEST(WatchedLinkDemand, WhatTheViewsAskOfItsMonitorGoesToTheMachine) {
    PeerRig rig;
    ASSERT_TRUE(rig.connectedOK);
    // Asked before the hello: sent once the hello says the machine takes demands.
    const QUuid view = QUuid::createUuid();
    rig.link->monitor().require(SampleParts::sensors | SampleParts::allSensors, false, view);
    rig.say(RemoteMessage::hello(helloOf("Studio")));
    ASSERT_TRUE(test::waitUntil([&] { return rig.received().demand.has_value(); }));
    EXPECT_EQ(rig.received().demand->parts, (SampleParts::sensors | SampleParts::allSensors).rawValue());
    rig.link->monitor().release(view);
    ASSERT_TRUE(test::waitUntil([&] { return rig.received().demand && rig.received().demand->parts == 0; }));
}

TEST(WatchedLinkHostilePeer, MalformedMessagesNeverCrashTheWatcherAndAnOversizedFrameTakesItOffline) {
    PeerRig rig;
    ASSERT_TRUE(rig.connectedOK);
    auto frame = [](const Bytes& payload) {
        const auto length = std::uint32_t(payload.size());
        Bytes bytes;
        bytes.reserve(payload.size() + 4);
        for (int shift : {24, 16, 8, 0}) bytes.push_back(std::uint8_t(length >> shift));
        for (std::uint8_t byte : payload) bytes.push_back(byte);
        return bytes;
    };
    auto compressed = [](std::string_view text) {
        return Compression::compress(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    rig.say(RemoteMessage::hello(helloOf("Studio")));
    rig.socket().send(frame(Bytes(300, 0xAB)));
    rig.socket().send(frame(compressed(R"({"reading":{"_0":{"date":"yesterday"}}})")));
    rig.socket().send(frame(compressed(R"({"history":{"id":"one"}})")));
    const std::string notADay = "not a day";
    rig.say(RemoteMessage::day(Bytes(notADay.begin(), notADay.end())));
    SystemReading odd = test::sampleReading(rig.clock->now());
    odd.processes.emplace();
    odd.processes->count = -5;
    rig.say(RemoteMessage::reading(odd));
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->isLive(); }));
    EXPECT_EQ(rig.link->status().kind, Status::Kind::connected);

    // A frame longer than the protocol allows: not a machine that speaks it.
    rig.socket().send(Bytes{0x04, 0x00, 0x00, 0x01});
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->status().kind == Status::Kind::offline; }));
    EXPECT_EQ(rig.link->status(), Status::offline("It does not speak Tavrick's protocol."));
    EXPECT_FALSE(rig.link->hasClient());
    // The minute before the list may be saved again for a new name, the
    // time before the machine is told lost, and the retry.
    EXPECT_EQ(rig.delays->waiting(), (std::vector<double>{60, 120, 5}));
}

// A sharer paired with the right code that sends nonsense: the watcher's
// model holds absent values, the name it knew and lists within the limits.
TEST(WatchedLinkHostilePeer, NonsenseFromAPairedSharerIsHeldToSense) {
    PeerRig rig;
    ASSERT_TRUE(rig.connectedOK);
    rig.say(RemoteMessage::hello(helloOf("Studio")));
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->record().name == "Studio"; }));
    const int renames = rig.renames;

    // A blank name keeps the one the watcher has.
    rig.say(RemoteMessage::hello(helloOf(" \t ")));
    rig.say(RemoteMessage::hello(helloOf("")));

    SystemReading hostile = test::sampleReading(rig.clock->now());
    hostile.cpu->user = 4;
    hostile.power.emplace().cpu = -1e308;
    hostile.power->gpu = 2;
    hostile.sensors.emplace();
    for (int i = 0; i < 1000; ++i)
        hostile.sensors->sensors.push_back(TemperatureSensor{"Tp" + std::to_string(i), SensorGroup::cpu, i == 0 ? 1e308 : 45.0});
    hostile.volumes.emplace(500, VolumeReading{});
    for (auto& volume : *hostile.volumes) {
        volume.url = "/";
        volume.name = "Disk";
        volume.total = 1000;
        volume.available = 10;
    }
    // Past every ceiling, yet within what a reading's text may be: one
    // longer is not read at all.
    hostile.processes.emplace();
    for (int pid = 1; pid <= 2000; ++pid) {
        ProcessUsage process;
        process.pid = pid;
        process.name = "p";
        process.cpu = 0.01;
        process.memory = 4096;
        hostile.processes->processes.push_back(process);
    }
    hostile.processes->count = 50000;
    // Dated 31,700 years ahead: not kept, and not heard.
    rig.say(RemoteMessage::reading(test::sampleReading(Date{1e12})));
    const Date marker = rig.clock->now().adding(1);
    rig.say(RemoteMessage::reading(test::sampleReading(marker)));
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->lastHeard() == std::optional<Date>(marker); }));
    EXPECT_EQ(rig.link->name(), "Studio");
    EXPECT_EQ(rig.link->record().name, "Studio");
    EXPECT_EQ(rig.renames, renames);

    hostile.date = marker.adding(1);
    rig.say(RemoteMessage::reading(hostile));
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->lastHeard() == std::optional<Date>(hostile.date); }));
    ASSERT_TRUE(rig.link->monitor().reading().has_value());
    const SystemReading& kept = *rig.link->monitor().reading();
    EXPECT_FALSE(kept.cpu.has_value());
    ASSERT_TRUE(kept.power.has_value());
    EXPECT_FALSE(kept.power->cpu.has_value());
    EXPECT_EQ(kept.power->gpu, std::optional<double>(2));
    EXPECT_EQ(kept.sensors->sensors.size(), 399u);
    EXPECT_EQ(kept.volumes->size(), 64u);
    EXPECT_LE(kept.processes->processes.size(), 85u);
    EXPECT_EQ(kept.processes->count, 50000);
    EXPECT_EQ(rig.link->lastHeard(), std::optional<Date>(hostile.date));
    EXPECT_EQ(rig.link->status().kind, Status::Kind::connected);
}

TEST(WatchedLinkHostilePeer, AHelloOfAnotherVersionOverTheWireEndsTheLink) {
    PeerRig rig;
    ASSERT_TRUE(rig.connectedOK);
    rig.say(RemoteMessage::hello(helloOf("Studio", 7, "9.9")));
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->status().kind == Status::Kind::incompatible; }));
    EXPECT_FALSE(rig.link->hasClient());
    EXPECT_TRUE(rig.delays->waiting().empty());
}

} // namespace
} // namespace tavrick
