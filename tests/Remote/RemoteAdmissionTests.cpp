#include "Remote/RemoteAdmission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tavrick {
namespace {

using Refusal = RemoteAdmission::Refusal;

// A room of eight, and a clock that stands still: nothing is overdue and no
// allowance refills while the arrivals below come.
RemoteAdmission smallAdmissionRoom() {
    RemoteServer::Limits limits;
    limits.waitingRoom = 8;
    limits.handshakesPerAddress = 1 << 20;
    return RemoteAdmission(limits, 7);
}

const auto helloNeverCame = [](std::int64_t) { return false; };

TEST(RemoteAdmission, AnAddressHoldingItsShareOfAFullRoomIsMostlyTurnedAwayWhileOthersGetIn) {
    RemoteAdmission admission = smallAdmissionRoom();
    std::int64_t next = 0;
    const std::string churner = "10.0.0.1";
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(admission.arrive(++next, churner, churner, false, 0, 0, helloNeverCame).refusal, Refusal::none);

    // The churner holds the whole room: most of its newcomers are closed at
    // once, keeping nothing and letting nobody go; the rest take the place
    // of its own oldest (the way in for a watcher behind its address).
    int refused = 0;
    for (int i = 0; i < 40; ++i) {
        const auto arrival = admission.arrive(++next, churner, churner, false, 0, 0, helloNeverCame);
        if (arrival.refusal == Refusal::roomShare) {
            ++refused;
            EXPECT_TRUE(arrival.letGo.empty());
            EXPECT_FALSE(admission.stage(next));
        } else {
            ASSERT_EQ(arrival.refusal, Refusal::none);
            ASSERT_EQ(arrival.letGo.size(), 1u);
            EXPECT_FALSE(admission.stage(arrival.letGo.front()));
        }
    }
    EXPECT_GE(refused, 20);
    EXPECT_LT(refused, 40);
    // One that spoke with its connection (a watcher's hello, waiting in the
    // kernel's queue behind the churn) is never turned away for the share.
    for (int i = 0; i < 10; ++i) {
        const auto arrival = admission.arrive(++next, churner, churner, true, 0, 0, helloNeverCame);
        EXPECT_EQ(arrival.refusal, Refusal::none);
        EXPECT_EQ(arrival.letGo.size(), 1u);
    }

    // Other addresses get in each time, taking the churner's places, until
    // each holds its share of the room.
    for (const std::string other : {"10.0.0.2", "10.0.0.3", "10.0.0.2", "10.0.0.3"}) {
        const auto arrival = admission.arrive(++next, other, other, false, 0, 0, helloNeverCame);
        EXPECT_EQ(arrival.refusal, Refusal::none) << other;
        ASSERT_EQ(arrival.letGo.size(), 1u);
        EXPECT_TRUE(admission.stage(next));
    }
    // Now the churner holds four of eight, over its share of a room of three
    // addresses: still turned away, while a fourth address gets in.
    int churnerIn = 0;
    for (int i = 0; i < 40; ++i)
        churnerIn += admission.arrive(++next, churner, churner, false, 0, 0, helloNeverCame).refusal == Refusal::none ? 1 : 0;
    EXPECT_LT(churnerIn, 20);
    EXPECT_EQ(admission.arrive(++next, "10.0.0.4", "10.0.0.4", false, 0, 0, helloNeverCame).refusal, Refusal::none);
}

TEST(RemoteAdmission, AProvenAddressAtItsShareStillTakesThePlaceOfItsOwnOldest) {
    RemoteAdmission admission = smallAdmissionRoom();
    std::int64_t next = 0;
    const std::string watcher = "10.0.0.9";
    // The address proves the code once.
    ASSERT_EQ(admission.arrive(++next, watcher, watcher, false, 0, 0, helloNeverCame).refusal, Refusal::none);
    admission.heard(next);
    const auto started = admission.admitWaiting(0, 0, [](std::int64_t) { return true; });
    ASSERT_EQ(started.starts.size(), 1u);
    ASSERT_TRUE(admission.ready(next, 0, 0).admitted);
    ASSERT_TRUE(admission.proven(watcher, 0));

    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(admission.arrive(++next, watcher, watcher, false, 0, 0, helloNeverCame).refusal, Refusal::none);
    for (int i = 0; i < 20; ++i) {
        const auto arrival = admission.arrive(++next, watcher, watcher, false, 0, 0, helloNeverCame);
        EXPECT_EQ(arrival.refusal, Refusal::none);
        EXPECT_EQ(arrival.letGo.size(), 1u);
    }
}

TEST(RemoteAdmission, SilentConnectionsAreOverdueInTheOrderTheyCame) {
    RemoteServer::Limits limits;
    limits.waitingRoom = 64;
    limits.handshakesPerAddress = 1 << 20;
    RemoteAdmission admission(limits, 7);
    for (int i = 1; i <= 10; ++i) {
        const std::string address = "10.0.0." + std::to_string(i % 3 + 1);
        ASSERT_EQ(admission.arrive(i, address, address, false, 0.1 * i, 0, helloNeverCame).refusal, Refusal::none);
    }
    // One of them sent its hello: it has the longer time of a waiting one.
    admission.heard(2);
    const double hello = std::min(limits.helloSeconds, limits.handshakeSeconds);
    EXPECT_DOUBLE_EQ(*admission.nextDue(), 0.1 + hello);
    EXPECT_EQ(admission.overdue(0.45 + hello), (std::vector<std::int64_t>{1, 3, 4}));
    admission.gone(1);
    EXPECT_DOUBLE_EQ(*admission.nextDue(), 0.3 + hello);
}

} // namespace
} // namespace tavrick

namespace tavrick {
namespace {

using Lane = RemoteAdmission::Lane;
const auto everyoneAlive = [](std::int64_t) { return true; };

// An admission with a stopped rate clock and every limit but the lanes'
// out of the way, with helpers to bring hellos in and start them.
struct Lanes {
    RemoteAdmission admission;
    std::int64_t next = 0;

    explicit Lanes(RemoteServer::Limits limits = lanesOnly(), std::uint64_t seed = 11) : admission(limits, seed) {}
    static RemoteServer::Limits lanesOnly() {
        RemoteServer::Limits limits;
        limits.handshakesPerAddress = 1 << 20;
        limits.allHandshakes = 1 << 20;
        limits.provenFailures = 1 << 20;
        return limits;
    }
    // A whole hello from `address` (its own key), waiting.
    std::int64_t hello(const std::string& address, double now) {
        const std::int64_t id = ++next;
        EXPECT_EQ(admission.arrive(id, address, address, true, now, 0, helloNeverCame).refusal, Refusal::none);
        admission.heard(id);
        return id;
    }
    std::vector<RemoteAdmission::Start> admit(double now) {
        return admission.admitWaiting(now, 0, everyoneAlive).starts;
    }
    // The address proves the code once.
    void prove(const std::string& address, double now) {
        const std::int64_t id = hello(address, now);
        const auto starts = admit(now);
        ASSERT_EQ(starts.size(), 1u);
        ASSERT_TRUE(admission.ready(id, now, 0).admitted);
        admission.gone(id);
    }
};

// Whole hellos that stall, from a proven watcher's own address (a NAT,
// another user of its machine): each holds a place of the address's lane
// for its grace at most; then the address's next hello takes the place of
// the oldest. (The open lane is shut once the address has proven the code, to see
// the proven one alone.)
TEST(RemoteAdmission, AProvenAddressTakesThePlaceOfItsOwnStalledHandshakeOnceItsGraceIsOver) {
    RemoteServer::Limits limits = Lanes::lanesOnly();
    // One handshake of the open lane, for the proof, and no more.
    limits.openHandshakes = 1;
    limits.openRefillSeconds = 1e9;
    Lanes shut(limits);
    const std::string address = "192.168.1.20";
    shut.prove(address, 0);
    std::vector<std::int64_t> stalls;
    for (int i = 0; i < limits.handshakingPerAddress; ++i) stalls.push_back(shut.hello(address, 1));
    auto starts = shut.admit(1);
    ASSERT_EQ(starts.size(), std::size_t(limits.handshakingPerAddress));
    for (const auto& start : starts) EXPECT_EQ(start.lane, Lane::proven);

    // Within their grace, the next hello of the address waits.
    const std::int64_t watcher = shut.hello(address, 1.5);
    EXPECT_TRUE(shut.admit(1.5).empty());
    // Past it, it takes the place of the oldest stall.
    starts = shut.admit(1 + limits.handshakeGraceSeconds + 0.1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts.front().id, watcher);
    EXPECT_EQ(starts.front().lane, Lane::proven);
    ASSERT_EQ(starts.front().letGo.size(), 1u);
    EXPECT_TRUE(std::find(stalls.begin(), stalls.end(), starts.front().letGo.front()) != stalls.end());
}

// Handshakes under way count against what their address may finish, so a
// burst of hellos from a stranger's address starts no more than it may
// finish; at a proven address only the proven lane's do: the open lane's
// there are most likely strangers' behind the same address (stalling, at
// any rate), and the watcher's hello is not held back for them.
TEST(RemoteAdmission, AtAProvenAddressStrangersHandshakesDoNotHoldTheWatcherBack) {
    RemoteServer::Limits limits;
    constexpr int hellos = 12;
    ASSERT_LT(limits.handshakesPerAddress, hellos);
    for (const bool proven : {false, true}) {
        SCOPED_TRACE(proven ? "proven" : "stranger");
        Lanes lanes(limits);
        const std::string address = "192.168.1.30";
        if (proven) lanes.prove(address, 0);
        for (int i = 0; i < hellos; ++i) lanes.hello(address, 0.1);
        const auto starts = lanes.admit(0.1);
        EXPECT_EQ(starts.size(), proven ? std::size_t(hellos) : std::size_t(limits.handshakesPerAddress));
    }
}

// Two handshakes per address is a share, not a wall: an address alone has
// the open lane's whole rate (a first-time watcher behind an attacker's
// address among its hellos), while a hello of any other address still
// goes before the ones past their share.
TEST(RemoteAdmission, AnAddressAloneHasTheWholeOpenLaneAndAnotherStillGoesFirst) {
    Lanes lanes;
    const RemoteServer::Limits limits;
    const std::string crowded = "10.3.0.1", other = "10.3.0.2";
    for (int i = 0; i < 3 * limits.handshakingPerAddress; ++i) lanes.hello(crowded, 0);
    auto starts = lanes.admit(0);
    EXPECT_EQ(starts.size(), std::size_t(3 * limits.handshakingPerAddress));
    for (const auto& start : starts) EXPECT_EQ(start.lane, Lane::open);

    for (int i = 0; i < 3; ++i) lanes.hello(crowded, 0.1);
    const std::int64_t newcomer = lanes.hello(other, 0.1);
    starts = lanes.admit(0.1);
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(starts.front().id, newcomer);
}

// What an address alone may take past its share stays bounded by what
// belongs to others: a free place only, never another address's
// handshake, however long it has been under way; never more watchers than
// one address may hold; and a proven address's hello goes to a free place
// of the open lane before it cuts its own slow handshake short.
TEST(RemoteAdmission, PastItsShareAnAddressTakesOnlyWhatIsFree) {
    const RemoteServer::Limits limits;
    {
        SCOPED_TRACE("another address's handshake");
        Lanes lanes;
        const std::int64_t watcher = lanes.hello("10.5.0.1", 0);
        ASSERT_EQ(lanes.admit(0).size(), 1u);
        for (int i = 0; i < limits.handshaking + 5; ++i) lanes.hello("10.5.0.2", 0.1);
        lanes.admit(0.1);
        for (int i = 0; i < 5; ++i) lanes.hello("10.5.0.2", 3);
        for (const auto& start : lanes.admit(3))
            for (std::int64_t gone : start.letGo) EXPECT_NE(gone, watcher);
        EXPECT_EQ(lanes.admission.stage(watcher), RemoteAdmission::Stage::handshaking);
    }
    {
        SCOPED_TRACE("watchers of one address");
        Lanes lanes;
        std::vector<std::int64_t> hellos;
        for (int i = 0; i < 2 * limits.connectionsPerAddress; ++i) hellos.push_back(lanes.hello("10.5.0.3", 0));
        ASSERT_EQ(lanes.admit(0).size(), hellos.size());
        int watchers = 0;
        for (std::int64_t id : hellos) watchers += lanes.admission.ready(id, 0.01, 0).admitted ? 1 : 0;
        EXPECT_EQ(watchers, limits.connectionsPerAddress);
    }
    {
        SCOPED_TRACE("a proven address's slow handshakes");
        Lanes lanes;
        const std::string address = "10.5.0.4";
        lanes.prove(address, 0);
        std::vector<std::int64_t> slow;
        for (int i = 0; i < limits.handshakingPerAddress; ++i) slow.push_back(lanes.hello(address, 1));
        for (const auto& start : lanes.admit(1)) EXPECT_EQ(start.lane, Lane::proven);
        const std::int64_t next = lanes.hello(address, 1 + limits.handshakeGraceSeconds + 0.1);
        const auto starts = lanes.admit(1 + limits.handshakeGraceSeconds + 0.1);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts.front().id, next);
        EXPECT_EQ(starts.front().lane, Lane::open);
        EXPECT_TRUE(starts.front().letGo.empty());
        for (std::int64_t id : slow) EXPECT_EQ(lanes.admission.stage(id), RemoteAdmission::Stage::handshaking);
    }
}

// A hello held back only because the address's handshakes under way might
// all finish is looked at again when the first of them is past its grace.
TEST(RemoteAdmission, AHelloHeldBackByYoungHandshakesIsWokenWhenTheyComeOfAge) {
    RemoteServer::Limits limits = Lanes::lanesOnly();
    limits.handshakesPerAddress = 2;
    Lanes lanes(limits);
    const std::string address = "10.6.0.1";
    for (int i = 0; i < 2; ++i) lanes.hello(address, 0);
    ASSERT_EQ(lanes.admit(0).size(), 2u);
    lanes.hello(address, 0.1);
    const auto admitted = lanes.admission.admitWaiting(0.1, 0, everyoneAlive);
    EXPECT_TRUE(admitted.starts.empty());
    ASSERT_TRUE(admitted.wakeIn);
    EXPECT_NEAR(*admitted.wakeIn, limits.handshakeGraceSeconds - 0.1, 1e-9);
}

// The open lane draws an address at random, then one of its hellos: an
// address with one hello is as likely to go next as one with fifty.
TEST(RemoteAdmission, TheOpenLaneGivesEachAddressAnEqualChance) {
    int watcherFirst = 0;
    constexpr int rounds = 400;
    for (int round = 0; round < rounds; ++round) {
        RemoteServer::Limits limits = Lanes::lanesOnly();
        limits.openHandshakes = 1;
        limits.openRefillSeconds = 1e9;
        Lanes lanes(limits, std::uint64_t(round));
        for (int i = 0; i < 50; ++i) lanes.hello("10.1.0." + std::to_string(1 + i % 5), 0);
        const std::int64_t watcher = lanes.hello("10.2.0.1", 0);
        const auto starts = lanes.admit(0);
        ASSERT_EQ(starts.size(), 1u);
        if (starts.front().id == watcher) ++watcherFirst;
    }
    // One address in six: about 67 of 400.
    EXPECT_GT(watcherFirst, 40);
    EXPECT_LT(watcherFirst, 100);
}

} // namespace
} // namespace tavrick
