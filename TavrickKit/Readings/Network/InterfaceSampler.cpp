/*
 * Builds the network reading from the kernel's interface files, the address list, link counters
 * and a Wi-Fi source. The constructor fills in the sources its caller left empty. Each read first
 * renews, when due, the chosen interfaces, their addresses and the primary one; it then takes the
 * counters of the chosen interfaces, works out rates against the read before and sorts what is
 * shown. Counters, link history and open speed files stay in the sampler between reads, so rates
 * need successive calls on one sampler, with `seconds` matching the gap between them.
 */
#include "Readings/Network/InterfaceSampler.h"

#include "Readings/Network/LinkTable.h"
#include "Readings/Network/WirelessLink.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrick {

namespace {

// Hardware types as an interface's "type" file gives them, compared in kindOf and
// listedInterfaces.
constexpr std::int64_t arphrdEther = 1;
constexpr std::int64_t arphrdLoopback = 772;

std::string netPath(const std::string& name, std::string_view file) {
    return "/sys/class/net/" + name + "/" + std::string(file);
}

// The address must be IPv4 or IPv6: whatever is not AF_INET is sized as an IPv6 address, so the
// caller checks the family first. NI_NUMERICHOST gives the digits without a name lookup.
std::optional<std::string> numericAddress(const sockaddr* address) {
    const socklen_t length = address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    char host[1025] = {};
    if (::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return std::nullopt;
    return std::string(host);
}

// Gives one entry per address, so an interface with two addresses appears twice and
// resolveInterfaces groups them by name. Nothing when the walk fails or is empty.
std::optional<std::vector<InterfaceSampler::AddressEntry>> machineAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0 || !list) return std::nullopt;
    std::vector<InterfaceSampler::AddressEntry> entries;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name) continue;
        std::optional<std::string> numeric;
        if (entry->ifa_addr && (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6))
            numeric = numericAddress(entry->ifa_addr);
        // Entries of other address families are kept without an address, so that an interface with
        // no IP address is still known by name. Name and address are copied here, as the list is
        // freed after the loop.
        entries.emplace_back(entry->ifa_name, std::move(numeric));
    }
    ::freeifaddrs(list);
    return entries;
}

// A recorded machine has no address walk of its own: its interfaces are the
// ones its interface folder lists, without addresses.
std::optional<std::vector<InterfaceSampler::AddressEntry>> listedNames(const FileSystemRoot& root) {
    std::vector<InterfaceSampler::AddressEntry> entries;
    for (const auto& name : root.list("/sys/class/net")) entries.emplace_back(name, std::nullopt);
    return entries;
}

// The order of kinds in the sorted reading, lowest first.
int kindRank(InterfaceKind kind) {
    switch (kind) {
    case InterfaceKind::physical:
        return 0;
    case InterfaceKind::tunnel:
        return 1;
    case InterfaceKind::virtual_:
        return 2;
    case InterfaceKind::other:
        return 3;
    }
    // Reached for a value outside the enumeration, which then sorts with `other`.
    return 3;
}

// Rate of a cumulative counter; 0 when it went back.
double perSecond(std::uint64_t current, std::uint64_t previous, double seconds) {
    if (current < previous) return 0;
    // Subtracted as integers before the conversion, so a small step between two very large
    // counters is not lost to rounding. The caller makes sure that `seconds` is above 0.
    return static_cast<double>(current - previous) / seconds;
}

// Looks a property up in udev's record of the network device. Index 2 with the key
// ID_MODEL_FROM_DATABASE reads /run/udev/data/n2 and takes what follows
// "E:ID_MODEL_FROM_DATABASE=". A value with nothing left after cleaning does not end the search.
std::optional<std::string> udevProperty(const FileSystemRoot& root, std::uint32_t index, std::string_view key) {
    auto text = root.readText("/run/udev/data/n" + std::to_string(index), 64 * 1024);
    if (!text) return std::nullopt;
    const std::string prefix = "E:" + std::string(key) + "=";
    for (auto line : split(*text, '\n')) {
        if (startsWith(line, prefix)) {
            std::string value = printable(utf8Repaired(line.substr(prefix.size())), 256);
            if (!value.empty()) return value;
        }
    }
    return std::nullopt;
}

} // namespace

// A source given by the caller is kept; the defaults capture their own copy of the root and not
// the sampler.
InterfaceSampler::InterfaceSampler(FileSystemRoot root, Sources sources)
    : root_(std::move(root)), sources_(std::move(sources)) {
    if (!sources_.addresses) {
        if (root_.isSystemRoot())
            sources_.addresses = machineAddresses;
        else
            sources_.addresses = [r = root_] { return listedNames(r); };
    }
    // Must come before the defaults below are filled in, as it tests whether the caller left both
    // sources empty. With either one given, or a root other than the system's, there is no link
    // table and read asks the sources instead.
    if (!sources_.counters && !sources_.mediaLink && root_.isSystemRoot()) links_ = std::make_unique<LinkTable>();
    if (!sources_.counters)
        sources_.counters = [r = root_](std::uint32_t index, tavrick_if_counters* out) {
            return tavrick_interface_data_read(r.root().c_str(), index, out);
        };
    if (!sources_.mediaLink)
        sources_.mediaLink = [r = root_](int fd, const char* name) {
            return tavrick_media_link(r.root().c_str(), fd, name);
        };
    if (!sources_.mediaDescription)
        sources_.mediaDescription = [r = root_](int fd, const char* name) {
            return tavrick_media_description(r.root().c_str(), fd, name);
        };
    if (!sources_.wifi) {
        sources_.wifi = [r = root_]() -> std::optional<WiFiReading> {
            auto status = WirelessLink::read(r);
            return status ? wifiReading(*status) : std::nullopt;
        };
    }
    // The socket is only a handle for the media queries. A negative result is accepted: read then
    // judges the link by the running flag.
    if (!sources_.openSocket) sources_.openSocket = [] { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); };
    mediaSocket_ = sources_.openSocket();
}

InterfaceSampler::~InterfaceSampler() {
    if (mediaSocket_ >= 0) ::close(mediaSocket_);
}

// Nothing for loopback or when the type cannot be read, and resolveInterfaces then drops the
// interface. The order of the tests matters: a device entry settles it first, so hardware that is
// not Ethernet counts as physical and not as a tunnel.
std::optional<InterfaceKind> InterfaceSampler::kindOf(const FileSystemRoot& root, const std::string& name) {
    auto type = root.readInt(netPath(name, "type"));
    if (!type || *type == arphrdLoopback) return std::nullopt;
    if (root.exists(netPath(name, "device"))) return InterfaceKind::physical;
    // tun and tap devices carry "tun_flags"; IP tunnels, point-to-point links
    // and WireGuard have no Ethernet framing; some Ethernet-framed tunnels
    // name their type in the device's description.
    if (root.exists(netPath(name, "tun_flags")) || *type != arphrdEther) return InterfaceKind::tunnel;
    if (auto uevent = root.readText(netPath(name, "uevent"), 16 * 1024)) {
        // "DEVTYPE=" is 8 characters long, so "DEVTYPE=vxlan" leaves "vxlan" and makes a tunnel,
        // while "DEVTYPE=bridge" is not in the list and ends as virtual.
        for (auto line : split(*uevent, '\n')) {
            if (!startsWith(line, "DEVTYPE=")) continue;
            auto devtype = trimmed(line.substr(8));
            if (devtype == "wireguard" || devtype == "vxlan" || devtype == "geneve" || devtype == "l2tp" ||
                devtype == "ppp")
                return InterfaceKind::tunnel;
        }
    }
    return InterfaceKind::virtual_;
}

// The interface of the IPv4 default route with the lowest metric; nothing without such a route.
// With default routes through eth0 at metric 100 and wlan0 at metric 600, eth0 is returned.
std::optional<std::string> InterfaceSampler::primaryInterface(const FileSystemRoot& root) {
    auto table = root.readText("/proc/net/route", 1 << 20);
    if (!table) return std::nullopt;
    constexpr unsigned long routeUp = 0x1;
    std::optional<std::string> best;
    unsigned long bestMetric = 0;
    bool header = true;
    for (auto line : split(*table, '\n')) {
        if (header) {
            header = false;
            continue;
        }
        // The columns used are 0 interface, 1 destination, 3 flags, 6 metric and 7 mask.
        // Destination, flags and mask are hexadecimal, the metric is decimal. A line that is too
        // short or does not parse is passed over.
        auto fields = splitWhitespace(line);
        if (fields.size() < 8) continue;
        auto hex = [](std::string_view text) { return parseWholeNumber<unsigned long>(text, 16); };
        auto destination = hex(fields[1]);
        auto flags = hex(fields[3]);
        auto mask = hex(fields[7]);
        auto metricField = parseWholeNumber<unsigned long>(fields[6]);
        if (!destination || !flags || !mask || !metricField) continue;
        const unsigned long metric = *metricField;
        // A default route has destination and mask both zero; it counts only while it is up.
        if (*destination != 0 || *mask != 0 || !(*flags & routeUp)) continue;
        // Strictly lower, so of two routes with equal metrics the one listed first stays.
        if (!best || metric < bestMetric) {
            best = std::string(fields[0]);
            bestMetric = metric;
        }
    }
    return best;
}

// Reads the speed in bits per second from the number before "base": "1000baseT" gives 1000 times a
// million, "2.5GBase-T" gives 2.5 times a billion. A name without "base" gives nothing.
std::optional<std::uint64_t> InterfaceSampler::speedFromMediaName(std::string_view name) {
    const std::string lower = lowercased(name);
    const auto base = lower.find("base");
    if (base == std::string::npos) return std::nullopt;
    // A view into `lower`, which has to outlive it.
    std::string_view number(lower.data(), base);
    double multiplier = 1'000'000;
    if (!number.empty() && number.back() == 'g') {
        number.remove_suffix(1);
        multiplier = 1'000'000'000;
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The number must use up all the text before "base"; leftover characters mean the name is not
    // understood.
    if (number.empty() || ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
    const double speed = value * multiplier;
    // A speed that is not a finite, non-negative number of bits that fits
    // 64 bits names no speed at all.
    if (!std::isfinite(speed) || speed < 0 || speed >= 18446744073709551616.0) return std::nullopt;
    // The conversion is defined only below 2 to the power of 64. The check above uses that bound
    // with >= because a double cannot hold UINT64_MAX exactly.
    return static_cast<std::uint64_t>(speed);
}

// Takes the code that wifiBandCode gives for a frequency; an unlisted code leaves the band absent.
std::optional<std::string> InterfaceSampler::bandName(int code) {
    switch (code) {
    case 1:
        return "2.4 GHz";
    case 2:
        return "5 GHz";
    case 3:
        return "6 GHz";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> InterfaceSampler::phyModeName(int code) {
    switch (code) {
    case 1:
        return "802.11a";
    case 2:
        return "802.11b";
    case 3:
        return "802.11g";
    case 4:
        return "Wi-Fi 4";
    case 5:
        return "Wi-Fi 5";
    case 6:
        return "Wi-Fi 6";
    case 7:
        return "Wi-Fi 7";
    default:
        return std::nullopt;
    }
}

// Nothing when the interface has no name or its radio is off. Other gaps in the status just leave
// their field unset.
std::optional<WiFiReading> InterfaceSampler::wifiReading(const WirelessStatus& status) {
    if (status.interface.empty() || !status.powerOn) return std::nullopt;
    WiFiReading wifi;
    wifi.interface = status.interface;
    if (status.ssid) {
        // Network names are free bytes, so the text is repaired as UTF-8 before unprintable
        // characters are dealt with. A name left empty by this is treated as absent.
        std::string ssid = printable(utf8Repaired(*status.ssid), 32);
        if (!ssid.empty()) wifi.ssid = ssid;
    }
    // A signal or noise of 0 counts as not measured.
    if (status.signal && *status.signal != 0) wifi.rssi = status.signal;
    if (status.noise && *status.noise != 0) wifi.noise = status.noise;
    if (status.transmitRate && std::isfinite(*status.transmitRate) && *status.transmitRate > 0)
        wifi.transmitRate = status.transmitRate;
    if (status.frequency) {
        wifi.channel = wifiChannel(*status.frequency);
        wifi.band = bandName(wifiBandCode(*status.frequency));
    }
    wifi.phyMode = phyModeName(wifiPhyModeCode(status));
    return wifi;
}

// What is known of an interface holds for one pair of name and index. When a name returns with
// another index it is a different interface, so its entry is replaced by an empty one and its kind
// and medium are found anew.
InterfaceSampler::Identity& InterfaceSampler::identity(const std::string& name, std::int64_t index) {
    auto it = identities_.find(name);
    if (it == identities_.end() || it->second.index != index) {
        Identity fresh;
        fresh.index = index;
        it = identities_.insert_or_assign(name, std::move(fresh)).first;
    }
    return it->second;
}

std::map<std::string, InterfaceSampler::Listed> InterfaceSampler::listedInterfaces() {
    std::map<std::string, Listed> listed;
    for (const auto& name : root_.list("/sys/class/net")) {
        // Wi-Fi and bridge interfaces report the Ethernet type too, so they are tested before it.
        // An unreadable type compares unequal and ends as `other`.
        auto medium = [&] {
            if (root_.exists(netPath(name, "wireless")) || root_.exists(netPath(name, "phy80211")))
                return InterfaceMedium::wifi;
            if (root_.exists(netPath(name, "bridge"))) return InterfaceMedium::bridge;
            if (root_.readInt(netPath(name, "type")) == arphrdEther) return InterfaceMedium::ethernet;
            return InterfaceMedium::other;
        };
        Listed entry;
        entry.index = root_.readInt(netPath(name, "ifindex"));
        // Without an index there is no identity to keep the medium in, so it is probed directly.
        entry.medium = entry.index ? identity(name, *entry.index).medium.get(medium) : medium();
        // The range check comes before the narrowing, as a cut-off index would name another
        // device's udev record.
        if (entry.index && *entry.index > 0 && *entry.index <= UINT32_MAX)
            entry.displayName = udevProperty(root_, static_cast<std::uint32_t>(*entry.index), "ID_MODEL_FROM_DATABASE");
        listed[name] = std::move(entry);
    }
    return listed;
}

// Joins the address walk with the interface folder and replaces the chosen list, the primary
// interface and the caches that depend on them. Names keep the order in which the walk first gave
// them. When the walk fails, no interface is chosen until the next resolve.
void InterfaceSampler::resolveInterfaces() {
    std::vector<std::string> names;
    std::map<std::string, std::vector<std::string>> addresses;
    if (auto entries = sources_.addresses()) {
        for (auto& [name, numeric] : *entries) {
            if (!addresses.count(name)) {
                names.push_back(name);
                // Creates an empty list, so that a name without addresses is remembered and not
                // added twice.
                addresses[name];
            }
            // IPv6 link-local addresses are left out. An interface that is not physical and has no
            // other address therefore counts as having none, and read does not show it.
            if (numeric && !startsWith(*numeric, "fe80:")) addresses[name].push_back(*numeric);
        }
    }

    const auto listed = listedInterfaces();
    std::vector<Chosen> chosen;
    for (const auto& name : names) {
        const auto it = listed.find(name);
        // A name the folder did not list gets one direct look at its index; without a usable index
        // it is dropped.
        auto index = it != listed.end() ? it->second.index : root_.readInt(netPath(name, "ifindex"));
        if (!index || *index <= 0 || *index > UINT32_MAX) continue;
        auto kind = identity(name, *index).kind.get([&] { return kindOf(root_, name); });
        if (!kind) continue;
        Chosen entry;
        entry.name = name;
        entry.index = static_cast<std::uint32_t>(*index);
        entry.kind = *kind;
        if (it != listed.end()) {
            entry.medium = it->second.medium;
            entry.displayName = it->second.displayName;
        }
        entry.addresses = addresses[name];
        chosen.push_back(std::move(entry));
    }
    chosen_ = std::move(chosen);
    primary_ = primaryInterface(root_);
    // What is known of interfaces that went away is let go.
    for (auto known = identities_.begin(); known != identities_.end();)
        known =
            listed.count(known->first) || addresses.count(known->first) ? std::next(known) : identities_.erase(known);
    // The speed files of interfaces no longer chosen are let go.
    for (auto it = speedFiles_.begin(); it != speedFiles_.end();) {
        const bool kept =
            std::any_of(chosen_.begin(), chosen_.end(), [&](const Chosen& c) { return c.name == it->first; });
        it = kept ? std::next(it) : speedFiles_.erase(it);
    }
}

// The speed in bits per second, 0 when it is not known. A file holding "2500" gives 2,500,000,000.
// The file is kept open per name until resolveInterfaces finds the interface no longer chosen.
std::uint64_t InterfaceSampler::linkSpeed(const std::string& name) {
    auto it = speedFiles_.find(name);
    if (it == speedFiles_.end()) it = speedFiles_.emplace(name, KeptFile(root_, netPath(name, "speed"))).first;
    // The speed in Mb/s; -1 or an unreadable file (a link that is down)
    // when the driver does not know it.
    auto text = it->second.read(64);
    if (!text) return 0;
    auto line = text->substr(0, text->find('\n'));
    auto mbps = parseWholeNumber<std::int64_t>(line);
    // The upper bound keeps the multiplication below from overflowing.
    if (!mbps || *mbps <= 0 || static_cast<std::uint64_t>(*mbps) > UINT64_MAX / 1'000'000) return 0;
    return static_cast<std::uint64_t>(*mbps) * 1'000'000;
}

NetworkReading InterfaceSampler::read(double seconds, double now) {
    // Resolves on the first read, after the interval, and when the clock went back, which would
    // otherwise hold the old list until time caught up.
    if (!resolvedAt_ || now < *resolvedAt_ || now - *resolvedAt_ >= resolveInterval) {
        resolveInterfaces();
        resolvedAt_ = now;
    }

    // One dump for every interface; the shim's files when it cannot be read.
    const bool fromTable = links_ && links_->refresh();

    std::map<std::string, Counters> current;
    std::vector<InterfaceReading> readings;
    for (const auto& interface : chosen_) {
        tavrick_if_counters record{};
        const LinkTable::Link* entry = nullptr;
        if (fromTable) {
            entry = links_->find(interface.index);
            // An interface that is gone or down is skipped before its counters are stored, so it
            // has no rates on the first read after it returns.
            if (!entry || entry->counters.up == 0) continue;
            record = entry->counters;
        } else if (sources_.counters(interface.index, &record) != 0 || record.up == 0) {
            continue;
        }
        const Counters counters{record.bytes_in, record.bytes_out, record.packets_in, record.packets_out,
                                record.input_errors + record.output_errors};
        // Stored before it is decided whether the interface is shown, so one that appears later
        // has rates at once.
        current[interface.name] = counters;

        bool isLinked = false;
        if (mediaSocket_ < 0) {
            isLinked = record.running != 0;
        } else {
            // 1 means linked, and -1 leaves the answer to the running flag; any other value means
            // not linked.
            const std::int32_t link = entry ? entry->carrier : sources_.mediaLink(mediaSocket_, interface.name.c_str());
            isLinked = link == 1 || (link == -1 && record.running != 0);
        }
        // Only physical interfaces ask whether they were ever linked, so only
        // their names are kept: the set stays as small as the hardware.
        if (isLinked && interface.kind == InterfaceKind::physical) linked_.insert(interface.name);

        // Physical interfaces show once they have been linked, even after the cable is pulled; the
        // others need an address. Both need at least one packet.
        const bool hasPackets = counters.packetsIn != 0 || counters.packetsOut != 0;
        const bool shown = interface.kind == InterfaceKind::physical ? linked_.count(interface.name) && hasPackets
                                                                     : !interface.addresses.empty() && hasPackets;
        if (!shown) continue;

        InterfaceReading reading;
        reading.id = interface.name;
        reading.displayName = interface.displayName;
        reading.kind = interface.kind;
        reading.medium = interface.medium;
        reading.isLinked = isLinked;
        reading.isPrimary = primary_ && *primary_ == interface.name;

        if (isLinked && interface.kind == InterfaceKind::physical && interface.medium != InterfaceMedium::wifi) {
            // A table entry carries no speed used here, so the speed file is read; otherwise the
            // record has it. At 4294967295, the largest 32-bit value, the media description is
            // asked, and when it gives a name, that name alone decides. Without a name, a value
            // below 1001, such as the 0 of an unknown speed, sets nothing.
            const std::uint64_t baud = entry ? linkSpeed(interface.name) : record.baud_rate;
            const char* mediaName = nullptr;
            if (mediaSocket_ >= 0 && baud == 4294967295u)
                mediaName = sources_.mediaDescription(mediaSocket_, interface.name.c_str());
            if (mediaName)
                reading.linkSpeed = speedFromMediaName(mediaName);
            else if (baud >= 1001)
                reading.linkSpeed = baud;
        }

        // Without earlier counters or a positive interval the rates keep their defaults. Going
        // from 1,000,000 to 3,000,000 bytes in 2 seconds gives 1,000,000 per second.
        if (auto previous = previous_.find(interface.name); previous != previous_.end() && seconds > 0) {
            const Counters& p = previous->second;
            reading.receivedPerSecond = perSecond(counters.bytesIn, p.bytesIn, seconds);
            reading.sentPerSecond = perSecond(counters.bytesOut, p.bytesOut, seconds);
            reading.packetsInPerSecond = perSecond(counters.packetsIn, p.packetsIn, seconds);
            reading.packetsOutPerSecond = perSecond(counters.packetsOut, p.packetsOut, seconds);
            reading.errorsPerSecond = perSecond(counters.errors, p.errors, seconds);
        }
        reading.received = counters.bytesIn;
        reading.sent = counters.bytesOut;
        reading.addresses = interface.addresses;
        readings.push_back(std::move(reading));
    }
    // Replaced as a whole, which also forgets the interfaces that were not counted this time.
    previous_ = std::move(current);

    // The primary interface leads whatever its kind, then kinds by rank, then names, so the order
    // does not change between reads by chance.
    std::stable_sort(readings.begin(), readings.end(), [](const InterfaceReading& a, const InterfaceReading& b) {
        if (a.isPrimary != b.isPrimary) return a.isPrimary;
        const int ra = kindRank(a.kind), rb = kindRank(b.kind);
        if (ra != rb) return ra < rb;
        return a.id < b.id;
    });

    // Wi-Fi has its own interval; reads in between repeat the last result, even an empty one.
    if (!wifiReadAt_ || now < *wifiReadAt_ || now - *wifiReadAt_ >= wifiInterval) {
        wifi_ = sources_.wifi();
        wifiReadAt_ = now;
    }
    // The Wi-Fi reading is copied, not moved, as later reads may return it again.
    return NetworkReading{std::move(readings), wifi_};
}

} // namespace tavrick
