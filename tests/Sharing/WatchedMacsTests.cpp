// The list of watched machines: its stored form in "remote.watched", adding
// and removing with their keychain items, and the machines found nearby.

#include "SharingFakes.h"

#include "Models/Remote/PairingCodes.h"
#include "Models/Remote/WatchedMacs.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// Everything a list works on lives here and outlasts the lists made from it, so a test can destroy
// a list and still read what it saved. Members are built in the order written: settings needs
// folder, and delays needs clock. The list gets settings as a bare pointer, so the rig has to be
// declared before the list and go after it.
struct ListRig {
    test::TempDir folder;
    SettingsStore settings{folder.path() / "Tavrick.conf"};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, Date::fromUnix(1765000000));
    std::shared_ptr<test::ManualDelays> delays = std::make_shared<test::ManualDelays>(clock);
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();

    // The list comes back not yet started, so a test can put values in settings or the keychain
    // first and then call start().
    std::unique_ptr<WatchedMacs> list() {
        WatchedMacs::Environment environment;
        environment.settings = &settings;
        environment.keychain = keychain;
        environment.link.delays = delays;
        environment.link.clock = clock;
        // Nothing listens on the discard port: attempts fail and retry on
        // the hand-moved delays.
        environment.computerName = [] { return std::string("This One"); };
        return std::make_unique<WatchedMacs>(std::move(environment));
    }
    // Gives the raw text, or nothing when the key was never written. That keeps an untouched store
    // apart from an emptied list, which is stored as "[]".
    std::optional<std::string> stored() const { return settings.data(WatchedMacs::settingsKey); }
};

// This id has hex letters, so it can show a change of case; idB is digits only.
const std::string idA = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
const std::string idB = "11111111-2222-3333-4444-555555555555";

TEST(WatchedMacRecord, StoredFormKeepsOrderAndLeavesOutWhatIsAbsent) {
    // The first record has a service and no address, the second an address and no service, so each
    // leaves out a different key.
    const std::vector<WatchedMac> records = {
        {idA, "Studio", "Studio", std::nullopt},
        {idB, "10.0.0.5:4000", std::nullopt, "10.0.0.5:4000"},
    };
    const std::string text = WatchedMac::encodeList(records);
    // Keys come in the order id, name, service, address, and an absent value has no key at all
    // rather than a null.
    EXPECT_EQ(text, "[{\"id\":\"" + idA + "\",\"name\":\"Studio\",\"service\":\"Studio\"},{\"id\":\"" + idB +
                        "\",\"name\":\"10.0.0.5:4000\",\"address\":\"10.0.0.5:4000\"}]");
    EXPECT_EQ(WatchedMac::decodeList(text), std::optional(records));

    // Spaces and tabs around the typed text are dropped, and what is left serves as both name and
    // address.
    const WatchedMac typed = WatchedMac::typed(" \t10.0.0.5:4000\t ");
    EXPECT_EQ(typed.name, "10.0.0.5:4000");
    EXPECT_EQ(typed.address, std::optional<std::string>("10.0.0.5:4000"));
    EXPECT_FALSE(typed.service.has_value());
    // A freshly made id is already in canonical form, so storing and reading it back cannot change
    // it.
    EXPECT_EQ(WatchedMac::canonicalID(typed.id), std::optional(typed.id));
    const WatchedMac found = WatchedMac::found("Studio");
    EXPECT_EQ(found.name, "Studio");
    EXPECT_EQ(found.service, std::optional<std::string>("Studio"));
    EXPECT_NE(found.id, typed.id);
    // Lower-case ids read, and are kept in upper case.
    auto lower = WatchedMac::decodeList("[{\"id\":\"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9\",\"name\":\"x\"}]");
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->at(0).id, idA);
}

TEST(WatchedMacList, AStoredValueThatDoesNotReadGivesAnEmptyListAndIsKeptUntilTheListChanges) {
    // In turn: no JSON, an object where an array is expected, an id of the wrong form, an id with
    // extra characters at its end, no id, no name, a good record followed by a number, and deep
    // nesting that is never closed.
    const std::string cases[] = {
        "not JSON",
        "{\"id\":\"" + idA + "\",\"name\":\"Studio\"}",
        "[{\"id\":\"Studio\",\"name\":\"Studio\"}]",
        "[{\"id\":\"" + idA + "-00\",\"name\":\"Studio\"}]",
        "[{\"name\":\"Studio\",\"address\":\"10.0.0.5\"}]",
        "[{\"id\":\"" + idA + "\"}]",
        "[{\"id\":\"" + idA + "\",\"name\":\"Studio\"},7]",
        std::string(100, '['),
    };
    for (const auto& value : cases) {
        SCOPED_TRACE(value);
        ListRig rig;
        rig.settings.setData(WatchedMacs::settingsKey, value);
        auto list = rig.list();
        list->start();
        EXPECT_TRUE(list->watched().empty());
        // Loading must not write back: if start() saved its empty list, the user's old value would
        // be lost without any action of theirs.
        EXPECT_EQ(rig.stored(), std::optional(value));
        // Replaced only by a change the user makes.
        list->add(WatchedMac::typed("10.0.0.9"), "ABCD-EFGH-JKMN");
        ASSERT_TRUE(rig.stored().has_value());
        EXPECT_NE(*rig.stored(), value);
        // Only the added machine is there. Even the case with one good record before the 7 ends at
        // a size of 1, not 2, so nothing is salvaged from a value that fails in part.
        EXPECT_EQ(WatchedMac::decodeList(*rig.stored())->size(), 1u);
    }
}

TEST(WatchedMacList, StartLoadsInOrderOnceAndARecordWithoutAddressIsMissingItsCode) {
    ListRig rig;
    rig.settings.setData(WatchedMacs::settingsKey,
                         "[{\"id\":\"" + idA + "\",\"name\":\"Studio\"},{\"id\":\"" + idB +
                             "\",\"name\":\"Attic\",\"address\":\"127.0.0.1:9\"}]");
    // Only idA gets a code, but it has no address; idB has an address but no code. Each record
    // lacks a different half, and both end in the same status.
    rig.keychain->items[{PairingCodes::service, idA}] = {test::sharedCode, PairingCodes::label};
    auto list = rig.list();
    list->start();
    ASSERT_EQ(list->watched().size(), 2u);
    EXPECT_EQ(list->watched()[0]->id(), idA);
    EXPECT_EQ(list->watched()[1]->id(), idB);
    const WatchedMacLink::Status missing =
        WatchedMacLink::Status::offline("Its pairing code is missing: remove it and add it again.");
    // No address or service.
    EXPECT_EQ(list->watched()[0]->status(), missing);
    // No code.
    EXPECT_EQ(list->watched()[1]->status(), missing);
    // A second start must not load the records again, which would make four links out of two.
    list->start();
    EXPECT_EQ(list->watched().size(), 2u);
    // The lookup hands out the very link held in watched(), and a null pointer for an id that is
    // not in the list.
    EXPECT_EQ(list->mac(idB), list->watched()[1].get());
    EXPECT_EQ(list->mac("00000000-0000-0000-0000-000000000000"), nullptr);
}

TEST(WatchedMacList, AddingStoresTheCodeUnderTheIdAndRemovingDeletesIt) {
    ListRig rig;
    auto list = rig.list();
    list->start();
    // A code that does not read stops the add before anything is written: no keychain item, and
    // not even an empty list in the settings.
    EXPECT_FALSE(list->add(WatchedMac::found("Studio"), "not a code"));
    EXPECT_TRUE(rig.keychain->items.empty());
    EXPECT_FALSE(rig.stored().has_value());

    // Two machines of one name are two machines.
    std::vector<Keychain::Status> answers;
    const auto answered = [&answers](Keychain::Status status) { answers.push_back(status); };
    // The code is typed in lower case with spaces, and is kept as "ABCD-EFGH-JKMN". The next add
    // has the same name and address, so only the id tells the two apart, in the list and in the
    // keychain.
    ASSERT_TRUE(list->add(WatchedMac{idA, "Studio", std::nullopt, "127.0.0.1:9"}, "abcd efgh jkmn", answered));
    ASSERT_TRUE(list->add(WatchedMac{idB, "Studio", std::nullopt, "127.0.0.1:9"}, "0000-1111-2222", answered));
    EXPECT_EQ(answers, (std::vector<Keychain::Status>{Keychain::success, Keychain::success}));
    WatchedMacLink* first = list->mac(idA);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(list->mac(idB), nullptr);
    EXPECT_EQ(rig.keychain->items.at({PairingCodes::service, idA}).value, "ABCD-EFGH-JKMN");
    EXPECT_EQ(rig.keychain->items.at({PairingCodes::service, idA}).label, "Tavrick pairing code");
    EXPECT_EQ(rig.keychain->items.at({PairingCodes::service, idB}).value, "0000-1111-2222");
    EXPECT_EQ(WatchedMac::decodeList(*rig.stored())->size(), 2u);
    // Adding starts the link at once; no separate call is needed to connect.
    EXPECT_EQ(first->status().kind, WatchedMacLink::Status::Kind::connecting);

    // A new code for a refused machine replaces the stored one.
    EXPECT_TRUE(list->setCode(idA, "QQQQ-RRRR-SSSS"));
    EXPECT_EQ(rig.keychain->items.at({PairingCodes::service, idA}).value, "QQQQ-RRRR-SSSS");
    EXPECT_FALSE(list->setCode(idA, "nope"));

    // The link goes with its record, so the pointer in first must not be used after this.
    list->remove(idA);
    EXPECT_EQ(list->watched().size(), 1u);
    EXPECT_EQ(list->watched()[0]->id(), idB);
    EXPECT_FALSE(rig.keychain->items.contains({PairingCodes::service, idA}));
    EXPECT_TRUE(rig.keychain->items.contains({PairingCodes::service, idB}));
    EXPECT_EQ(WatchedMac::decodeList(*rig.stored()), std::optional(std::vector<WatchedMac>{
                                                          {idB, "Studio", std::nullopt, "127.0.0.1:9"}}));
    // A machine without a code is removed quietly.
    rig.keychain->items.clear();
    // The keychain has no item for this id any more, yet the record still goes. The emptied list
    // is written as "[]" and the key itself stays.
    list->remove(idB);
    EXPECT_TRUE(list->watched().empty());
    EXPECT_EQ(rig.stored(), std::optional<std::string>("[]"));
}

TEST(WatchedMacList, ANameSaidInAHelloIsSaved) {
    ListRig rig;
    auto list = rig.list();
    list->start();
    ASSERT_TRUE(list->add(WatchedMac::typed("127.0.0.1:9"), test::sharedCode));
    ASSERT_EQ(list->watched().size(), 1u);
    WatchedMacLink* link = list->watched().front().get();
    RemoteHello hello;
    hello.name = "Studio";
    hello.wire = 1;
    // The message is handed straight to the link, so no connection is needed to test what a hello
    // changes.
    link->handleMessage(RemoteMessage::hello(hello));
    EXPECT_EQ(WatchedMac::decodeList(*rig.stored())->at(0).name, "Studio");
    // Another name within the minute is saved when the minute ends, or
    // when the list goes before that.
    hello.name = "Studio 2";
    // The first name was written at once; this one falls within the same minute, so the stored
    // text still says "Studio" until the delays move on by 60 seconds.
    link->handleMessage(RemoteMessage::hello(hello));
    EXPECT_EQ(WatchedMac::decodeList(*rig.stored())->at(0).name, "Studio");
    rig.delays->advance(60);
    EXPECT_EQ(WatchedMac::decodeList(*rig.stored())->at(0).name, "Studio 2");
    hello.name = "Studio 3";
    link->handleMessage(RemoteMessage::hello(hello));
    // Destroying the list writes the name still waiting. The delays are not advanced here, so the
    // save can only come from the list's end.
    list.reset();
    EXPECT_EQ(WatchedMac::decodeList(*rig.stored())->at(0).name, "Studio 3");
}

TEST(WatchedMacList, MachinesFoundNearbyLeaveOutThisOne) {
    ListRig rig;
    auto list = rig.list();
    int changes = 0;
    // Counts the signals, to tell a real change from a repeat.
    QObject::connect(list.get(), &WatchedMacs::foundChanged, [&] { ++changes; });
    list->browserChanged({"Attic", "Studio", "This One"});
    EXPECT_EQ(list->found(), (std::vector<std::string>{"Attic", "Studio"}));
    // Only this machine's own name differs from the previous call. Once it is left out both lists
    // are equal, so no second signal is sent and changes stays at 1.
    list->browserChanged({"Attic", "Studio"});
    EXPECT_EQ(changes, 1);
    // A stop without a start leaves the count at 0 instead of taking it below.
    list->stopBrowsing();
    EXPECT_EQ(list->browsers(), 0);
}

} // namespace
} // namespace tavrick
