#pragma once

#include "Shim/InterfaceMedia.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tavrick {

// The state and link-level counters of every network interface of this
// machine, from one route netlink dump (RTM_GETLINK) per refresh. The kernel
// fills the dump from the same places as the files under /sys/class/net (and
// `ip -s link` shows the same numbers), so one request and a reply or two
// stand in for about ten file reads per interface on every tick. Keeps its
// socket between refreshes; used from one thread at a time.
class LinkTable {
public:
    struct Link {
        std::uint32_t index = 0;
        // As the interface files give them: `up` from the flags, `running`
        // from the flags and the operational state, the counters from the
        // statistics. The link speed is not in the dump: `baud_rate` stays 0.
        tavrick_if_counters counters{};
        // The carrier as its file reads: 1 when the link is active, 0 when
        // not, -1 when the interface is down or gives no carrier state.
        std::int32_t carrier = -1;
        bool operator==(const Link&) const;
    };

    LinkTable();
    ~LinkTable();
    LinkTable(const LinkTable&) = delete;
    LinkTable& operator=(const LinkTable&) = delete;

    // Reads every interface afresh. False when the dump fails (no socket, the
    // kernel refused, or an answer that does not parse); the table is then
    // empty.
    bool refresh();

    // The interface of that index in the last refresh; null when it was not
    // in it or its counters were missing.
    const Link* find(std::uint32_t index) const;

    // The links in the messages of a dump as the kernel sends them, in
    // order: every RTM_NEWLINK message with counters. Nothing when a message
    // is cut short.
    static std::optional<std::vector<Link>> parse(std::span<const std::uint8_t> messages);

private:
    // Sends the dump request and parses every reply up to its end.
    bool dump();

    int fd_ = -1;
    std::uint32_t sequence_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::vector<Link> links_;
};

} // namespace tavrick
