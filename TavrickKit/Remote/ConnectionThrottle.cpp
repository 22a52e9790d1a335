#include "Remote/ConnectionThrottle.h"

#include <algorithm>

namespace tavrick {

namespace {

// A share that follows a rate: down in proportion when the rate is past
// `limit` (what is taken then comes back to it), doubled back up when the
// rate is under half of it, so that it settles where what is let through
// is between the two, and lets everything through again some seconds after
// the flood stops (twelve doublings from the least share).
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

std::optional<ConnectionThrottle::Plan> ConnectionThrottle::reckon(double now,
                                                                   const std::vector<std::string>& exempt) {
    // The first window after a quiet spell began with its first connection,
    // within the second before.
    const double seconds = std::max(1.0, now - since_.value_or(now));
    since_ = now;

    // All others: what came in under their share, from keys that were not
    // held on their own meanwhile (a key held from now on among them, so
    // that a flood moving to a new address each second is counted there).
    double others = uncounted_;
    for (const auto& [key, count] : counts_)
        if (!shares_.contains(key)) others += count;

    // A key seen past the rate starts from the share it came in under.
    for (const auto& [key, count] : counts_)
        if (count / seconds > limits_.perKey) shares_.try_emplace(key, Share{others_, now});
    for (auto it = shares_.begin(); it != shares_.end();) {
        const auto counted = counts_.find(it->first);
        Share& held = it->second;
        if (counted == counts_.end()) {
            // Quiet: as it was, until it has been quiet long enough.
            if (now - held.heard > limits_.quietSeconds) {
                it = shares_.erase(it);
            } else {
                ++it;
            }
            continue;
        }
        held.heard = now;
        held.share = follow(held.share, counted->second / seconds, limits_.perKey, limits_.leastShare);
        if (held.share >= 1) {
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
        for (const auto& [key, held] : shares_) ranked.emplace_back(held.share, key);
        std::nth_element(ranked.begin(), ranked.begin() + std::ptrdiff_t(limits_.mostKeys), ranked.end());
        for (std::size_t i = limits_.mostKeys; i < ranked.size(); ++i) shares_.erase(ranked[i].second);
    }
    others_ = follow(others_, others / seconds, limits_.all, limits_.leastShare);
    counts_.clear();
    uncounted_ = 0;
    if (!active()) since_.reset();

    Plan plan;
    // The heaviest first: where the kernel takes fewer, they stay.
    for (const auto& [key, held] : shares_) plan.keys.push_back(Held{key, held.share});
    std::stable_sort(plan.keys.begin(), plan.keys.end(),
                     [](const Held& a, const Held& b) { return a.share < b.share; });
    plan.others = others_;
    if (!plan.empty()) plan.exempt = exempt;
    if (plan == plan_) return std::nullopt;
    plan_ = std::move(plan);
    return plan_;
}

} // namespace tavrick
