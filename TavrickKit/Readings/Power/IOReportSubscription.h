#pragma once

#include "Readings/Power/IOReportChannel.h"
#include "Support/FileSystemRoot.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct tavrick_ior_set;
struct tavrick_ior_subscription;

namespace tavrick {

// A parsed complex cluster name stem such as "PACC1" or "DIE_1_EACC".
struct ComplexName {
    std::string prefix; // "" or "DIE_<n>_" as written
    char kind = 'P';
    std::string number; // as written; "0" becomes ""

    static std::optional<ComplexName> parse(std::string_view text);
    bool operator==(const ComplexName&) const = default;
};

// The one subscription to the energy and performance-state channels, sampled
// as differences between ticks (the channel layer is tavrick_ior.h).
class IOReportSubscription {
public:
    ~IOReportSubscription();
    IOReportSubscription(const IOReportSubscription&) = delete;
    IOReportSubscription& operator=(const IOReportSubscription&) = delete;

    // Nothing when the machine offers no such channels or subscribing fails.
    static std::unique_ptr<IOReportSubscription> create(const FileSystemRoot& root);

    // The channels over the time since the previous sample; nothing when
    // sampling failed (the previous sample is then kept).
    std::optional<std::vector<IOReportChannel>> sample();
    // The energy channels the machine lists whose energy the last sample
    // could not tell (their counters may be read by root only): there, but
    // not measured over that interval. Empty on a machine without them.
    const std::vector<std::string>& unreadEnergy() const { return unreadEnergy_; }
    // The names of the performance-state channels, as sampled channels name them.
    std::vector<std::string> stateChannelNames() const;
    bool accComplex() const { return accComplex_; }

    // A mutable channel set of the group holding only the channels whose
    // whole name matches `pattern`; nothing when none does.
    static tavrick_ior_set* channels(const FileSystemRoot& root, const char* group, const char* subgroup,
                                     const std::string& pattern);
    static std::string energyPattern(bool complexEnergy);
    // EACC -> ECPU, PACC0 -> PCPU, PACC1_CPM -> PCPM1, DIE_1_PACC0 -> DIE_1_PCPU.
    static std::string clusterChannelName(const std::string& name);
    // The channels of one delta set.
    static std::vector<IOReportChannel> channelsOf(const tavrick_ior_set* delta, bool accComplex);

private:
    IOReportSubscription() = default;
    tavrick_ior_subscription* subscription_ = nullptr;
    tavrick_ior_set* subscribed_ = nullptr;
    tavrick_ior_set* previous_ = nullptr;
    bool accComplex_ = false;
    std::vector<std::string> unreadEnergy_;
};

} // namespace tavrick
