/*
 * Finds the machine's Wi-Fi interface through sysfs, then asks the kernel's nl80211 family over
 * generic netlink about its network name, frequency, signal, rate and noise. Control starts in
 * WirelessLink::read, which fills one WirelessStatus step by step; a failed step leaves its fields
 * unset and keeps what is already known. GenericNetlink owns the socket and passes raw reply bytes
 * to the apply functions, which walk nested attributes with forEachAttribute. The family id must
 * be resolved before any nl80211 request, because the kernel assigns it at run time.
 */
#include "Readings/Network/WirelessLink.h"

#include "Readings/Network/NetlinkConnection.h"
#include "Support/NumberParsing.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tavrick {

namespace {

// A view into a reply buffer, not a copy: `data` must not be kept after the visitor returns, since
// the next receive overwrites the buffer. `size` excludes the attribute header.
struct Attribute {
    std::uint16_t type;
    const std::uint8_t* data;
    std::size_t size;
};

constexpr std::size_t align4(std::size_t n) {
    return (n + 3) & ~std::size_t(3);
}

// Calls `visit` for each well-formed attribute; stops at the first one whose
// length does not fit.
template <typename Visit> void forEachAttribute(const std::uint8_t* bytes, std::size_t size, Visit visit) {
    std::size_t offset = 0;
    while (offset + sizeof(nlattr) <= size) {
        nlattr header;
        std::memcpy(&header, bytes + offset, sizeof header);
        // A length of 0 would never advance the offset, and one running past the end would let
        // visitors read outside the buffer.
        if (header.nla_len < sizeof(nlattr) || offset + header.nla_len > size) return;
        visit(Attribute{static_cast<std::uint16_t>(header.nla_type & NLA_TYPE_MASK), bytes + offset + sizeof(nlattr),
                        header.nla_len - sizeof(nlattr)});
        // Padding is not counted in nla_len, so the step is rounded up: a length of 5 moves 8
        // bytes. After an unpadded last attribute the offset may exceed `size`, which just ends
        // the loop.
        offset += align4(header.nla_len);
    }
}

template <typename T> std::optional<T> scalar(const Attribute& attribute) {
    if (attribute.size < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, attribute.data, sizeof value);
    return value;
}

// ---- the generic netlink conversation -------------------------------------

class GenericNetlink {
public:
    GenericNetlink() : fd_(openNetlinkConnection(NETLINK_GENERIC)) {}
    ~GenericNetlink() {
        if (fd_ >= 0) ::close(fd_);
    }
    GenericNetlink(const GenericNetlink&) = delete;
    GenericNetlink& operator=(const GenericNetlink&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Sends one request and hands each reply's attributes to `visit` until the
    // kernel says it is done. False on any failure.
    bool request(std::uint16_t family, std::uint8_t command, bool dump, const std::vector<std::uint8_t>& attributes,
                 const std::function<void(const std::uint8_t*, std::size_t)>& visit) {
        std::vector<std::uint8_t> message(NLMSG_HDRLEN + GENL_HDRLEN);
        message.insert(message.end(), attributes.begin(), attributes.end());
        nlmsghdr header{};
        header.nlmsg_len = static_cast<std::uint32_t>(message.size());
        header.nlmsg_type = family;
        // NLM_F_ACK makes a plain request end with an NLMSG_ERROR message of code 0, while a dump
        // ends with NLMSG_DONE. The receive loop relies on these to stop.
        header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (dump ? NLM_F_DUMP : 0);
        // A new number per request lets the receive loop skip leftovers of an earlier request that
        // was given up midway.
        header.nlmsg_seq = ++sequence_;
        std::memcpy(message.data(), &header, sizeof header);
        genlmsghdr generic{};
        generic.cmd = command;
        generic.version = 0;
        std::memcpy(message.data() + NLMSG_HDRLEN, &generic, sizeof generic);

        if (!sendToKernel(fd_, message.data(), message.size())) return false;

        // Only what the kernel wrote is read: the buffer is not cleared first.
        constexpr std::size_t bufferBytes = 32768;
        const auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(bufferBytes);
        const std::span<std::uint8_t> buffer(storage.get(), bufferBytes);
        for (int rounds = 0; rounds < 256; ++rounds) {
            ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            std::size_t offset = 0;
            const auto length = static_cast<std::size_t>(n);
            while (offset + sizeof(nlmsghdr) <= length) {
                nlmsghdr reply;
                std::memcpy(&reply, buffer.data() + offset, sizeof reply);
                // One datagram can carry several messages; a length that does not fit leaves the
                // position of the next one unknown, so the request fails.
                if (reply.nlmsg_len < sizeof(nlmsghdr) || offset + reply.nlmsg_len > length) return false;
                if (reply.nlmsg_seq == sequence_) {
                    if (reply.nlmsg_type == NLMSG_DONE) return true;
                    if (reply.nlmsg_type == NLMSG_ERROR) {
                        nlmsgerr error{};
                        if (reply.nlmsg_len >= NLMSG_HDRLEN + sizeof error)
                            std::memcpy(&error, buffer.data() + offset + NLMSG_HDRLEN, sizeof error);
                        // An error of 0 is the acknowledgement that ends a plain request.
                        return error.error == 0;
                    }
                    if (reply.nlmsg_type == family && reply.nlmsg_len >= NLMSG_HDRLEN + GENL_HDRLEN) {
                        const std::size_t start = offset + NLMSG_HDRLEN + GENL_HDRLEN;
                        visit(buffer.data() + start, reply.nlmsg_len - NLMSG_HDRLEN - GENL_HDRLEN);
                    }
                }
                offset += NLMSG_ALIGN(reply.nlmsg_len);
            }
        }
        return false;
    }

    // Asks the generic netlink controller for the numeric id behind a family name. The id is
    // returned only if the request also ends with success.
    std::optional<std::uint16_t> family(const char* name) {
        std::vector<std::uint8_t> attributes;
        appendAttribute(attributes, CTRL_ATTR_FAMILY_NAME, name, std::strlen(name) + 1);
        std::optional<std::uint16_t> id;
        bool ok = request(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, false, attributes,
                          [&](const std::uint8_t* bytes, std::size_t size) {
                              forEachAttribute(bytes, size, [&](const Attribute& a) {
                                  if (a.type == CTRL_ATTR_FAMILY_ID) id = scalar<std::uint16_t>(a);
                              });
                          });
        return ok ? id : std::nullopt;
    }

    static void appendAttribute(std::vector<std::uint8_t>& out, std::uint16_t type, const void* data,
                                std::size_t size) {
        nlattr header{};
        // The stored length leaves out the padding, while the resize below includes it, keeping
        // the next attribute on a 4-byte boundary.
        header.nla_len = static_cast<std::uint16_t>(sizeof(nlattr) + size);
        header.nla_type = type;
        const std::size_t start = out.size();
        out.resize(start + align4(header.nla_len), 0);
        std::memcpy(out.data() + start, &header, sizeof header);
        std::memcpy(out.data() + start + sizeof header, data, size);
    }

private:
    int fd_ = -1;
    std::uint32_t sequence_ = 0;
};

bool isWireless(const FileSystemRoot& root, const std::string& name) {
    const std::string base = "/sys/class/net/" + name;
    return root.exists(base + "/wireless") || root.exists(base + "/phy80211");
}

std::optional<std::uint64_t> parseHex(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    return parseWholeNumber<std::uint64_t>(text, 16);
}

} // namespace

// The ranges are tested in order and 5925 lies in two of them, so it counts as 5 GHz; 6 GHz
// effectively starts at 5926.
int wifiBandCode(std::uint32_t f) {
    if (f >= 2400 && f <= 2500) return 1;
    if (f >= 5150 && f <= 5925) return 2;
    if (f >= 5925 && f <= 7125) return 3;
    return 0;
}

std::optional<std::int64_t> wifiChannel(std::uint32_t f) {
    switch (wifiBandCode(f)) {
    case 1:
        // Channels lie 5 MHz apart: 2437 gives (2437 - 2407) / 5 = 6. Channel 14 is set apart,
        // since the formula would turn 2484 into 15.
        return f == 2484 ? 14 : (static_cast<std::int64_t>(f) - 2407) / 5;
    case 2:
        return (static_cast<std::int64_t>(f) - 5000) / 5;
    case 3:
        // 5955 gives (5955 - 5950) / 5 = 1. 5935 lies below that base and would come out as -3, so
        // channel 2 is a case of its own.
        return f == 5935 ? 2 : (static_cast<std::int64_t>(f) - 5950) / 5;
    default:
        return std::nullopt;
    }
}

// Codes from 4 up pass straight through; a generation of 0 is resolved from band and rate. At 2437
// MHz, 54 Mbit/s gives 3, while 11 Mbit/s or an unknown rate gives 2.
int wifiPhyModeCode(const WirelessStatus& status) {
    if (!status.generation) return 0;
    if (*status.generation >= 4) return *status.generation;
    // Legacy rates: 802.11a on 5 and 6 GHz; on 2.4 GHz, 802.11b rates go up
    // to 11 Mbit/s and anything faster is 802.11g.
    const int band = status.frequency ? wifiBandCode(*status.frequency) : 0;
    if (band == 2 || band == 3) return 1;
    if (band == 1) return (status.transmitRate && *status.transmitRate > 11) ? 3 : 2;
    return 0;
}

std::optional<std::string> WirelessLink::defaultInterface(const FileSystemRoot& root) {
    for (const auto& name : root.list("/sys/class/net"))
        if (isWireless(root, name)) return name;
    return std::nullopt;
}

void WirelessLink::applyInterface(const std::uint8_t* bytes, std::size_t size, WirelessStatus& status) {
    forEachAttribute(bytes, size, [&](const Attribute& a) {
        // An SSID is 1 to 32 raw bytes with no terminating zero, so the attribute's size sets the
        // length. An empty one leaves the field unset, which makes `read` skip the station and
        // survey requests.
        if (a.type == NL80211_ATTR_SSID && a.size > 0 && a.size <= 32)
            status.ssid = std::string(reinterpret_cast<const char*>(a.data), a.size);
        else if (a.type == NL80211_ATTR_WIPHY_FREQ)
            status.frequency = scalar<std::uint32_t>(a);
    });
}

void WirelessLink::applyStation(const std::uint8_t* bytes, std::size_t size, WirelessStatus& status) {
    forEachAttribute(bytes, size, [&](const Attribute& a) {
        if (a.type != NL80211_ATTR_STA_INFO) return;
        forEachAttribute(a.data, a.size, [&](const Attribute& info) {
            if (info.type == NL80211_STA_INFO_SIGNAL) {
                if (auto v = scalar<std::int8_t>(info)) status.signal = *v;
            } else if (info.type == NL80211_STA_INFO_TX_BITRATE) {
                // Both widths are collected first, so the choice below does not depend on their
                // order. The 32-bit value is preferred because 16 bits end at 6553.5 Mbit/s; a
                // value of 8667 becomes 866.7.
                std::optional<std::uint32_t> rate32;
                std::optional<std::uint16_t> rate16;
                int generation = 0;
                forEachAttribute(info.data, info.size, [&](const Attribute& r) {
                    switch (r.type) {
                    case NL80211_RATE_INFO_BITRATE32:
                        rate32 = scalar<std::uint32_t>(r);
                        break;
                    case NL80211_RATE_INFO_BITRATE:
                        rate16 = scalar<std::uint16_t>(r);
                        break;
                    case NL80211_RATE_INFO_EHT_MCS:
                        // The highest standard seen is kept rather than the last one, so attribute
                        // order does not matter here either.
                        generation = std::max(generation, 7);
                        break;
                    case NL80211_RATE_INFO_HE_MCS:
                        generation = std::max(generation, 6);
                        break;
                    case NL80211_RATE_INFO_VHT_MCS:
                        generation = std::max(generation, 5);
                        break;
                    case NL80211_RATE_INFO_MCS:
                        generation = std::max(generation, 4);
                        break;
                    default:
                        break;
                    }
                });
                // Rates come in units of 100 kbit/s.
                if (rate32 && *rate32 > 0)
                    status.transmitRate = *rate32 / 10.0;
                else if (rate16 && *rate16 > 0)
                    status.transmitRate = *rate16 / 10.0;
                // With a rate but no MCS attribute, 0 is stored and wifiPhyModeCode treats the
                // rate as legacy. With neither, the field is left as it was.
                if (generation > 0 || status.transmitRate) status.generation = generation;
            }
        });
    });
}

void WirelessLink::applySurvey(const std::uint8_t* bytes, std::size_t size, WirelessStatus& status) {
    forEachAttribute(bytes, size, [&](const Attribute& a) {
        if (a.type != NL80211_ATTR_SURVEY_INFO) return;
        // A survey dump has one entry per channel. The in-use mark and the noise are separate
        // attributes, so the decision waits until the whole entry has been walked.
        bool inUse = false;
        std::optional<std::int64_t> noise;
        forEachAttribute(a.data, a.size, [&](const Attribute& info) {
            if (info.type == NL80211_SURVEY_INFO_IN_USE)
                inUse = true;
            else if (info.type == NL80211_SURVEY_INFO_NOISE) {
                if (auto v = scalar<std::int8_t>(info)) noise = *v;
            }
        });
        if (inUse && noise) status.noise = noise;
    });
}

std::optional<WirelessStatus> WirelessLink::read(const FileSystemRoot& root) {
    auto name = defaultInterface(root);
    if (!name) return std::nullopt;
    WirelessStatus status;
    status.interface = *name;
    auto flags = root.readLine("/sys/class/net/" + *name + "/flags");
    auto value = flags ? parseHex(*flags) : std::nullopt;
    // The file holds hexadecimal flags: 0x1003 has the IFF_UP bit (0x1) set. An unreadable or
    // unparsable file counts as power off.
    status.powerOn = value && (*value & IFF_UP);
    // Under another root the netlink answers would describe the running machine instead of the
    // files being read, so the query stops here.
    if (!status.powerOn || !root.isSystemRoot()) return status;

    const unsigned index = ::if_nametoindex(name->c_str());
    if (index == 0) return status;
    GenericNetlink netlink;
    if (!netlink.isOpen()) return status;
    auto family = netlink.family("nl80211");
    if (!family) return status;

    std::vector<std::uint8_t> byIndex;
    const std::uint32_t ifindex = index;
    GenericNetlink::appendAttribute(byIndex, NL80211_ATTR_IFINDEX, &ifindex, sizeof ifindex);
    netlink.request(*family, NL80211_CMD_GET_INTERFACE, false, byIndex,
                    [&](const std::uint8_t* b, std::size_t n) { applyInterface(b, n, status); });
    // Without an SSID there is no network to describe, so signal, rate and noise are not
    // requested.
    if (status.ssid) {
        netlink.request(*family, NL80211_CMD_GET_STATION, true, byIndex, [&](const std::uint8_t* b, std::size_t n) {
            // Stations after the first one that reports a signal are ignored, so the signal and
            // rate of different peers are not mixed.
            if (!status.signal) applyStation(b, n, status);
        });
        netlink.request(*family, NL80211_CMD_GET_SURVEY, true, byIndex,
                        [&](const std::uint8_t* b, std::size_t n) { applySurvey(b, n, status); });
    }
    return status;
}

} // namespace tavrick
