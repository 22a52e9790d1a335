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
        // with it until that share doubles back (seven seconds from 20,000).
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

// Once the flood stops, its address is let through again within a few
// seconds (its share doubles back each second), and nothing is held.
TEST(ConnectionThrottle, AnAddressIsLetGoSoonAfterItsFloodStops) {
    Flood flood;
    flood.offered = {{"192.0.2.1", 20'000}};
    for (int i = 0; i < 6; ++i) flood.second();
    ASSERT_EQ(flood.throttle.plan().keys.size(), 1u);
    flood.offered = {{"192.0.2.1", 1}};
    int seconds = 0;
    while (!flood.throttle.plan().empty() && seconds < 60) {
        flood.second();
        ++seconds;
    }
    EXPECT_TRUE(flood.throttle.plan().empty());
    // From a share of about 1/600: ten doublings.
    EXPECT_LE(seconds, 13);
    flood.offered.clear();
    flood.second();
    EXPECT_FALSE(flood.throttle.active());
}

// A flood that moves to a new address every second is held with all
// others: what it came in under counts there, and each new address starts
// from that share.
TEST(ConnectionThrottle, AFloodMovingFromAddressToAddressIsHeldWithAllOthers) {
    const ConnectionThrottle::Limits limits;
    Flood flood;
    for (int second = 0; second < 40; ++second) {
        flood.offered = {{"10.9.0." + std::to_string(second % 200), 10'000}, {"192.0.2.50", 2}};
        flood.second();
        if (second >= 5) {
            EXPECT_LE(flood.takenInAll(), limits.all * 1.1) << second;
        }
    }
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
