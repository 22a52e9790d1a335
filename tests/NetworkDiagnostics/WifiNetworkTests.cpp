/*
 * Checks how WifiNetwork gets a network's name, a netlink family and connection events out of raw
 * bytes. Apart from the last test, which asks by interface index, the input is assembled in
 * memory, so no wireless hardware is needed. The attribute and u32 helpers each return one encoded
 * attribute, operator+ joins them, and genericMessage puts the joined list behind the header.
 * Passing a joined list as the value of another attribute gives the nested layouts of scan results
 * and multicast groups.
 */
#include "NetworkDiagnostics/WifiNetwork.h"

#include <gtest/gtest.h>

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

namespace tavrick {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes is only an alias of a standard vector, so argument-dependent lookup would not find this
// operator; callers find it because they sit in the same namespace.
Bytes operator+(Bytes a, const Bytes& b) {
    a.reserve(a.size() + b.size());
    for (std::uint8_t byte : b) a.push_back(byte);
    return a;
}

// Generic netlink messages built by hand: command byte, version, two
// reserved bytes, then attributes.
NetlinkMessage genericMessage(std::uint16_t family, std::uint8_t command, const Bytes& attributes) {
    // The family goes into the message type, not the payload, and an empty attribute list still
    // leaves the four header bytes.
    NetlinkMessage message;
    message.type = family;
    message.payload = Bytes{command, 1, 0, 0} + attributes;
    return message;
}

Bytes attribute(std::uint16_t type, const Bytes& value) {
    Bytes out;
    appendNetlinkAttribute(out, type, value);
    return out;
}

Bytes u32(std::uint16_t type, std::uint32_t value) {
    Bytes out;
    appendNetlinkAttribute(out, type, value);
    return out;
}

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(WifiNetwork, NameFromInterfaceOfAClient) {
    auto station = genericMessage(30, NL80211_CMD_NEW_INTERFACE,
                                  u32(NL80211_ATTR_IFINDEX, 3) + u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION) +
                                      attribute(NL80211_ATTR_SSID, textBytes("Home Network")));
    EXPECT_EQ(WifiNetwork::nameFromInterface(station), "Home Network");

    // An SSID is present here too, but the interface offers that network instead of having joined
    // it, so the interface type decides.
    auto accessPoint = genericMessage(30, NL80211_CMD_NEW_INTERFACE,
                                      u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_AP) +
                                          attribute(NL80211_ATTR_SSID, textBytes("Hotspot")));
    EXPECT_EQ(WifiNetwork::nameFromInterface(accessPoint), std::nullopt);

    auto notJoined = genericMessage(30, NL80211_CMD_NEW_INTERFACE, u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION));
    EXPECT_EQ(WifiNetwork::nameFromInterface(notJoined), std::nullopt);
}

TEST(WifiNetwork, NamesAreCleanedAndBounded) {
    EXPECT_EQ(WifiNetwork::displayName(textBytes("Caf\xc3\xa9")), "Caf\xc3\xa9");
    // The byte ff can't occur in UTF-8, so it becomes U+FFFD, which is encoded as ef bf bd.
    EXPECT_EQ(WifiNetwork::displayName(textBytes("Bad\xff")), "Bad\xef\xbf\xbd");
    // Escape and the right-to-left override (e2 80 ae) are dropped, while the printable rest of
    // the colour sequence, [31m, stays.
    EXPECT_EQ(WifiNetwork::displayName(textBytes("a\x1b[31mb\xe2\x80\xae")), "a[31mb");
    EXPECT_EQ(WifiNetwork::displayName(Bytes{}), std::nullopt);
    // An SSID holds at most 32 bytes, so 33 are refused whole, not cut to fit.
    EXPECT_EQ(WifiNetwork::displayName(Bytes(33, 'x')), std::nullopt);
    EXPECT_EQ(WifiNetwork::displayName(Bytes(32, 'x')), std::string(32, 'x'));
    // Removing the control byte leaves nothing, which counts as no name, not as an empty one.
    EXPECT_EQ(WifiNetwork::displayName(Bytes{0x07}), std::nullopt);
}

TEST(WifiNetwork, NameFromElements) {
    // One element with id 1, length 2 and two bytes of content, so a reader must step over four
    // bytes to reach the SSID element behind it, whose id is 0.
    Bytes rates = {1, 2, 0x82, 0x84};
    EXPECT_EQ(WifiNetwork::nameFromElements(rates + Bytes{0, 4} + textBytes("Cafe")), "Cafe");
    EXPECT_EQ(WifiNetwork::nameFromElements(Bytes{0, 4} + textBytes("Cafe") + rates), "Cafe");
    EXPECT_EQ(WifiNetwork::nameFromElements(rates), std::nullopt);
    // An element that claims more bytes than there are.
    EXPECT_EQ(WifiNetwork::nameFromElements(Bytes{0, 9} + textBytes("Cafe")), std::nullopt);
    EXPECT_EQ(WifiNetwork::nameFromElements(Bytes{0, 0}), std::nullopt); // hidden network
}

TEST(WifiNetwork, NameFromScanTakesTheJoinedStation) {
    auto bss = [](std::optional<std::uint32_t> status, const std::string& ssid) {
        // The SSID sits in an information element of id, length and text: "Mine" gives 0, 4 and
        // its four letters. Without a status the attribute is left out altogether.
        Bytes fields = attribute(NL80211_BSS_INFORMATION_ELEMENTS, Bytes{0, std::uint8_t(ssid.size())} + textBytes(ssid));
        if (status) fields = fields + u32(NL80211_BSS_STATUS, *status);
        return genericMessage(30, NL80211_CMD_NEW_SCAN_RESULTS, u32(NL80211_ATTR_IFINDEX, 3) +
                                                                     attribute(NL80211_ATTR_BSS, fields));
    };
    std::vector<NetlinkMessage> dump = {bss(std::nullopt, "Neighbour"), bss(NL80211_BSS_STATUS_AUTHENTICATED, "Half"),
                                        bss(NL80211_BSS_STATUS_ASSOCIATED, "Mine"), bss(std::nullopt, "Other")};
    EXPECT_EQ(WifiNetwork::nameFromScan(dump), "Mine");
    // Removes "Mine". "Half" is merely authenticated and must not pass for the joined network.
    dump.erase(dump.begin() + 2);
    EXPECT_EQ(WifiNetwork::nameFromScan(dump), std::nullopt);
}

TEST(WifiNetwork, ParsesTheFamilyAndItsGroups) {
    auto group = [](std::uint16_t slot, const std::string& name, std::uint32_t id) {
        Bytes nameBytes = textBytes(name);
        // The name is sent with a closing zero. The parser has to drop it, or the comparison with
        // "mlme" below would fail.
        nameBytes.push_back(0);
        return attribute(slot, attribute(CTRL_ATTR_MCAST_GRP_NAME, nameBytes) + u32(CTRL_ATTR_MCAST_GRP_ID, id));
    };
    Bytes id;
    // Netlink integers are in host byte order, so 1c 00 reads as 0x1c on a little-endian machine.
    appendNetlinkAttribute(id, CTRL_ATTR_FAMILY_ID, Bytes{0x1c, 0x00});
    auto reply = genericMessage(GENL_ID_CTRL, CTRL_CMD_NEWFAMILY,
                                id + attribute(CTRL_ATTR_MCAST_GROUPS, group(1, "config", 5) + group(2, "scan", 6) +
                                                                           group(3, "mlme", 8)));
    auto family = WifiNetwork::parseFamily(reply);
    ASSERT_TRUE(family);
    EXPECT_EQ(family->id, 0x1c);
    ASSERT_EQ(family->groups.size(), 3u);
    EXPECT_EQ(family->groups[2], (std::pair<std::string, std::uint32_t>{"mlme", 8}));
    EXPECT_FALSE(WifiNetwork::parseFamily(genericMessage(GENL_ID_CTRL, CTRL_CMD_NEWFAMILY, {})));
}

TEST(WifiNetwork, ConnectionEvents) {
    EXPECT_TRUE(WifiNetwork::isConnectionEvent(genericMessage(30, NL80211_CMD_CONNECT, {}), 30));
    EXPECT_TRUE(WifiNetwork::isConnectionEvent(genericMessage(30, NL80211_CMD_ROAM, {}), 30));
    EXPECT_TRUE(WifiNetwork::isConnectionEvent(genericMessage(30, NL80211_CMD_DISCONNECT, {}), 30));
    EXPECT_FALSE(WifiNetwork::isConnectionEvent(genericMessage(30, NL80211_CMD_AUTHENTICATE, {}), 30));
    EXPECT_FALSE(WifiNetwork::isConnectionEvent(genericMessage(31, NL80211_CMD_CONNECT, {}), 30));
    // The type matches the family, but there is no payload to hold a command byte.
    NetlinkMessage empty;
    empty.type = 30;
    EXPECT_FALSE(WifiNetwork::isConnectionEvent(empty, 30));
}

// Index 1 is normally the loopback interface on Linux, and real indexes start at 1, so 0 and -5
// can't belong to an interface.
TEST(WifiNetwork, LoopbackHasNoNetworkName) {
    EXPECT_EQ(WifiNetwork::name(1), std::nullopt);
    EXPECT_EQ(WifiNetwork::name(0), std::nullopt);
    EXPECT_EQ(WifiNetwork::name(-5), std::nullopt);
}

} // namespace
} // namespace tavrick
