#pragma once

#include "Readings/Network/NetworkReading.h"
#include "Shim/InterfaceMedia.h"
#include "Support/FileSystemRoot.h"
#include "Support/KeptFile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavrick {

class LinkTable;
struct WirelessStatus;

// Chooses the network interfaces worth showing, turns their kernel counters
// into rates each tick, marks the one that carries the default IPv4 route and
// adds the Wi-Fi link. Used from one thread at a time.
class InterfaceSampler {
public:
    // Seconds between two walks of the interface list.
    static constexpr double resolveInterval = 10;
    // Seconds between two reads of the Wi-Fi link.
    static constexpr double wifiInterval = 5;

    struct Chosen {
        std::string name;
        std::uint32_t index = 0;
        InterfaceKind kind = InterfaceKind::physical;
        std::optional<InterfaceMedium> medium;
        std::optional<std::string> displayName;
        std::vector<std::string> addresses;
        bool operator==(const Chosen&) const = default;
    };

    struct Counters {
        std::uint64_t bytesIn = 0;
        std::uint64_t bytesOut = 0;
        std::uint64_t packetsIn = 0;
        std::uint64_t packetsOut = 0;
        // Input plus output errors.
        std::uint64_t errors = 0;
    };

    // One entry of the interface-address walk: the interface's name and, for
    // an IPv4 or IPv6 entry, the address in numeric form.
    using AddressEntry = std::pair<std::string, std::optional<std::string>>;

    // Where the sampler's facts come from. Each one left empty is the
    // machine's (under the sampler's root; the counters and media through
    // the shim). On this machine itself, with neither the counters nor the
    // link state given, both come from one link table read per tick, and
    // the shim only stands in when that cannot be read.
    struct Sources {
        // The walk in the kernel's order; nothing when it failed.
        std::function<std::optional<std::vector<AddressEntry>>()> addresses;
        std::function<std::int32_t(std::uint32_t, tavrick_if_counters*)> counters;
        std::function<std::int32_t(int, const char*)> mediaLink;
        std::function<const char*(int, const char*)> mediaDescription;
        std::function<std::optional<WiFiReading>()> wifi;
        // Opens the socket for media queries; -1 when that fails.
        std::function<int()> openSocket;
    };

    explicit InterfaceSampler(FileSystemRoot root, Sources sources = {});
    ~InterfaceSampler();
    InterfaceSampler(const InterfaceSampler&) = delete;
    InterfaceSampler& operator=(const InterfaceSampler&) = delete;

    // `seconds` is the time since the previous network read (0 the first
    // time), `now` the sampler's boot-time clock in seconds.
    NetworkReading read(double seconds, double now);

    const std::vector<Chosen>& chosen() const { return chosen_; }
    const std::optional<std::string>& primary() const { return primary_; }

    // What an interface is, by the kernel's description of it; nothing for an
    // interface not worth choosing (loopback). A real device's port is
    // physical; a tun or tap device, a point-to-point or IP tunnel and a
    // WireGuard link are tunnels; any other software interface (bridge, veth,
    // VLAN, bond...) is virtual.
    static std::optional<InterfaceKind> kindOf(const FileSystemRoot& root, const std::string& name);
    // The interface of the IPv4 default route with the lowest metric, from
    // the kernel's routing table.
    static std::optional<std::string> primaryInterface(const FileSystemRoot& root);
    // The link speed in bits per second named by an Ethernet media text
    // ("1000baseT" 1,000,000,000, "10Gbase-T" 10,000,000,000): the number
    // before "base", in Gbit/s when it ends in "g", else in Mbit/s. Nothing
    // without "base", when the number does not parse or does not fit.
    static std::optional<std::uint64_t> speedFromMediaName(std::string_view name);
    // The reading of the Wi-Fi link; nothing when it is off.
    static std::optional<WiFiReading> wifiReading(const WirelessStatus& status);
    // The band and standard texts of the Wi-Fi reading, by their codes.
    static std::optional<std::string> bandName(int code);
    static std::optional<std::string> phyModeName(int code);

private:
    // A fact of an interface that holds while the interface lives: looked
    // up at each walk until two walks in a row agree (an interface being
    // made may not show everything yet), then kept.
    template <typename T> struct Settled {
        std::optional<T> value;
        bool settled = false;
        template <typename Read> T get(Read read) {
            if (settled) return *value;
            T now = read();
            settled = value && *value == now;
            value = now;
            return now;
        }
    };
    // What is kept of an interface, by its name and index: a name that comes
    // back with another index is another interface.
    struct Identity {
        std::int64_t index = 0;
        Settled<std::optional<InterfaceKind>> kind;
        Settled<InterfaceMedium> medium;
    };
    // An interface of the machine's interface folder.
    struct Listed {
        std::optional<std::int64_t> index;
        InterfaceMedium medium = InterfaceMedium::other;
        std::optional<std::string> displayName;
    };

    void resolveInterfaces();
    // The link speed in bits per second from the interface's speed file,
    // kept open between reads; 0 when the driver gives none.
    std::uint64_t linkSpeed(const std::string& name);
    // The index, medium and display name of each interface the machine lists.
    std::map<std::string, Listed> listedInterfaces();
    Identity& identity(const std::string& name, std::int64_t index);

    FileSystemRoot root_;
    Sources sources_;
    std::vector<Chosen> chosen_;
    std::optional<std::string> primary_;
    std::optional<double> resolvedAt_;
    std::map<std::string, Counters> previous_;
    // Every interface seen with its link up since the sampler was made.
    std::set<std::string> linked_;
    int mediaSocket_ = -1;
    // The machine's link table, when it stands in for the counters and the
    // link state; null otherwise.
    std::unique_ptr<LinkTable> links_;
    std::map<std::string, KeptFile, std::less<>> speedFiles_;
    std::map<std::string, Identity> identities_;
    std::optional<WiFiReading> wifi_;
    std::optional<double> wifiReadAt_;
};

} // namespace tavrick
