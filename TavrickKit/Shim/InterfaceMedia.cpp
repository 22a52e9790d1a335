#include "Shim/InterfaceMedia.h"

#include "Shim/ShimRoot.h"

#include "Support/FileSystemRoot.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <net/if.h>

namespace {

using tavrick::FileSystemRoot;

constexpr std::uint32_t flagUp = 0x1;

// At most 15 characters of the name count, as in the kernel's name field.
// Names that could leave the interface folder are refused.
std::optional<std::string> interfaceName(const char* name) {
    if (!name) return std::nullopt;
    std::string value(name, strnlen(name, IFNAMSIZ - 1));
    if (value.empty() || value == "." || value == ".." || value.find('/') != std::string::npos)
        return std::nullopt;
    return value;
}

std::string netPath(const std::string& name, std::string_view file) {
    std::string path = "/sys/class/net/" + name;
    if (!file.empty()) {
        path += '/';
        path += file;
    }
    return path;
}

std::optional<std::uint64_t> parseHex(std::string_view text) {
    text = tavrick::trimmed(text);
    if (tavrick::startsWith(text, "0x") || tavrick::startsWith(text, "0X")) text.remove_prefix(2);
    return tavrick::parseWholeNumber<std::uint64_t>(text, 16);
}

// The link speed in Mb/s; nothing when the driver does not know it (it reads
// -1, or the file cannot be read while the link is down).
std::optional<std::uint64_t> speedMbps(const FileSystemRoot& root, const std::string& name) {
    auto speed = root.readInt(netPath(name, "speed"));
    if (!speed || *speed <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(*speed);
}

std::optional<std::string> nameOfIndex(const FileSystemRoot& root, std::uint32_t index) {
    if (index == 0) return std::nullopt;
    if (root.isSystemRoot()) {
        char buffer[IF_NAMESIZE] = {};
        if (::if_indextoname(index, buffer)) return std::string(buffer);
        return std::nullopt;
    }
    for (const auto& name : root.list("/sys/class/net")) {
        auto value = root.readInt(netPath(name, "ifindex"));
        if (value && *value == static_cast<std::int64_t>(index)) return name;
    }
    return std::nullopt;
}

struct MediaName {
    std::uint64_t mbps;
    const char* text;
};

// Twisted-pair subtypes where the speed has one, direct-attach copper above.
constexpr MediaName ethernetMedia[] = {
    {10, "10baseT/UTP"},        {100, "100baseTX"},         {1000, "1000baseT"},
    {2500, "2500Base-T"},       {5000, "5000Base-T"},       {10000, "10Gbase-T"},
    {25000, "25Gbase-CR"},      {40000, "40Gbase-CR4"},     {50000, "50Gbase-CR2"},
    {100000, "100Gbase-CR4"},   {200000, "200Gbase-CR4"},   {400000, "400Gbase-CR8"},
};

constexpr std::int64_t arphrdEther = 1;

} // namespace

extern "C" int32_t tavrick_media_link(const char* root, int, const char* name) {
    auto interface = interfaceName(name);
    if (!interface) return -1;
    auto carrier = tavrick::shim::rootOf(root).readInt(netPath(*interface, "carrier"));
    if (!carrier) return -1;
    return *carrier != 0 ? 1 : 0;
}

extern "C" const char* tavrick_media_description(const char* rootPath, int, const char* name) {
    auto interface = interfaceName(name);
    if (!interface) return nullptr;
    const FileSystemRoot root = tavrick::shim::rootOf(rootPath);
    // Wired Ethernet: an Ethernet-framed port of a real device that is
    // neither a wireless card nor a bridge.
    auto type = root.readInt(netPath(*interface, "type"));
    if (!type || *type != arphrdEther) return nullptr;
    if (!root.exists(netPath(*interface, "device"))) return nullptr;
    if (root.exists(netPath(*interface, "wireless")) || root.exists(netPath(*interface, "phy80211")) ||
        root.exists(netPath(*interface, "bridge")))
        return nullptr;
    auto mbps = speedMbps(root, *interface);
    if (!mbps) return nullptr;
    for (const auto& media : ethernetMedia)
        if (media.mbps == *mbps) return media.text;
    return nullptr;
}

extern "C" int32_t tavrick_interface_data_read(const char* rootPath, uint32_t index, tavrick_if_counters* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    const FileSystemRoot root = tavrick::shim::rootOf(rootPath);
    auto name = nameOfIndex(root, index);
    if (!name) return -1;

    auto flagsText = root.readLine(netPath(*name, "flags"));
    auto flags = flagsText ? parseHex(*flagsText) : std::nullopt;
    if (!flags) return -1;
    auto counter = [&](std::string_view file) -> std::optional<std::uint64_t> {
        return root.readUInt(netPath(*name, std::string("statistics/") + std::string(file)));
    };
    auto bytesIn = counter("rx_bytes");
    auto bytesOut = counter("tx_bytes");
    auto packetsIn = counter("rx_packets");
    auto packetsOut = counter("tx_packets");
    if (!bytesIn || !bytesOut || !packetsIn || !packetsOut) return -1;

    tavrick_if_counters record{};
    record.up = (*flags & flagUp) ? 1 : 0;
    // The kernel's running flag is not among the flags the interface file
    // shows: it is set when the interface is up and its operational state is
    // up, or unknown for drivers that do not report one (loopback, tunnels).
    auto operstate = root.readLine(netPath(*name, "operstate"));
    record.running = (record.up && operstate && (*operstate == "up" || *operstate == "unknown")) ? 1 : 0;
    record.bytes_in = *bytesIn;
    record.bytes_out = *bytesOut;
    record.packets_in = *packetsIn;
    record.packets_out = *packetsOut;
    record.input_errors = counter("rx_errors").value_or(0);
    record.output_errors = counter("tx_errors").value_or(0);
    record.input_drops = counter("rx_dropped").value_or(0);
    if (auto mbps = speedMbps(root, *name); mbps && *mbps <= UINT64_MAX / 1'000'000)
        record.baud_rate = *mbps * 1'000'000;
    *out = record;
    return 0;
}
