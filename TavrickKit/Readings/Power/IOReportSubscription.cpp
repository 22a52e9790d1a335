/*
 * Picks CPU, GPU and energy channels by name pattern, subscribes to them as one merged set and
 * turns the difference between two successive samples into joules or state residencies. Creation
 * first probes which naming scheme the machine uses, then merges the matching sets and takes a
 * first sample, so the first later call already has a baseline. Each successful sample replaces
 * that baseline and rebuilds the list of energy channels that gave no joules. State channels are
 * renamed by the same rule in samples and in the name list, so the two can be matched.
 */
#include "Readings/Power/IOReportSubscription.h"

#include "Support/NumberParsing.h"
#include "Shim/PerformanceChannels.h"
#include "Support/Text.h"

#include <algorithm>
#include <regex>

namespace tavrick {

namespace {
const char* const complexEnergyProbe = "^(DIE_[0-9]+_)?[EP]ACC[0-9]*_CPU$";
const char* const classicStateProbe = "^(DIE_[0-9]+_)?[A-Z]CP[UM][0-9]*$";
const std::string classicStates = "^(DIE_[0-9]+_)?[A-Z]CP[UM][0-9]*$";
// Matches names such as "EACC" or "PACC1_CPM", and is used only when the classic probe finds
// nothing.
const std::string complexStates = "^(DIE_[0-9]+_)?[A-Z]ACC[0-9]*(_CPM)?$";

struct SetDeleter {
    void operator()(tavrick_ior_set* set) const { tavrick_ior_release_set(set); }
};
using SetHandle = std::unique_ptr<tavrick_ior_set, SetDeleter>;

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }
} // namespace

// "DIE_1_EACC" gives prefix "DIE_1_", kind 'E' and an empty number. One part out of place rejects
// the whole name.
std::optional<ComplexName> ComplexName::parse(std::string_view text) {
    ComplexName out;
    if (startsWith(text, "DIE_")) {
        auto rest = text.substr(4);
        auto underscore = rest.find('_');
        if (underscore == std::string_view::npos) return std::nullopt;
        auto digits = rest.substr(0, underscore);
        if (!parseDecimalInteger(digits)) return std::nullopt;
        out.prefix = "DIE_" + std::string(digits) + "_";
        text = rest.substr(underscore + 1);
    }
    // The length test comes first so that reading text[0] is valid; the shortest stem has four
    // characters, as in "PACC".
    if (text.size() < 4 || !isCapital(text[0]) || text.substr(1, 3) != "ACC") return std::nullopt;
    auto number = text.substr(4);
    // Whatever follows "ACC" has to parse as a number, so a suffix such as "_CPM" must be cut off
    // before the call.
    if (!number.empty() && !parseDecimalInteger(number)) return std::nullopt;
    out.kind = text[0];
    out.number = number == "0" ? "" : std::string(number);
    return out;
}

std::string IOReportSubscription::energyPattern(bool complexEnergy) {
    // The outer group ties every alternative to the whole name. Only one of the two per-cluster
    // CPU forms is admitted: with complexEnergy "PACC0_CPU" matches and "PCPU0" does not.
    return std::string("^((DIE_[0-9]+_)?CPU Energy|GPU Energy|ANE[0-9]*(_[0-9]+)?|DRAM[0-9]*(_[0-9]+)?|") +
           (complexEnergy ? "(DIE_[0-9]+_)?[EP]ACC[0-9]*_CPU" : "(DIE_[0-9]+_)?[A-Z]CPU[0-9]*") + "|" +
           "(DIE_[0-9]+_)?(AMCC|DCS|FAB|DISPEXT|DISP|AVE|MSR|ISP)[0-9]*(_[0-9]+)?" + ")$";
}

std::string IOReportSubscription::clusterChannelName(const std::string& name) {
    std::string_view stem = name;
    bool cpm = false;
    // "DIE_1_PACC0_CPM" loses its suffix here, parses to "DIE_1_", 'P' and "", and comes out as
    // "DIE_1_PCPM".
    if (endsWith(stem, "_CPM")) {
        stem.remove_suffix(4);
        cpm = true;
    }
    auto parsed = ComplexName::parse(stem);
    // Names of another form, such as "GPUPH", pass through unchanged, so callers can hand in every
    // state channel.
    if (!parsed) return name;
    return parsed->prefix + parsed->kind + (cpm ? "CPM" : "CPU") + parsed->number;
}

// The caller owns the returned set and must release it. A pattern that does not compile gives
// nullptr, just like one that matches nothing.
tavrick_ior_set* IOReportSubscription::channels(const FileSystemRoot& root, const char* group, const char* subgroup,
                                                const std::string& pattern) {
    std::regex regex;
    try {
        regex = std::regex(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        return nullptr;
    }
    SetHandle all(tavrick_ior_copy_channels_in_group_at(root.root().c_str(), group, subgroup));
    if (!all) return nullptr;
    SetHandle copy(tavrick_ior_copy_set(all.get()));
    if (!copy) return nullptr;
    const int32_t count = tavrick_ior_channel_count(copy.get());
    // The clamp keeps a negative count from turning into a huge vector size.
    std::vector<unsigned char> keep(static_cast<std::size_t>(std::max(count, 0)), 0);
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = tavrick_ior_channel_name(copy.get(), i);
        // The comma puts both assignments under the one condition.
        if (name && std::regex_match(name, regex)) keep[static_cast<std::size_t>(i)] = 1, any = true;
    }
    // The probes in create rely on getting nullptr here rather than an empty set.
    if (!any) return nullptr;
    tavrick_ior_keep_channels(copy.get(), keep.data(), count);
    return copy.release();
}

std::unique_ptr<IOReportSubscription> IOReportSubscription::create(const FileSystemRoot& root) {
    // The two probe sets serve only as yes-or-no answers and are released when create returns.
    SetHandle energyProbe(channels(root, "Energy Model", nullptr, complexEnergyProbe));
    const bool complexEnergy = energyProbe != nullptr;
    SetHandle classicProbe(channels(root, "CPU Stats", "CPU Complex Performance States", classicStateProbe));
    const bool classic = classicProbe != nullptr;

    SetHandle cpu(channels(root, "CPU Stats", "CPU Complex Performance States", classic ? classicStates : complexStates));
    SetHandle gpu(channels(root, "GPU Stats", "GPU Performance States", "^GPUPH$"));
    SetHandle energy(channels(root, "Energy Model", nullptr, energyPattern(complexEnergy)));

    SetHandle merged;
    // The first set found becomes the base and the others are merged into it, so a machine lacking
    // one or two of the groups still gets a subscription.
    for (auto* set : {&cpu, &gpu, &energy}) {
        if (!*set) continue;
        if (!merged) merged = std::move(*set);
        else tavrick_ior_merge_channels(merged.get(), set->get());
    }
    if (!merged) return nullptr;

    tavrick_ior_set* subscribed = nullptr;
    tavrick_ior_subscription* subscription = tavrick_ior_subscribe(merged.get(), &subscribed);
    // Either result may be missing on its own, so both are released before giving up.
    if (!subscription || !subscribed) {
        tavrick_ior_release_subscription(subscription);
        tavrick_ior_release_set(subscribed);
        return nullptr;
    }
    tavrick_ior_set* first = tavrick_ior_sample(subscription, subscribed);
    if (!first) {
        tavrick_ior_release_subscription(subscription);
        tavrick_ior_release_set(subscribed);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot be used. Once the pointers are
    // stored, the destructor releases them.
    std::unique_ptr<IOReportSubscription> out(new IOReportSubscription());
    out->subscription_ = subscription;
    out->subscribed_ = subscribed;
    out->previous_ = first;
    // Also true when neither CPU pattern matched; renaming then leaves the remaining state names
    // alone.
    out->accComplex_ = !classic;
    return out;
}

IOReportSubscription::~IOReportSubscription() {
    tavrick_ior_release_set(previous_);
    tavrick_ior_release_set(subscribed_);
    tavrick_ior_release_subscription(subscription_);
}

std::vector<IOReportChannel> IOReportSubscription::channelsOf(const tavrick_ior_set* delta, bool accComplex) {
    std::vector<IOReportChannel> out;
    const int32_t count = tavrick_ior_channel_count(delta);
    for (int32_t i = 0; i < count; ++i) {
        const char* name = tavrick_ior_channel_name(delta, i);
        if (!name) continue;
        const int32_t format = tavrick_ior_channel_format(delta, i);
        if (format == TAVRICK_IOR_FORMAT_SIMPLE) {
            const char* unit = tavrick_ior_channel_unit(delta, i);
            if (!unit) continue;
            std::string_view label = unit;
            while (!label.empty() && (label.front() == ' ' || label.front() == '\t')) label.remove_prefix(1);
            while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.remove_suffix(1);
            double scale = 0;
            // The scale converts the counter to joules: 2500 with "mJ" becomes 2.5. Channels in
            // other units are skipped.
            if (label == "mJ") scale = 0.001;
            else if (label == "uJ") scale = 0.000001;
            else if (label == "nJ") scale = 0.000000001;
            else if (label == "J") scale = 1;
            else continue;
            const double joules = scale * static_cast<double>(tavrick_ior_simple_value(delta, i));
            // A counter that went backwards is dropped here, and sample then reports it as unread.
            if (!(joules >= 0)) continue;
            // Energy names stay as listed, because sample compares them with the subscribed names.
            out.emplace_back(name, joules);
        } else if (format == TAVRICK_IOR_FORMAT_STATE) {
            const int32_t states = std::max(tavrick_ior_state_count(delta, i), 0);
            std::vector<ResidencyState> list;
            bool negative = false;
            for (int32_t k = 0; k < states; ++k) {
                const char* stateName = tavrick_ior_state_name(delta, i, k);
                const std::int64_t residency = tavrick_ior_state_residency(delta, i, k);
                negative = negative || residency < 0;
                list.push_back(ResidencyState{stateName ? stateName : "", residency});
            }
            // One negative residency discards the whole channel, not just that state.
            if (negative) continue;
            out.emplace_back(accComplex ? clusterChannelName(name) : std::string(name), std::move(list));
        }
    }
    return out;
}

std::optional<std::vector<IOReportChannel>> IOReportSubscription::sample() {
    tavrick_ior_set* current = tavrick_ior_sample(subscription_, subscribed_);
    if (!current) return std::nullopt;
    SetHandle delta(tavrick_ior_create_samples_delta(previous_, current));
    if (!delta) {
        // The old baseline stays in place, so the next successful sample covers the longer
        // interval.
        tavrick_ior_release_set(current);
        return std::nullopt;
    }
    // The old baseline may go only now that the delta has been made from it.
    tavrick_ior_release_set(previous_);
    previous_ = current;
    auto channels = channelsOf(delta.get(), accComplex_);
    // A listed counter that could not be read in either sample has no delta.
    unreadEnergy_.clear();
    // Walks the subscribed set, not the delta, since a channel absent from the delta could not be
    // noticed there.
    const int32_t count = tavrick_ior_channel_count(subscribed_);
    for (int32_t i = 0; i < count; ++i) {
        if (tavrick_ior_channel_format(subscribed_, i) != TAVRICK_IOR_FORMAT_SIMPLE) continue;
        const char* name = tavrick_ior_channel_name(subscribed_, i);
        if (!name) continue;
        // Tests that joules are present, not their size, so a channel at 0 joules counts as
        // measured.
        const bool measured = std::any_of(channels.begin(), channels.end(), [name](const IOReportChannel& channel) {
            return channel.joules && channel.name == name;
        });
        if (!measured) unreadEnergy_.emplace_back(name);
    }
    return channels;
}

std::vector<std::string> IOReportSubscription::stateChannelNames() const {
    std::vector<std::string> out;
    const int32_t count = tavrick_ior_channel_count(subscribed_);
    for (int32_t i = 0; i < count; ++i) {
        if (tavrick_ior_channel_format(subscribed_, i) != TAVRICK_IOR_FORMAT_STATE) continue;
        const char* name = tavrick_ior_channel_name(subscribed_, i);
        if (!name) continue;
        out.push_back(accComplex_ ? clusterChannelName(name) : std::string(name));
    }
    return out;
}

} // namespace tavrick
