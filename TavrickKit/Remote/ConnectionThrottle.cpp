#include "Remote/ConnectionThrottle.h"

#include <algorithm>

namespace tavrick {

namespace {

// A share that follows a rate: down in proportion when the rate is past
// `limit` (what is taken then comes back to it), doubled back up when the
// rate is under half of it, so that it settles where what is let through
// is between the two, and lets everything through again a few seconds
// after the flood stops.
double follow(double share, double rate, double limit, double least) {
    if (rate > limit) return std::max(least, share * limit / rate);
    if (rate < limit / 2) return std::min(1.0, share * 2);
    return share;
}

} // namespace

ConnectionThrottle::ConnectionThrottle() : ConnectionThrottle(Limits{}) {}

ConnectionThrottle::ConnectionThrottle(Limits limits) : limits_(limits) {}

void ConnectionThrottle::taken(const std::string& key) {
    auto it = counts_.find(key);
    if (it != counts_.end()) {
        ++it->second;
    } else if (counts_.size() < keysCounted) {
        counts_.emplace(key, 1);
    } else {
        ++uncounted_;
    }
}

std::optional<ConnectionThrottle::Plan> ConnectionThrottle::reckon(
    double now, const std::function<bool(const std::string&)>& exempt, const std::vector<std::string>& exemptKeys) {
    if (since_ < 0) since_ = now;
    // A window shorter than a second reckons as one: a burst is not a rate.
    const double seconds = std::max(1.0, now - since_);
    since_ = now;

    // Held keys first: each follows its own rate, a key that sent nothing
    // this time as well as one that did.
    for (const auto& [key, count] : counts_) shares_.try_emplace(key, 1.0);
    for (auto it = shares_.begin(); it != shares_.end();) {
        const auto counted = counts_.find(it->first);
        const double count = counted == counts_.end() ? 0 : counted->second;
        if (exempt && exempt(it->first)) {
            it = shares_.erase(it);
            continue;
        }
        it->second = follow(it->second, count / seconds, limits_.perKey, limits_.leastShare);
        if (it->second >= 1) {
            it = shares_.erase(it);
            continue;
        }
        ++it;
    }
    // Past the most the kernel is given, the heaviest (least let through)
    // stay held; the rest are held back with all others.
    if (shares_.size() > limits_.mostKeys) {
        std::vector<std::pair<double, std::string>> ranked;
        ranked.reserve(shares_.size());
        for (const auto& [key, share] : shares_) ranked.emplace_back(share, key);
        std::nth_element(ranked.begin(), ranked.begin() + std::ptrdiff_t(limits_.mostKeys), ranked.end());
        for (std::size_t i = limits_.mostKeys; i < ranked.size(); ++i) shares_.erase(ranked[i].second);
    }
    // All others: what came from keys neither held on their own nor exempt.
    double others = uncounted_;
    for (const auto& [key, count] : counts_)
        if (!shares_.contains(key) && !(exempt && exempt(key))) others += count;
    counts_.clear();
    uncounted_ = 0;
    others_ = follow(others_, others / seconds, limits_.all, limits_.leastShare);

    Plan plan;
    for (const auto& [key, share] : shares_) plan.keys.push_back(Held{key, share});
    plan.others = others_;
    if (others_ < 1) plan.exempt = exemptKeys;
    if (plan == plan_) return std::nullopt;
    plan_ = std::move(plan);
    return plan_;
}

} // namespace tavrick
