#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// How many of the new connections the kernel is to let through, from
// addresses that connect faster than any watcher does. A connection that
// carries data (a hello, a part of one) must be taken and read to be
// judged, which costs this side an accept, a look and a close, however it is
// judged: at thousands a second, most of a core. So the connections taken
// from each address (by its key, an IPv6 peer's /64) are counted, and one
// whose rate passes `perKey` has only a share of its new connections let
// through, at random (random early drop, in the kernel, before anything is
// kept of them), a share that follows its rate so that what is taken from it
// stays near `perKey`. Many addresses at once are held to `all` together the
// same way. Keys `exempt` names (those from which a watcher proved the code)
// are never held back: their watchers keep their way in.
//
// A watcher connects a few times a minute; a share of its connections held
// back is tried again by its kernel a second later, then after 3 s, 7 s.
class ConnectionThrottle {
public:
    struct Limits {
        // Connections taken a second from one key, and from all together,
        // before new ones are held back. At the ~70 us an unwanted
        // connection that speaks costs this side (bench/SharerUnderAttack,
        // ChurnedWatcher), 32 a second from each of a few addresses is a
        // fraction of a percent of a core and 600 from all is 4%.
        double perKey = 32;
        double all = 600;
        // The least share let through: a key is never shut out.
        double leastShare = 1.0 / 4096;
        // Keys held back at once, the heaviest first; past them, `all`.
        std::size_t mostKeys = 48;
    };
    struct Held {
        std::string key;
        // The share of its new connections let through, (0, 1).
        double share = 1;
        bool operator==(const Held&) const = default;
    };
    struct Plan {
        std::vector<Held> keys;
        // The share let through of every other key's that is not exempt.
        double others = 1;
        // Keys never held back, while anything is.
        std::vector<std::string> exempt;
        bool operator==(const Plan&) const = default;
        bool empty() const { return keys.empty() && others >= 1; }
    };

    ConnectionThrottle();
    explicit ConnectionThrottle(Limits limits);

    // A connection taken from `key`.
    void taken(const std::string& key);
    // Reckons the rates since the last time (`now` seconds of a monotonic
    // clock) and returns the new plan when it changed. `exempt(key)` tells
    // whether a key is never to be held back; `exemptKeys` are written
    // into the plan (those the kernel must let through when all others are
    // held back).
    std::optional<Plan> reckon(double now, const std::function<bool(const std::string&)>& exempt,
                               const std::vector<std::string>& exemptKeys);
    const Plan& plan() const { return plan_; }
    // Whether anything is counted or held back: the owner reckons again in
    // a second while it is.
    bool active() const { return !counts_.empty() || !plan_.empty(); }

private:
    // Keys counted in one reckoning at most; the rest count for all alone.
    static constexpr std::size_t keysCounted = 4096;

    Limits limits_;
    std::map<std::string, double> counts_;
    double uncounted_ = 0;
    double since_ = -1;
    // Shares of held keys and of all, as they are now.
    std::map<std::string, double> shares_;
    double others_ = 1;
    Plan plan_;
};

} // namespace tavrick
