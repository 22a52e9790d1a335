#pragma once

#include <cstddef>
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
// stays near `perKey`; it is raised again only as the key goes on connecting
// slowly, or let go after a quiet spell. The heaviest `mostKeys` are held so; every other key
// together is held to `all` the same way, so that many addresses, or a flood
// that moves from address to address, are bounded too. Addresses from which
// a watcher proved the code are exempt: the owner counts none of their
// connections and names the most lately proven in the plan, so that the
// kernel lets them through even where their key is held.
//
// A watcher connects a few times a minute; a share of its connections held
// back is tried again by its kernel a second later, then after 3 s, 7 s.
class ConnectionThrottle {
public:
    struct Limits {
        // Connections taken a second from one key, and from all others
        // together, before new ones are held back; about 16 x 16 + 400 =
        // 656 a second in all at most, once the shares have followed. An unwanted connection that speaks costs
        // this side's server thread up to 250 us with a full waiting room
        // (an accept, a look, the admission's turn, a close: bench/
        // SharerUnderAttack, ChurnedWatcher, 24 addresses), so at most
        // about a sixth of a core. A watcher connects a few times a
        // minute, and a few of them behind one address (a NAT) as many.
        double perKey = 16;
        double all = 400;
        // The least share let through: a key is never shut out.
        double leastShare = 1.0 / 4096;
        // Keys held back on their own at once, the heaviest first; the
        // kernel runs the filter on every packet, so it stays short.
        std::size_t mostKeys = 16;
        // A held key keeps its share while it sends nothing (a flood that
        // moves among a few addresses finds each held as it left it when
        // it comes back), and is let go after this long without a
        // connection taken from it. As long as `mostKeys` addresses take
        // to come round one a second.
        double quietSeconds = 16;
    };
    struct Held {
        std::string key;
        // The share of its new connections let through, (0, 1).
        double share = 1;
        bool operator==(const Held&) const = default;
    };
    struct Plan {
        std::vector<Held> keys;
        // The share let through of every other key's.
        double others = 1;
        // Whole addresses always let through, while anything is held.
        std::vector<std::string> exempt;
        bool operator==(const Plan&) const = default;
        bool empty() const { return keys.empty() && others >= 1; }
    };

    ConnectionThrottle();
    explicit ConnectionThrottle(Limits limits);

    // A connection taken from `key` (never one of an exempt address).
    void taken(const std::string& key);
    // Reckons the rates since the last time (`now` seconds of a monotonic
    // clock) and returns the new plan when it changed, naming `exempt`
    // addresses in it.
    std::optional<Plan> reckon(double now, const std::vector<std::string>& exempt);
    // The kernel refused the last plan: the next reckoning returns its plan
    // even if unchanged.
    void refused() { plan_ = Plan{{}, -1, {}}; }
    const Plan& plan() const { return plan_; }
    // Whether anything is counted or held back: the owner reckons again in
    // a second while it is.
    bool active() const { return !counts_.empty() || uncounted_ > 0 || !shares_.empty() || others_ < 1; }

private:
    // Keys counted in one reckoning at most; the rest count with all others.
    static constexpr std::size_t keysCounted = 4096;

    Limits limits_;
    std::map<std::string, double> counts_;
    double uncounted_ = 0;
    // When the window being counted began; none while inactive.
    std::optional<double> since_;
    struct Share {
        double share = 1;
        // When a connection from it was last taken.
        double heard = 0;
    };
    // Shares of held keys and of all others, as they are now.
    std::map<std::string, Share> shares_;
    double others_ = 1;
    Plan plan_;
};

} // namespace tavrick
