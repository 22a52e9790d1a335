// The keychain against a real Secret Service: gnome-keyring-daemon on a
// private session bus that this test program starts (PrivateKeyring.h).

#include "PrivateKeyring.h"
#include "SharingFakes.h"

#include "Models/Remote/KeyringWatch.h"
#include "Models/Remote/PairingCodes.h"
#include "Models/Remote/SecretServiceKeychain.h"
#include "Models/Remote/WatchedMac.h"
#include "Models/Remote/WatchedMacLink.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using test::PrivateSession;

const std::string service = PairingCodes::service;

// Run first in a program: once a keyring daemon runs on the bus it stays.
TEST(SecretServiceKeychain, WithoutASecretServiceEveryCallIsAnErrorNeverNotFound) {
    PrivateSession& session = PrivateSession::shared();
    if (!session.hasBus()) GTEST_SKIP() << session.why();
    if (session.hasKeyring()) GTEST_SKIP() << "a keyring daemon already runs on this program's bus";
    SecretServiceKeychain keychain(std::chrono::seconds(60));
    const Keychain::ReadResult read = keychain.read(service, "this Mac");
    EXPECT_FALSE(read.value.has_value());
    EXPECT_EQ(read.status, Keychain::notAvailable);
    EXPECT_FALSE(keychain.save("ABCD-EFGH-JKMN", service, "this Mac", PairingCodes::label));
    EXPECT_EQ(keychain.lastSaveStatus(), Keychain::notAvailable);
    keychain.remove(service, "this Mac");
}

TEST(SecretServiceKeychain, SavesReadsAndUpdatesKeepingTheLabel) {
    REQUIRE_KEYRING();
    PrivateSession& session = PrivateSession::shared();
    SecretServiceKeychain keychain(std::chrono::seconds(60));
    const std::string account = WatchedMac::newID();
    EXPECT_EQ(keychain.read(service, account).status, Keychain::itemNotFound);
    EXPECT_EQ(PairingCodes::readPairingCode(keychain, account).status, Keychain::itemNotFound);

    ASSERT_TRUE(PairingCodes::savePairingCode(keychain, "ABCD-EFGH-JKMN", account));
    const Keychain::ReadResult read = keychain.read(service, account);
    EXPECT_EQ(read.status, Keychain::success);
    EXPECT_EQ(read.value, std::optional<std::string>("ABCD-EFGH-JKMN"));
    ASSERT_EQ(session.items(service, account).size(), 1);
    EXPECT_EQ(session.label(session.items(service, account)[0]), "Tavrick pairing code");

    // An update replaces the value, keeps the label, adds no second item.
    ASSERT_TRUE(keychain.save("0000-1111-2222", service, account, "Another label"));
    EXPECT_EQ(PairingCodes::pairingCode(keychain, account), std::optional<std::string>("0000-1111-2222"));
    ASSERT_EQ(session.items(service, account).size(), 1);
    EXPECT_EQ(session.label(session.items(service, account)[0]), "Tavrick pairing code");

    // Another account is another item.
    const std::string other = WatchedMac::newID();
    ASSERT_TRUE(PairingCodes::savePairingCode(keychain, "QQQQ-RRRR-SSSS", other));
    EXPECT_EQ(PairingCodes::pairingCode(keychain, account), std::optional<std::string>("0000-1111-2222"));
    EXPECT_EQ(PairingCodes::pairingCode(keychain, other), std::optional<std::string>("QQQQ-RRRR-SSSS"));
}

TEST(SecretServiceKeychain, DeletingRemovesTheItemAndIsQuietWhenThereIsNone) {
    REQUIRE_KEYRING();
    SecretServiceKeychain keychain(std::chrono::seconds(60));
    const std::string account = WatchedMac::newID();
    ASSERT_TRUE(PairingCodes::savePairingCode(keychain, "ABCD-EFGH-JKMN", account));
    PairingCodes::deletePairingCode(keychain, account);
    EXPECT_EQ(keychain.read(service, account).status, Keychain::itemNotFound);
    EXPECT_TRUE(PrivateSession::shared().items(service, account).isEmpty());
    PairingCodes::deletePairingCode(keychain, account);
    EXPECT_EQ(keychain.read(service, account).status, Keychain::itemNotFound);
}

TEST(SecretServiceKeychain, AnItemThatIsNotTextIsNoCodeAndNeverReplacedByANewOne) {
    REQUIRE_KEYRING();
    auto keychain = std::make_shared<SecretServiceKeychain>(std::chrono::seconds(60));
    for (const std::string& value : {std::string("\xff\xfe\x80", 3), std::string()}) {
        SCOPED_TRACE(value.size());
        const std::string account = WatchedMac::newID();
        ASSERT_TRUE(keychain->save(value, service, account, PairingCodes::label));
        const Keychain::ReadResult read = keychain->read(service, account);
        EXPECT_EQ(read.status, Keychain::success);
        EXPECT_EQ(read.value, std::optional(value));
        const PairingCodes::ReadResult code = PairingCodes::readPairingCode(*keychain, account);
        EXPECT_FALSE(code.code.has_value());
        EXPECT_EQ(code.status, Keychain::success);
    }

    // This machine's own code in that form: sharing says so and makes none.
    ASSERT_TRUE(keychain->save(std::string("\xff\xfe", 2), service, PairingCodes::thisMachineAccount,
                               PairingCodes::label));
    test::LiveMachine machine;
    RemoteSharingService::Environment environment;
    environment.settings = machine.settings.get();
    environment.keychain = keychain;
    RemoteSharingService sharing(environment);
    sharing.setSharing(true);
    // The keychain answers on its own thread.
    ASSERT_TRUE(test::waitUntil([&] { return !sharing.readsCode(); }));
    EXPECT_EQ(sharing.problem(), std::optional<std::string>("The keyring didn't give Tavrick this computer's pairing code."));
    EXPECT_FALSE(sharing.hasServer());
    EXPECT_EQ(keychain->read(service, PairingCodes::thisMachineAccount).value, std::optional(std::string("\xff\xfe", 2)));
}

// A watched machine's link over the real keychain, to a stand-in sharer
// that holds the same code, with delays moved by hand.
struct KeyringLinkRig {
    KeyringLinkRig() : peer(std::string(test::sharedCode)) {
        // Tests before may have left the keyring locked.
        EXPECT_TRUE(PrivateSession::shared().unlockDefault());
        const std::string id = WatchedMac::newID();
        EXPECT_TRUE(PairingCodes::savePairingCode(*keychain, test::sharedCode, id));
        WatchedMacLink::Environment environment;
        environment.keychain = keychain;
        environment.keyring = std::make_shared<KeyringWatch>(PrivateSession::shared().connection());
        environment.delays = delays;
        environment.clock = clock;
        environment.makeClient = test::patientClient;
        link = std::make_unique<WatchedMacLink>(
            WatchedMac{id, "Studio", std::nullopt, "127.0.0.1:" + std::to_string(peer.serverPort())},
            std::move(environment));
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, Date::fromUnix(1765000000));
    std::shared_ptr<test::ManualDelays> delays = std::make_shared<test::ManualDelays>(clock);
    std::shared_ptr<SecretServiceKeychain> keychain = std::make_shared<SecretServiceKeychain>(std::chrono::seconds(60));
    test::RawServer peer;
    std::unique_ptr<WatchedMacLink> link;
};

const std::string keyringClosed = "The keyring is locked or isn't answering: Tavrick tries again once it's unlocked.";

TEST(WatchedLinkKeyring, ALockedKeyringIsWaitedForAndUnlockingItConnectsWithoutARestart) {
    REQUIRE_KEYRING();
    PrivateSession& session = PrivateSession::shared();
    KeyringLinkRig rig;
    ASSERT_TRUE(session.lockDefault());
    rig.link->connectLink();
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->status().kind == WatchedMacLink::Status::Kind::offline; }));
    EXPECT_EQ(rig.link->status(), WatchedMacLink::Status::offline(keyringClosed));
    EXPECT_TRUE(rig.link->waitsForKeyring());

    // The keyring opens: the Secret Service says so, and the link connects
    // long before its back-off would have tried.
    ASSERT_TRUE(session.unlockDefault());
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->status().kind == WatchedMacLink::Status::Kind::connected; }));
    EXPECT_FALSE(rig.link->waitsForKeyring());
}

TEST(WatchedLinkKeyring, AKeyringThatNeverAnswersLeavesTheMainThreadFree) {
    REQUIRE_KEYRING();
    PrivateSession& session = PrivateSession::shared();
    KeyringLinkRig rig;
    session.pauseKeyring(true);
    rig.link->connectLink();
    EXPECT_EQ(rig.link->status().kind, WatchedMacLink::Status::Kind::connecting);

    // The main loop goes on turning while the read waits on the keyring.
    int ran = 0;
    for (int i = 0; i < 200; ++i) QTimer::singleShot(0, [&] { ++ran; });
    for (int round = 0; round < 400 && ran < 200; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(ran, 200);
    EXPECT_EQ(rig.link->status().kind, WatchedMacLink::Status::Kind::connecting);

    // Ten seconds on: not answering, and tried again on the back-off.
    rig.delays->advance(WatchedMacLink::keyringTimeout);
    EXPECT_EQ(rig.link->status(), WatchedMacLink::Status::offline(keyringClosed));
    EXPECT_EQ(rig.delays->waiting(), std::vector<double>{5});

    // The keyring wakes up: the retry reads the code and connects.
    session.pauseKeyring(false);
    rig.delays->advance(5);
    ASSERT_TRUE(test::waitUntil([&] { return rig.link->status().kind == WatchedMacLink::Status::Kind::connected; }));
}

// Leaves the keyring locked; tests after it unlock it first.
TEST(SecretServiceKeychain, ALockedKeyringIsAnErrorNeverNotFound) {
    REQUIRE_KEYRING();
    PrivateSession& session = PrivateSession::shared();
    auto keychain = std::make_shared<SecretServiceKeychain>(std::chrono::seconds(60));
    const std::string stored = WatchedMac::newID();
    ASSERT_TRUE(PairingCodes::savePairingCode(*keychain, "ABCD-EFGH-JKMN", stored));
    ASSERT_TRUE(session.lockDefault());

    const Keychain::ReadResult existing = keychain->read(service, stored);
    EXPECT_FALSE(existing.value.has_value());
    EXPECT_EQ(existing.status, Keychain::locked);
    const std::string missing = WatchedMac::newID();
    EXPECT_EQ(keychain->read(service, missing).status, Keychain::locked);
    EXPECT_EQ(PairingCodes::readPairingCode(*keychain, PairingCodes::thisMachineAccount).status, Keychain::locked);

    // Neither an update nor an add gets through, and nothing is kept elsewhere.
    EXPECT_FALSE(PairingCodes::savePairingCode(*keychain, "0000-1111-2222", stored));
    EXPECT_FALSE(PairingCodes::savePairingCode(*keychain, "0000-1111-2222", missing));
    EXPECT_EQ(keychain->lastSaveStatus(), Keychain::locked);
    EXPECT_TRUE(session.items(service, missing).isEmpty());

    // Sharing shows the keychain's refusal and makes no new code.
    test::LiveMachine machine;
    RemoteSharingService::Environment environment;
    environment.settings = machine.settings.get();
    environment.keychain = keychain;
    RemoteSharingService sharing(environment);
    sharing.setSharing(true);
    // The keychain answers on its own thread.
    ASSERT_TRUE(test::waitUntil([&] { return !sharing.readsCode(); }));
    EXPECT_EQ(sharing.problem(), std::optional<std::string>("The keyring didn't give Tavrick this computer's pairing code."));
    EXPECT_FALSE(sharing.code().has_value());
    EXPECT_FALSE(sharing.hasServer());
}

} // namespace
} // namespace tavrick
