/*
 * Keeps a token bucket per user: take() first fills the user's bucket for the time passed, then
 * spends one connection if a whole one is there. A new user starts with a full bucket.
 */
#include "ConnectionBudget.h"

#include <algorithm>

namespace tavrick {

double ConnectionBudget::levelAt(const Bucket& bucket, double now) const {
    // A clock that went back fills nothing.
    return std::min(burst_, bucket.level + std::max(0.0, now - bucket.at) * perSecond_);
}

bool ConnectionBudget::take(uid_t uid, double now) {
    auto it = buckets_.find(uid);
    if (it == buckets_.end()) {
        if (buckets_.size() >= usersKept) {
            // A full bucket is the same as none.
            std::erase_if(buckets_, [&](const auto& entry) { return levelAt(entry.second, now) >= burst_; });
            // If none has filled up, the bucket used longest ago makes room.
            if (buckets_.size() >= usersKept)
                buckets_.erase(std::min_element(buckets_.begin(), buckets_.end(), [](const auto& a, const auto& b) {
                    return a.second.at < b.second.at;
                }));
        }
        it = buckets_.emplace(uid, Bucket{burst_, now}).first;
    }
    Bucket& bucket = it->second;
    bucket.level = levelAt(bucket, now);
    // The max keeps a clock that went back from having the same seconds counted twice.
    bucket.at = std::max(bucket.at, now);
    if (bucket.level < 1) return false;
    bucket.level -= 1;
    return true;
}

} // namespace tavrick
