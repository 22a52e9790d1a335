#pragma once

#include <cstdint>

namespace tavrick {

// How far a watcher keeps up with what a server sends it, which decides
// whether it gets the next broadcast reading.
struct WatcherFlow {
    // A watcher with more sends than this still in the transport is slow.
    static constexpr std::int64_t maxPending = 7;
    // An acknowledging watcher more messages behind than this is slow.
    static constexpr std::int64_t maxBehind = 2;

    // Sends handed to the transport and not yet written out.
    std::int64_t pending = 0;
    // Messages sent since the connection opened.
    std::int64_t sent = 0;
    // How many of them the watcher acknowledged; never more than `sent`.
    std::int64_t acknowledged = 0;
    // The watcher has acknowledged at least once.
    bool acknowledges = false;

    // Broadcast readings skip a slow watcher rather than queue for it; a
    // watcher that never acknowledges is judged by `pending` alone.
    bool isSlow() const { return pending > maxPending || (acknowledges && sent - acknowledged > maxBehind); }

    // Counts `count` acknowledgments; 0 changes nothing.
    void acknowledge(std::int64_t count) {
        if (count <= 0) return;
        acknowledged = sent - acknowledged < count ? sent : acknowledged + count;
        acknowledges = true;
    }

    // A message handed to the transport.
    void sending() {
        ++pending;
        ++sent;
    }
};

} // namespace tavrick
