/*
 * Steps NetworkWatcher through probes, outages, network changes and public address checks without
 * touching a network. The fixture feeds it scripted answers and collects what it records or
 * announces. The clock and the timers are independent: moving the clock fires nothing, and firing
 * a timer does not move the clock, so a test that depends on both has to do both. Settings, the
 * current state and the first answers must be in place before start(), which probes at once. The
 * last test stands apart and checks, with a real worker thread, where NetworkProbe does its router
 * lookup.
 */
#include "Models/Network/NetworkWatcher.h"

#include "App/Settings/SettingsStore.h"
#include "NetworkModelFakes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <thread>

namespace tavrick {
namespace {

using Kind = HistoryEvent::Kind;
using test::ManualTimers;

// The arguments of one recordPings call, kept together so that a test can match a ping with its
// time.
struct Pings {
    Monitor::Ping router;
    Monitor::Ping internet;
    Date at;
};

// The two networks share a router address and differ in interface, display name and local address,
// so a switch between them is told by those.
NetworkState ethernet() { return {"eth0", "Ethernet", "192.168.1.20", "192.168.1.1", std::nullopt}; }
NetworkState wifi(std::string name) { return {"wlan0", "Wi-Fi", "192.168.1.30", "192.168.1.1", std::move(name)}; }

// In order: the router's address, its round trip, whether the internet target was pinged, and that
// target's round trip. An empty trip after a ping means no answer. The third value here is a
// placeholder, because the fake probe overwrites it.
NetworkProbe::Result answered() { return {"192.168.1.1", 0.002, true, 0.015}; }
NetworkProbe::Result routerOnly() { return {"192.168.1.1", 0.002, true, std::nullopt}; }
NetworkProbe::Result silent() { return {"192.168.1.1", std::nullopt, true, std::nullopt}; }
NetworkProbe::Result noRouter() { return {std::nullopt, std::nullopt, true, std::nullopt}; }

struct NetworkWatcherTest : ::testing::Test {
    test::TempDir dir;
    SettingsStore settings{dir.path() / "Tavrick.conf"};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ManualTimers timers;
    // Answers are taken from the front, and the last one stays and repeats, so a script may be
    // shorter than the number of probes. It must not be empty, since front() is read unchecked.
    // `addresses` works the same way.
    std::deque<NetworkProbe::Result> probes{answered()};
    NetworkState current = ethernet();
    int stateReads = 0;
    std::deque<std::optional<PublicAddress>> addresses{PublicAddress{"203.0.113.7", "NL"}};
    int addressAsks = 0;

    std::vector<Pings> pings;
    std::vector<HistoryEvent> events;
    std::vector<std::pair<Date, bool>> lostNotices;
    std::vector<double> backNotices;
    std::vector<NetworkState> changeNotices;
    std::vector<std::pair<std::string, std::optional<std::string>>> addressNotices;

    NetworkWatcher::Environment environment() {
        NetworkWatcher::Environment environment;
        environment.clock = clock;
        environment.settings = &settings;
        environment.makeTimer = timers.factory();
        // Leaves the tests' own settle() calls as the source of change notices, so the machine's
        // real network cannot disturb them.
        environment.watchChanges = false;
        environment.probe = [this](bool internet) -> QCoro::Task<NetworkProbe::Result> {
            NetworkProbe::Result result = probes.front();
            if (probes.size() > 1) probes.pop_front();
            // Fits the scripted answer to what the watcher asked for. With internet checks off,
            // answered() turns into a router trip of 0.002, no internet ping and no internet trip.
            result.internetPinged = internet;
            if (!internet) result.internetTrip.reset();
            co_return result;
        };
        environment.readState = [this] {
            ++stateReads;
            return current;
        };
        environment.currentPublicAddress = [this]() -> QCoro::Task<std::optional<PublicAddress>> {
            ++addressAsks;
            std::optional<PublicAddress> answer = addresses.front();
            if (addresses.size() > 1) addresses.pop_front();
            co_return answer;
        };
        environment.recordPings = [this](Monitor::Ping router, Monitor::Ping internet, Date at) {
            pings.push_back({router, internet, at});
        };
        environment.record = [this](const HistoryEvent& event) { events.push_back(event); };
        environment.notices.internetLost = [this](Date since, bool routerDown) { lostNotices.push_back({since, routerDown}); };
        environment.notices.internetBack = [this](double after) { backNotices.push_back(after); };
        environment.notices.networkChanged = [this](const NetworkState& state) { changeNotices.push_back(state); };
        environment.notices.publicAddressChanged = [this](const std::string& address,
                                                          const std::optional<std::string>& country) {
            addressNotices.push_back({address, country});
        };
        return environment;
    }

    // The next probe, 10 s (plus `extra`) after the last one ended.
    void nextProbe(double extra = 0) {
        // The clock moves first, so that the probe is stamped with the new time. Exactly one timer
        // may be armed for the period; two would mean that two probe loops are running. The
        // assertion ends this helper, not the test that called it.
        clock->advance(NetworkWatcher::probePeriod + extra);
        ASSERT_EQ(timers.fire(NetworkWatcher::probePeriod), 1u);
    }

    std::vector<Kind> kinds() const {
        std::vector<Kind> result;
        for (const HistoryEvent& event : events) result.push_back(event.kind);
        return result;
    }
};

TEST_F(NetworkWatcherTest, WithoutInternetChecksOnlyTheRouterCountsAndAnOutageIsTheRouters) {
    probes = {answered(), silent(), silent(), silent(), silent(), answered()};
    NetworkWatcher watcher(environment());
    watcher.start();
    // A second loop would record another ping here and arm a second probe timer.
    watcher.start(); // once only
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_TRUE(pings[0].router.pinged);
    EXPECT_EQ(pings[0].router.latency, 0.002);
    EXPECT_FALSE(pings[0].internet.pinged);
    EXPECT_EQ(pings[0].at, clock->now());

    nextProbe();
    nextProbe(0.5);
    EXPECT_TRUE(events.empty());
    nextProbe(0.5); // the third miss in a row
    const Date third = clock->now();
    ASSERT_EQ(kinds(), std::vector<Kind>{Kind::internetLost});
    // The start of an outage is reckoned back from the third miss by two periods of 10 s, not
    // taken from the first miss. With the start at 0 s, the misses fall at 10, 20.5 and 31 s, and
    // the outage is dated 11 s.
    EXPECT_EQ(events[0].date, third.adding(-20));
    EXPECT_EQ(events[0].subject, "router");
    ASSERT_EQ(lostNotices.size(), 1u);
    EXPECT_EQ(lostNotices[0], std::make_pair(third.adding(-20), true));
    EXPECT_TRUE(pings.back().router.pinged);
    EXPECT_FALSE(pings.back().router.latency);

    nextProbe(); // a fourth miss: nothing more
    EXPECT_EQ(events.size(), 1u);
    nextProbe();
    ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::internetLost, Kind::internetBack}));
    EXPECT_EQ(events[1].date, clock->now());
    // The fourth miss falls at 41 s and the answer at 51 s, so the outage lasted 51 - 11 = 40 s.
    EXPECT_EQ(events[1].value, clock->now().secondsSince(third.adding(-20)));
    EXPECT_EQ(backNotices, std::vector<double>{*events[1].value});
    EXPECT_EQ(addressAsks, 0); // never asked while internet checks are off
    EXPECT_EQ(watcher.probes(), 6);
}

// The router answers each time, yet three unanswered internet pings make an outage. As the router
// is up, the event names no subject and the notice does not call it down.
TEST_F(NetworkWatcherTest, WithInternetChecksTheTargetDecidesAndAnAnsweringRouterIsNotBlamed) {
    settings.setBoolean(NetworkWatcher::internetChecksKey, true);
    probes = {answered(), routerOnly(), routerOnly(), routerOnly()};
    NetworkWatcher watcher(environment());
    watcher.start();
    EXPECT_TRUE(pings[0].internet.pinged);
    EXPECT_EQ(pings[0].internet.latency, 0.015);
    nextProbe();
    nextProbe();
    nextProbe();
    ASSERT_EQ(kinds(), std::vector<Kind>{Kind::internetLost});
    EXPECT_EQ(events[0].subject, std::nullopt);
    EXPECT_FALSE(lostNotices.at(0).second);
}

// With nothing to ping, the record says that no ping was sent, but the probe still counts against
// the connection. The single scripted answer repeats, so start() and two more probes give the
// three misses.
TEST_F(NetworkWatcherTest, NoRouterWithoutInternetChecksIsAMissButNotAPing) {
    probes = {noRouter()};
    NetworkWatcher watcher(environment());
    watcher.start();
    nextProbe();
    nextProbe();
    EXPECT_FALSE(pings[0].router.pinged);
    ASSERT_EQ(kinds(), std::vector<Kind>{Kind::internetLost});
    EXPECT_EQ(events[0].subject, "router");
}

TEST_F(NetworkWatcherTest, AWakeDuringAnOutageEndsItAsInterruptedWithoutNotice) {
    probes = {silent(), silent(), silent(), silent(), silent()};
    NetworkWatcher watcher(environment());
    watcher.start();
    const Date start = clock->now();
    nextProbe();
    nextProbe();
    ASSERT_EQ(kinds(), std::vector<Kind>{Kind::internetLost});
    const Date lastMiss = clock->now();
    // Only the clock moves; no probe timer fires for the hour asleep.
    clock->advance(3600); // slept
    watcher.didWake();
    nextProbe(); // inside the quiet time: no evidence
    ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::internetLost, Kind::internetBack}));
    // The misses fall at 0, 10 and 20 s. The outage is taken to end one period after the last of
    // them, at 30 s, so the hour asleep is not counted as time without a connection.
    EXPECT_EQ(events[1].value, lastMiss.secondsSince(start) + 10);
    EXPECT_TRUE(backNotices.empty());
    // Misses within the quiet time count for nothing.
    nextProbe();
    // With the first probe after the wake these make three misses in a row, which would start a
    // new outage outside the quiet time.
    nextProbe();
    EXPECT_EQ(events.size(), 2u);
}

// The state has no interface at all, unlike the case of a connected machine without a router. Five
// misses, more than an outage needs, therefore record nothing.
TEST_F(NetworkWatcherTest, AMachineWithoutNetworkCountsNoMisses) {
    current = NetworkState{};
    probes = {noRouter()};
    NetworkWatcher watcher(environment());
    watcher.start();
    for (int i = 0; i < 5; ++i) nextProbe();
    EXPECT_TRUE(events.empty());
}

TEST_F(NetworkWatcherTest, ABurstOfChangesIsComparedOnceThreeSecondsAfterTheLast) {
    current = wifi("Home");
    NetworkWatcher watcher(environment());
    watcher.start();
    const int readsAtStart = stateReads;
    current = ethernet(); // Wi-Fi off, Ethernet takes over
    for (int i = 0; i < 5; ++i) {
        // Each call starts the wait afresh and replaces the armed timer, so one remains after five
        // calls and the state is not read until it fires.
        watcher.settle();
        clock->advance(0.4);
    }
    EXPECT_EQ(timers.armed(NetworkWatcher::settleDelay).size(), 1u);
    EXPECT_EQ(stateReads, readsAtStart);
    EXPECT_EQ(timers.fire(NetworkWatcher::settleDelay), 1u);
    EXPECT_EQ(stateReads, readsAtStart + 1);
    // Leaving Wi-Fi for another interface is one change: the lost Wi-Fi name adds no event of its
    // own.
    ASSERT_EQ(kinds(), std::vector<Kind>{Kind::networkChanged});
    EXPECT_EQ(events[0].subject, "Ethernet");
    EXPECT_EQ(events[0].detail, "192.168.1.20");
    ASSERT_EQ(changeNotices.size(), 1u);
    EXPECT_EQ(changeNotices[0], ethernet());
    EXPECT_EQ(watcher.state(), ethernet());
    EXPECT_EQ(timers.fire(NetworkWatcher::settleDelay), 0u);
}

// The states before and after one settled change, with the events and the number of change notices
// it should lead to.
struct SettleCase {
    const char* name;
    NetworkState before;
    NetworkState after;
    std::vector<Kind> events;
    std::optional<std::string> subject; // of the last event
    std::size_t notices;
};

void PrintTo(const SettleCase& c, std::ostream* out) { *out << c.name; }

class NetworkWatcherSettle : public NetworkWatcherTest, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(NetworkWatcherSettle, RecordsWhatChanged) {
    const SettleCase& c = GetParam();
    // start() reads this as the state that later changes are compared with, so it has to be set
    // before.
    current = c.before;
    NetworkWatcher watcher(environment());
    watcher.start();
    current = c.after;
    watcher.settle();
    timers.fire(NetworkWatcher::settleDelay);
    EXPECT_EQ(kinds(), c.events);
    if (!events.empty()) {
        EXPECT_EQ(events.back().subject, c.subject);
    }
    EXPECT_EQ(changeNotices.size(), c.notices);
}

NetworkState renamed() {
    NetworkState state = ethernet();
    state.interfaceName = "USB Ethernet";
    return state;
}
NetworkState noInterface() { return NetworkState{}; }
// The interface and both addresses stay the same, so the missing Wi-Fi name is the sole
// difference.
NetworkState wifiGoneSameInterface() {
    NetworkState state = wifi("Home");
    state.wifi.reset();
    return state;
}

// A new Wi-Fi name alone is recorded without a notice, while a change of network gives both.
// Joining Wi-Fi from Ethernet records the network first and the Wi-Fi second, so the subject
// checked is "Home". A changed display name counts as no change.
INSTANTIATE_TEST_SUITE_P(
    Changes, NetworkWatcherSettle,
    ::testing::Values(
        SettleCase{"OnlyTheWifiName", wifi("Home"), wifi("Office"), {Kind::wifiChanged}, "Office", 0},
        SettleCase{"JoinedWifi", ethernet(), wifi("Home"), {Kind::networkChanged, Kind::wifiChanged}, "Home", 1},
        SettleCase{"WifiGoneOnTheSameInterface", wifi("Home"), wifiGoneSameInterface(), {Kind::wifiChanged},
                   std::nullopt, 0},
        SettleCase{"OnlyTheDisplayName", ethernet(), renamed(), {}, std::nullopt, 0},
        SettleCase{"Unchanged", ethernet(), ethernet(), {}, std::nullopt, 0},
        SettleCase{"NetworkGone", ethernet(), noInterface(), {Kind::networkChanged}, std::nullopt, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkWatcherTest, PublicAddressIsStoredFirstWithoutEventAndAChangeIsRecorded) {
    settings.setBoolean(NetworkWatcher::internetChecksKey, true);
    // One answer for each expected ask: the first is stored, the second is the same, the third
    // differs, and the fourth is a failed ask.
    addresses = {PublicAddress{"203.0.113.7", "NL"}, PublicAddress{"203.0.113.7", "NL"},
                 PublicAddress{"198.51.100.4", "DE"}, std::nullopt};
    NetworkWatcher watcher(environment());
    watcher.start();
    EXPECT_EQ(addressAsks, 1);
    EXPECT_EQ(settings.string(NetworkWatcher::lastPublicAddressKey), "203.0.113.7");
    EXPECT_TRUE(events.empty());

    nextProbe(); // asked less than 600 s ago
    EXPECT_EQ(addressAsks, 1);
    // The second probe came 10 s after the first ask; 580 s and the next period of 10 s bring it
    // to exactly 600 s, which is enough to ask again.
    clock->advance(580);
    nextProbe(); // 600 s and more
    EXPECT_EQ(addressAsks, 2);
    EXPECT_TRUE(events.empty()); // the same address again

    clock->advance(600);
    nextProbe();
    ASSERT_EQ(kinds(), std::vector<Kind>{Kind::publicAddressChanged});
    EXPECT_EQ(events[0].detail, "198.51.100.4");
    EXPECT_EQ(events[0].date, clock->now());
    EXPECT_EQ(addressNotices, (decltype(addressNotices){{"198.51.100.4", "DE"}}));

    clock->advance(600);
    nextProbe(); // a failed ask leaves the stored address
    EXPECT_EQ(addressAsks, 4);
    EXPECT_EQ(settings.string(NetworkWatcher::lastPublicAddressKey), "198.51.100.4");
}

TEST_F(NetworkWatcherTest, ASettledChangeAsksForTheAddressFiveSecondsLaterOnlyWithAnAddress) {
    settings.setBoolean(NetworkWatcher::internetChecksKey, true);
    NetworkWatcher watcher(environment());
    watcher.start();
    EXPECT_EQ(addressAsks, 1);

    current = wifi("Home");
    watcher.settle();
    timers.fire(NetworkWatcher::settleDelay);
    // The settled change has only armed the address timer; the ask waits until that fires.
    EXPECT_EQ(addressAsks, 1);
    EXPECT_EQ(timers.fire(NetworkWatcher::addressDelay), 1u);
    EXPECT_EQ(addressAsks, 2);

    // A newer change cuts the wait short: the ask follows at once.
    current = ethernet();
    watcher.settle();
    timers.fire(NetworkWatcher::settleDelay);
    current = wifi("Office");
    watcher.settle();
    // The cut wait resumes its coroutine through the event loop, so the ask is not made until the
    // loop has run.
    test::drainEvents();
    EXPECT_EQ(addressAsks, 3);

    // Connected without an IPv4 address: nothing is asked.
    current = NetworkState{"eth0", "Ethernet", std::nullopt, std::nullopt, std::nullopt};
    // Fires the timer armed by the settle() call for "Office". The state is read now, not when
    // settle() was called, so the watcher sees the one without an address.
    timers.fire(NetworkWatcher::settleDelay);
    EXPECT_EQ(timers.armed(NetworkWatcher::addressDelay).size(), 0u);
    EXPECT_EQ(addressAsks, 3);
}

// The router is looked up on the thread pool: the probe hands the thread
// that started it back at once, and the routing table (which may hold a great
// many routes) is read while that thread turns its event loop.
TEST(NetworkProbe, LooksTheRouterUpOffTheCallingThread) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> looking = false;
    std::thread::id lookupThread;
    auto lookup = [&, opened](NetlinkSocket&) -> std::optional<std::string> {
        // Written before the atomic flag is set and read after the test has seen that flag, so the
        // plain variable is not raced on.
        lookupThread = std::this_thread::get_id();
        looking = true;
        // Holds the lookup until the test opens the gate. If it ran on the calling thread, probe()
        // below would never return.
        opened.wait();
        return std::nullopt;
    };
    std::optional<NetworkProbe::Result> result;
    // Kept in a named variable because a coroutine lambda's captures live in the lambda object,
    // which has to outlast the suspended coroutine.
    auto probe = [&]() -> QCoro::Task<void> { result = co_await NetworkProbe::run(false, lookup); };
    probe();
    // Back here while the lookup is held on its own thread.
    EXPECT_FALSE(result);
    ASSERT_TRUE(test::pumpUntil([&] { return looking.load(); }));
    EXPECT_FALSE(result);
    gate.set_value();
    ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    EXPECT_NE(lookupThread, std::this_thread::get_id());
    // The lookup found no router, so there was nothing to ping, and run() was told to leave the
    // internet out.
    EXPECT_EQ(*result, (NetworkProbe::Result{std::nullopt, std::nullopt, false, std::nullopt}));
}

} // namespace
} // namespace tavrick
