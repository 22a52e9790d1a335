/*
 * Finds the name of the joined Wi-Fi network by asking nl80211 over generic netlink. name()
 * resolves the family's number, asks for the interface's description and takes the SSID from it,
 * or from a scan dump when the description has none. The parsing functions work only on messages
 * already received and keep no state between calls. isConnectionEvent() stands apart from that
 * path: it sorts incoming messages for a caller that listens for changes.
 */
#include "NetworkDiagnostics/WifiNetwork.h"

#include "Support/Text.h"

#include <cstring>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

namespace tavrick {

namespace {

// Generic netlink messages start with a command byte, a version byte and two
// reserved bytes, then the attributes.
std::optional<std::uint8_t> genericCommand(const NetlinkMessage& message) {
    if (message.payload.size() < GENL_HDRLEN) return std::nullopt;
    return message.payload[0];
}

std::vector<NetlinkAttribute> genericAttributes(const NetlinkMessage& message) {
    // A payload that is exactly the header carries no attributes, hence <= here where
    // genericCommand() uses <.
    if (message.payload.size() <= GENL_HDRLEN) return {};
    return netlinkAttributes(std::span<const std::uint8_t>(message.payload).subspan(GENL_HDRLEN));
}

std::vector<std::uint8_t> genericRequest(std::uint8_t command, std::uint8_t version) {
    genlmsghdr header{};
    header.cmd = command;
    header.version = version;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&header);
    // The header is four bytes, already a multiple of netlink's alignment, so attributes can be
    // appended straight after it.
    return std::vector<std::uint8_t>(raw, raw + sizeof header);
}

} // namespace

std::optional<std::string> WifiNetwork::displayName(std::span<const std::uint8_t> ssid) {
    // A name over the limit is refused, not cut short.
    if (ssid.empty() || ssid.size() > maxNameBytes) return std::nullopt;
    std::string text = printable(utf8Repaired(std::string_view(reinterpret_cast<const char*>(ssid.data()), ssid.size())),
                                 static_cast<std::int64_t>(maxNameBytes));
    // Bytes that were all removed as unprintable leave no name to show.
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<WifiNetwork::Family> WifiNetwork::parseFamily(const NetlinkMessage& reply) {
    auto attributes = genericAttributes(reply);
    auto id = findAttribute(attributes, CTRL_ATTR_FAMILY_ID);
    // The id is indispensable, as later requests are addressed to it; a family without groups is
    // still returned.
    if (!id || !id->u16()) return std::nullopt;
    Family family;
    family.id = *id->u16();
    if (auto groups = findAttribute(attributes, CTRL_ATTR_MCAST_GROUPS)) {
        // The groups are nested two deep: a list of entries, each holding its own name and number
        // attributes. An entry lacking either is left out and the rest are kept.
        for (const auto& entry : netlinkAttributes(groups->data)) {
            auto fields = netlinkAttributes(entry.data);
            auto name = findAttribute(fields, CTRL_ATTR_MCAST_GRP_NAME);
            auto number = findAttribute(fields, CTRL_ATTR_MCAST_GRP_ID);
            if (name && number && number->u32()) family.groups.emplace_back(name->text(), *number->u32());
        }
    }
    return family;
}

std::optional<WifiNetwork::Family> WifiNetwork::resolveFamily(NetlinkSocket& socket, std::string_view name) {
    auto request = genericRequest(CTRL_CMD_GETFAMILY, 1);
    appendNetlinkAttribute(request, CTRL_ATTR_FAMILY_NAME, name);
    // The controller has a fixed id, whereas other families such as nl80211 get theirs at run time
    // and must be looked up by name.
    auto reply = socket.request(GENL_ID_CTRL, 0, request);
    if (!reply || reply->empty()) return std::nullopt;
    return parseFamily(reply->front());
}

std::optional<std::string> WifiNetwork::nameFromInterface(const NetlinkMessage& reply) {
    auto attributes = genericAttributes(reply);
    auto type = findAttribute(attributes, NL80211_ATTR_IFTYPE);
    if (!type || !type->u32()) return std::nullopt;
    // An access point also has an SSID, but that is the network it offers, not one it has joined.
    if (*type->u32() != NL80211_IFTYPE_STATION && *type->u32() != NL80211_IFTYPE_P2P_CLIENT) return std::nullopt;
    auto ssid = findAttribute(attributes, NL80211_ATTR_SSID);
    if (!ssid) return std::nullopt;
    return displayName(ssid->data);
}

std::optional<std::string> WifiNetwork::nameFromElements(std::span<const std::uint8_t> elements) {
    // Each element: an id byte, a length byte, that many bytes. The SSID has id 0.
    std::size_t offset = 0;
    // The offset never passes the end, because the length check below comes before each advance,
    // so this unsigned subtraction cannot wrap. With the bytes 1 1 130 0 3 a b c, the first
    // element moves the offset to 3, and the second has id 0 and length 3, giving "abc".
    while (elements.size() - offset >= 2) {
        std::uint8_t id = elements[offset];
        std::size_t length = elements[offset + 1];
        if (length > elements.size() - offset - 2) return std::nullopt;
        if (id == 0) return displayName(elements.subspan(offset + 2, length));
        offset += 2 + length;
    }
    return std::nullopt;
}

std::optional<std::string> WifiNetwork::nameFromScan(const std::vector<NetlinkMessage>& dump) {
    for (const auto& message : dump) {
        auto bss = findAttribute(genericAttributes(message), NL80211_ATTR_BSS);
        if (!bss) continue;
        auto fields = netlinkAttributes(bss->data);
        auto status = findAttribute(fields, NL80211_BSS_STATUS);
        if (!status || !status->u32()) continue;
        if (*status->u32() != NL80211_BSS_STATUS_ASSOCIATED && *status->u32() != NL80211_BSS_STATUS_IBSS_JOINED)
            continue;
        auto elements = findAttribute(fields, NL80211_BSS_INFORMATION_ELEMENTS);
        // The beacon's elements stand in only when the general attribute is absent, not when it
        // holds no usable name.
        if (!elements) elements = findAttribute(fields, NL80211_BSS_BEACON_IES);
        if (!elements) continue;
        if (auto name = nameFromElements(elements->data)) return name;
    }
    return std::nullopt;
}

bool WifiNetwork::isConnectionEvent(const NetlinkMessage& message, std::uint16_t familyId) {
    // Command numbers have meaning only within their family, so the type is compared first.
    if (message.type != familyId) return false;
    auto command = genericCommand(message);
    return command && (*command == NL80211_CMD_CONNECT || *command == NL80211_CMD_ROAM ||
                       *command == NL80211_CMD_DISCONNECT);
}

std::optional<std::string> WifiNetwork::name(int interfaceIndex) {
    if (interfaceIndex <= 0) return std::nullopt;
    auto socket = NetlinkSocket::open(NETLINK_GENERIC);
    if (!socket) return std::nullopt;
    auto family = resolveFamily(*socket, NL80211_GENL_NAME);
    if (!family) return std::nullopt;

    auto request = genericRequest(NL80211_CMD_GET_INTERFACE, 0);
    appendNetlinkAttribute(request, NL80211_ATTR_IFINDEX, static_cast<std::uint32_t>(interfaceIndex));
    // An interface that is not wireless is answered with an error.
    auto reply = socket->request(family->id, 0, request);
    if (!reply || reply->empty()) return std::nullopt;
    {
        // nameFromInterface() returns nothing both for a non-client interface and for a client
        // without an SSID. Checking the type here ends the search for the first and lets only the
        // second go on to the scan.
        auto attributes = genericAttributes(reply->front());
        auto type = findAttribute(attributes, NL80211_ATTR_IFTYPE);
        if (!type || !type->u32()) return std::nullopt;
        if (*type->u32() != NL80211_IFTYPE_STATION && *type->u32() != NL80211_IFTYPE_P2P_CLIENT)
            return std::nullopt;
    }
    if (auto name = nameFromInterface(reply->front())) return name;

    // Older kernels leave the name out of the interface description; the
    // scan results mark the station the interface has joined.
    auto scanRequest = genericRequest(NL80211_CMD_GET_SCAN, 0);
    appendNetlinkAttribute(scanRequest, NL80211_ATTR_IFINDEX, static_cast<std::uint32_t>(interfaceIndex));
    auto dump = socket->request(family->id, NLM_F_DUMP, scanRequest);
    if (!dump) return std::nullopt;
    return nameFromScan(*dump);
}

} // namespace tavrick
