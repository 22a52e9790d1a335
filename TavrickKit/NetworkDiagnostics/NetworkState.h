#pragma once

#include "NetworkDiagnostics/RouteNetlink.h"
#include "Support/FileSystemRoot.h"

#include <functional>
#include <optional>
#include <string>

namespace tavrick {

// A snapshot of the primary connection: the interface by which the kernel
// sends to the internet, its display name, its IPv4 address, the router and, when
// that interface is a Wi-Fi interface, the network it has joined.
struct NetworkState {
    std::optional<std::string> interface;     // kernel name, such as "eth0"
    std::optional<std::string> interfaceName; // display name, such as "Ethernet"
    std::optional<std::string> address;       // the interface's first IPv4 address
    std::optional<std::string> router;
    std::optional<std::string> wifi; // network name, only for a Wi-Fi primary interface

    bool isConnected() const { return interface.has_value() && address.has_value(); }
    bool operator==(const NetworkState&) const = default;

    // Reads the kernel's interfaces and asks for its route to the internet
    // (one lookup, however large the routing table) in the calling thread's
    // network namespace. Never fails: what cannot be read stays absent. Display names
    // come from the interfaces under `root`'s /sys/class/net.
    static NetworkState read();
    static NetworkState read(const FileSystemRoot& root);

    // The network name of a Wi-Fi interface by index, or nothing.
    using WifiLookup = std::function<std::optional<std::string>(int interfaceIndex)>;

    // The state that a routing snapshot describes.
    static NetworkState from(const RouteNetlink::Snapshot& snapshot, const FileSystemRoot& root,
                             const WifiLookup& wifi);

    // The name under which an interface is shown: "Wi-Fi" for a wireless
    // interface, "Ethernet" for a wired one on a device, "Loopback", "Bridge",
    // else its kernel name.
    static std::string displayName(const RouteNetlink::Link& link, const FileSystemRoot& root);
};

} // namespace tavrick
