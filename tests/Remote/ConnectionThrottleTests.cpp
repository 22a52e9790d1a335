#include "Remote/ConnectionThrottle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tavrick {
namespace {

using Plan = ConnectionThrottle::Plan;

// Senders, each offering so many connections a second; the kernel lets
// through what the plan says (its expected share, rounded), and the throttle
// counts what is taken (the expected share; parts of one carried over).
struct Flood {
    ConnectionThrottle throttle;
    std::map<std::string, double> offered;
    std::set<std::string> exempt;
    double now = 0;
    // What was taken from each key in the last second.
    std::map<std::string, double> taken;
    // Parts of a connection let through, carried to the next second; each
    // key's starts somewhere of its own, as the kernel's draws are not in
    // step across addresses.
    std::map<std::string, double> carried;
    std::mt19937 draws{5};

    double share(const std::string& key) const {
        const Plan& plan = throttle.plan();
        if (exempt.contains(key)) return 1;
        for (const auto& held : plan.keys)
            if (held.key == key) return held.share;
        return plan.others;
    }
    void second() {
        taken.clear();
        for (const auto& [key, rate] : offered) {
            auto [it, added] = carried.try_emplace(key, 0.0);
            if (added) it->second = std::uniform_real_distribution<double>(0, 1)(draws);
            double& carry = it->second;
            carry += rate * share(key);
            const double let = std::floor(carry);
            carry -= let;
            taken[key] = let;
            // The owner counts none of an exempt address's.
            if (!exempt.contains(key)) {
                for (int i = 0; i < int(let); ++i) throttle.taken(key);
            }
        }
        now += 1;
        throttle.reckon(now, std::vector<std::string>(exempt.begin(), exempt.end()));
    }
    double takenInAll() const {
        double sum = 0;
        for (const auto& [key, n] : taken) sum += n;
        return sum;
    }
};

// A few addresses connecting thousands of times a second are each held to
// about the rate one address may have, within a few seconds, whatever their
// rate; addresses connecting as watchers do are not held once the flood's
// own addresses are, nor is an exempt one flooding.
TEST(ConnectionThrottle, AFloodingAddressIsHeldNearItsRateAndOthersAreNot) {
    const ConnectionThrottle::Limits limits;
    for (const double rate : {100.0, 4'000.0, 20'000.0}) {
        SCOPED_TRACE(rate);
        Flood flood;
        flood.offered = {{"192.0.2.1", rate}, {"192.0.2.2", rate}, {"2001:db8:1:2::/64", rate},
                         {"192.0.2.9", rate}, {"192.0.2.50", 2},   {"2001:db8:7:7::/64", 1}};
        flood.exempt = {"192.0.2.9"};
        // Its first second came in unheld, with all others: they are held
        // with it until that share doubles back (eight doublings from
        // 20,000).
        for (int i = 0; i < 12; ++i) flood.second();
        for (const char* key : {"192.0.2.1", "192.0.2.2", "2001:db8:1:2::/64"}) {
            SCOPED_TRACE(key);
            EXPECT_LE(flood.taken.at(key), limits.perKey);
            EXPECT_GE(flood.taken.at(key), limits.perKey / 4);
        }
        EXPECT_EQ(flood.taken.at("192.0.2.9"), rate);
        EXPECT_EQ(flood.taken.at("192.0.2.50"), 2);
        EXPECT_EQ(flood.taken.at("2001:db8:7:7::/64"), 1);
        EXPECT_EQ(flood.throttle.plan().others, 1);
        // Named, so that the kernel lets it through even where its key is
        // held.
        EXPECT_EQ(flood.throttle.plan().exempt, std::vector<std::string>{"192.0.2.9"});
    }
}

// Once the flood stops, its address is let through again: at once as it
// goes on connecting slowly (its share doubles back each second), or after
// a quiet spell; and nothing is held.
TEST(ConnectionThrottle, AnAddressIsLetGoSoonAfterItsFloodStops) {
    const ConnectionThrottle::Limits limits;
    for (const double after : {0.0, 1.0, 10.0}) {
        SCOPED_TRACE(after);
        Flood flood;
        flood.offered = {{"192.0.2.1", 20'000}};
        for (int i = 0; i < 6; ++i) flood.second();
        ASSERT_EQ(flood.throttle.plan().keys.size(), 1u);
        flood.offered = {{"192.0.2.1", after}};
        int seconds = 0;
        while (!flood.throttle.plan().empty() && seconds < 60) {
            flood.second();
            ++seconds;
        }
        EXPECT_TRUE(flood.throttle.plan().empty());
        EXPECT_LE(seconds, limits.quietSeconds + 2);
        flood.offered.clear();
        for (int i = 0; i <= limits.quietSeconds + 1; ++i) flood.second();
        EXPECT_FALSE(flood.throttle.active());
    }
}

// A flood that moves to a new address every second is held: among many
// addresses, with all others (what it came in under counts there, and each
// new address starts from that share); among a few that come round again,
// each as it was left (a quiet held address keeps its share).
TEST(ConnectionThrottle, AFloodMovingFromAddressToAddressIsHeld) {
    const ConnectionThrottle::Limits limits;
    const double bound = limits.all + double(limits.mostKeys) * limits.perKey;
    for (const int pool : {200, 6, 10, 12, 16, 20}) {
        SCOPED_TRACE(pool);
        Flood flood;
        double most = 0;
        for (int second = 0; second < 120; ++second) {
            flood.offered = {{"10.9.0." + std::to_string(second % pool), 20'000}, {"192.0.2.50", 2}};
            flood.second();
            if (second >= 2 * std::min(pool, 20)) most = std::max(most, flood.takenInAll());
        }
        EXPECT_LE(most, bound);
    }
}

// The first second of a flood after a quiet spell is reckoned as a second,
// not spread over the quiet; a plan the kernel refused is handed over again
// though nothing changed.
TEST(ConnectionThrottle, ReckonsAfterQuietAndHandsARefusedPlanOverAgain) {
    ConnectionThrottle throttle;
    for (int i = 0; i < 100; ++i) throttle.taken("192.0.2.1");
    ASSERT_TRUE(throttle.reckon(1, {}));
    for (double now = 2; throttle.active() && now < 100; ++now) throttle.reckon(now, {});
    ASSERT_FALSE(throttle.active());

    for (int i = 0; i < 10'000; ++i) throttle.taken("192.0.2.2");
    const auto plan = throttle.reckon(300, {});
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->keys.size(), 1u);
    EXPECT_EQ(plan->keys.front().key, "192.0.2.2");
    EXPECT_LE(plan->keys.front().share, 16.0 / 10'000 * 1.01);

    // Quiet: all others are let through again while the held key keeps
    // its share, until nothing changes...
    std::optional<ConnectionThrottle::Plan> last = plan;
    double now = 301;
    for (; now < 310; ++now) {
        auto next = throttle.reckon(now, {});
        if (!next) break;
        last = std::move(next);
    }
    ASSERT_LT(now, 310);
    ASSERT_EQ(last->keys.size(), 1u);
    EXPECT_EQ(last->others, 1);
    // ...but a refused plan is handed over again.
    throttle.refused();
    const auto again = throttle.reckon(now + 1, {});
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *last);
}

// Many addresses, each under the rate one may have or past it: the kernel is
// given the heaviest on their own, at most so many; all the rest together
// are held to the rate for all, and the exempt keys are written into the
// plan so that the kernel lets them through.
TEST(ConnectionThrottle, ManyAddressesAreHeldTogether) {
    const ConnectionThrottle::Limits limits;
    struct Case {
        const char* name;
        int addresses;
        double each;
    };
    for (const Case& c : {Case{"300 addresses at 45 a second", 300, 45}, Case{"2,000 at 10", 2'000, 10},
                          Case{"5,000 at 4 (past the keys counted)", 5'000, 4}}) {
        SCOPED_TRACE(c.name);
        Flood flood;
        for (int i = 0; i < c.addresses; ++i)
            flood.offered["10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1"] = c.each;
        flood.exempt = {"192.0.2.9"};
        flood.offered["192.0.2.9"] = 1;
        for (int i = 0; i < 10; ++i) flood.second();
        double takenInAll = 0;
        for (int i = 0; i < 10; ++i) {
            flood.second();
            takenInAll += flood.takenInAll() / 10;
        }
        const Plan& plan = flood.throttle.plan();
        EXPECT_LE(plan.keys.size(), limits.mostKeys);
        EXPECT_LT(plan.others, 1);
        EXPECT_EQ(plan.exempt, std::vector<std::string>{"192.0.2.9"});
        EXPECT_EQ(flood.taken.at("192.0.2.9"), 1);
        // What is taken in all, a second: the held keys' and all others'
        // together, near the rates allowed, against the tens of thousands
        // offered.
        EXPECT_LE(takenInAll, limits.all + double(limits.mostKeys) * limits.perKey + 1);
    }
}

} // namespace
} // namespace tavrick
