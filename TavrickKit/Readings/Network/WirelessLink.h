#pragma once

#include "Support/FileSystemRoot.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrick {

// The Wi-Fi link as the kernel's wireless stack (nl80211) reports it, in the
// codes the network reading names its fields by.
struct WirelessStatus {
    std::string interface;
    // The interface is up.
    bool powerOn = false;
    // The network name as the access point sends it (bytes, not checked).
    std::optional<std::string> ssid;
    std::optional<std::int64_t> signal; // dBm
    std::optional<std::int64_t> noise;  // dBm
    std::optional<double> transmitRate; // Mbit/s
    std::optional<std::uint32_t> frequency; // MHz of the operating channel
    // The newest standard the transmit rate uses: 4 (HT) to 7 (EHT), or 0
    // for legacy rates, whose standard follows from the band and the rate.
    std::optional<int> generation;
};

// The standard in use: 1 802.11a, 2 802.11b, 3 802.11g, 4 Wi-Fi 4, 5 Wi-Fi 5,
// 6 Wi-Fi 6, 7 Wi-Fi 7; 0 when unknown.
int wifiPhyModeCode(const WirelessStatus& status);

// 1 for 2.4 GHz, 2 for 5 GHz, 3 for 6 GHz; 0 for any other frequency.
int wifiBandCode(std::uint32_t frequencyMHz);
// The channel number of a frequency; nothing outside the three Wi-Fi bands.
std::optional<std::int64_t> wifiChannel(std::uint32_t frequencyMHz);

// Reads the machine's Wi-Fi link.
class WirelessLink {
public:
    // The first interface, by name, that is a Wi-Fi interface (it has a
    // "wireless" folder or a "phy80211" link in its interface folder).
    static std::optional<std::string> defaultInterface(const FileSystemRoot& root);

    // The state of the default Wi-Fi interface; nothing when there is none.
    // The wireless stack is asked only on the real machine: under a fixture
    // root only the interface and its power are known.
    static std::optional<WirelessStatus> read(const FileSystemRoot& root);

    // The attributes of nl80211 replies (the bytes after the generic netlink
    // header), folded into `status`. Malformed attributes end the walk.
    static void applyInterface(const std::uint8_t* attributes, std::size_t size, WirelessStatus& status);
    static void applyStation(const std::uint8_t* attributes, std::size_t size, WirelessStatus& status);
    // Takes the noise of the survey entry of the channel in use, if this is it.
    static void applySurvey(const std::uint8_t* attributes, std::size_t size, WirelessStatus& status);
};

} // namespace tavrick
