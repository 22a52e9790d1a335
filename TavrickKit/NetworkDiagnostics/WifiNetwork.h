#pragma once

#include "NetworkDiagnostics/NetlinkSocket.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The Wi-Fi network an interface has joined, asked of the kernel's wireless
// configuration interface (nl80211 over generic netlink). Machines without
// Wi-Fi have no nl80211 family, and every answer is nothing.
struct WifiNetwork {
    // The longest network name the standard allows, in bytes.
    static constexpr std::size_t maxNameBytes = 32;

    // The name of the network that the interface (by index) is joined to as a
    // client; nothing when it is no Wi-Fi interface, has joined none, or the
    // kernel cannot be asked. Asked in the network namespace of the calling thread.
    static std::optional<std::string> name(int interfaceIndex);

    struct Family {
        std::uint16_t id = 0;
        // Multicast groups by name and number.
        std::vector<std::pair<std::string, std::uint32_t>> groups;
    };
    // A generic netlink family by name, with its multicast groups.
    static std::optional<Family> resolveFamily(NetlinkSocket& socket, std::string_view name);
    static std::optional<Family> parseFamily(const NetlinkMessage& reply);

    // The network name in an interface description (the answer to
    // NL80211_CMD_GET_INTERFACE): only for a client interface that names one.
    static std::optional<std::string> nameFromInterface(const NetlinkMessage& reply);
    // The network name of the joined station in a scan dump
    // (NL80211_CMD_GET_SCAN): the one whose status says associated or joined.
    static std::optional<std::string> nameFromScan(const std::vector<NetlinkMessage>& dump);
    // The SSID element in a run of information elements.
    static std::optional<std::string> nameFromElements(std::span<const std::uint8_t> elements);

    // Whether a message of the nl80211 "mlme" multicast group tells of joining,
    // leaving or changing the network.
    static bool isConnectionEvent(const NetlinkMessage& message, std::uint16_t familyId);

    // The raw bytes of a network name, as shown: invalid UTF-8 repaired and
    // control characters removed; nothing when empty (a hidden network).
    static std::optional<std::string> displayName(std::span<const std::uint8_t> ssid);
};

} // namespace tavrick
