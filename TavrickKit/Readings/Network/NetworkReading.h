#pragma once

#include "Support/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// What an interface is, judged by the kernel's view of it.
enum class InterfaceKind { physical, virtual_, tunnel, other };
// The medium an interface runs over.
enum class InterfaceMedium { wifi, ethernet, bridge, other };

// "physical", "virtual", "tunnel", "other".
std::string rawValue(InterfaceKind kind);
// "wifi", "ethernet", "bridge", "other".
std::string rawValue(InterfaceMedium medium);

template <>
struct JsonCoding<InterfaceKind> {
    static Json encode(InterfaceKind kind);
    static InterfaceKind decode(const Json& json);
};

template <>
struct JsonCoding<InterfaceMedium> {
    static Json encode(InterfaceMedium medium);
    static InterfaceMedium decode(const Json& json);
};

// One network interface over a tick.
struct InterfaceReading {
    // The kernel's name of the interface ("eth0", "wlp2s0"); the identity.
    std::string id;
    std::optional<std::string> displayName;
    InterfaceKind kind = InterfaceKind::physical;
    std::optional<InterfaceMedium> medium;
    bool isLinked = false;
    // Carries the default IPv4 route.
    bool isPrimary = false;
    double receivedPerSecond = 0;
    double sentPerSecond = 0;
    double packetsInPerSecond = 0;
    double packetsOutPerSecond = 0;
    // Input plus output errors per second.
    double errorsPerSecond = 0;
    // Cumulative bytes, the kernel's counters.
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    // Bits per second.
    std::optional<std::uint64_t> linkSpeed;
    // Numeric IPv4 and IPv6 addresses, IPv6 link-local ones left out.
    std::vector<std::string> addresses;

    Json toJson() const;
    static InterfaceReading fromJson(const Json& json);
    bool operator==(const InterfaceReading&) const = default;
};

// The state of the Wi-Fi link.
struct WiFiReading {
    std::string interface;
    std::optional<std::string> ssid;
    // Received signal strength and noise, dBm.
    std::optional<std::int64_t> rssi;
    std::optional<std::int64_t> noise;
    // Current transmit rate, Mbit/s.
    std::optional<double> transmitRate;
    std::optional<std::int64_t> channel;
    std::optional<std::string> band;
    std::optional<std::string> phyMode;

    Json toJson() const;
    static WiFiReading fromJson(const Json& json);
    bool operator==(const WiFiReading&) const = default;
};

// The network part of a reading.
struct NetworkReading {
    // Primary first, then physical interfaces, tunnels, virtual ones, each by name.
    std::vector<InterfaceReading> interfaces;
    std::optional<WiFiReading> wifi;

    // The interface that carries the default route, if any is listed.
    const InterfaceReading* primary() const;
    // Totals over the physical interfaces only.
    double receivedPerSecond() const;
    double sentPerSecond() const;

    Json toJson() const;
    static NetworkReading fromJson(const Json& json);
    bool operator==(const NetworkReading&) const = default;
};

} // namespace tavrick
