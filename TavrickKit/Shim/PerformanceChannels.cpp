/*
 * Lists energy and CPU-state channels, reads their counters and turns two readings into the growth
 * between them. A set from the channel listing fixes where each item's counters come from;
 * subscribing copies that set, sampling fills copies of its items, and the delta step pairs the
 * items of two samples by group and name. The files read at each sample stay open in the
 * subscription, while a per-sample context holds what its channels share. The helper's relay text
 * is process-wide, guarded by a mutex and copied before use. Strings handed to callers point into
 * their set and last no longer than it.
 */
#include "Shim/PerformanceChannels.h"

#include "Shim/CPUFrequency.h"
#include "Support/FileSystemRoot.h"
#include "Support/KeptFile.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tavrick::FileSystemRoot;
using tavrick::split;
using tavrick::splitWhitespace;
using tavrick::startsWith;
using tavrick::trimmed;

constexpr const char* powercap = "/sys/class/powercap";
// time_in_state counts in units of 10 ms.
constexpr std::uint64_t microsecondsPerStateUnit = 10000;

// The counters the privileged helper handed over last, in the relay's
// lines; empty when it hands none.
std::mutex relayMutex;
// The caller must hold relayMutex for as long as it uses the reference.
std::string& relayText() {
    static std::string text;
    return text;
}
// Returns a copy made under the lock, so parsing works on one consistent text even if another
// thread replaces it meanwhile.
std::string relayCounters() {
    std::lock_guard lock(relayMutex);
    return relayText();
}

template <typename T>
std::optional<T> number(std::string_view text) {
    return tavrick::parseWholeNumber<T>(text);
}

// Counters are kept far from the ends of the integers, so sums of a few of
// them never overflow whatever a broken source says.
constexpr std::int64_t counterLimit = std::int64_t{1} << 60;
std::int64_t bounded(std::uint64_t magnitude, bool negative) {
    // The clamp comes before the cast, so a magnitude above the signed range cannot turn negative.
    // With the limit at 2^60, seven such values still add up within 64 signed bits.
    const auto m = static_cast<std::int64_t>(std::min<std::uint64_t>(magnitude, counterLimit));
    return negative ? -m : m;
}

// One RAPL zone counter in an energy channel, added or taken away.
struct Component {
    // The powercap directory name, which is also the key of the relay's lines.
    std::string zone;
    std::int64_t sign = 1;
    std::uint64_t range = 0; // where the counter wraps; 0 when unknown
};

// The CPUs and frequencies (kHz, the table's order) of a cluster channel.
struct ClusterSource {
    // Kept in ascending order, because sampleCluster looks CPUs up by binary search.
    std::vector<std::int64_t> cpus;
    // Must ascend for the lower_bound in sampleCluster. Entry i belongs to state "V<i>P0" and to
    // slot i + 1 of the raw counters.
    std::vector<std::uint64_t> khz;
};

// A channel's description and, once sampled, its reading. An energy item has `energy` and reports
// `value`; a state item has `cluster` and reports `residencies`, whose entry k belongs to
// stateNames[k]. Copies are independent except for `cluster`, which is shared and constant.
struct Item {
    std::string group, subgroup, name, unit;
    std::int32_t format = 0;
    std::int64_t value = 0;
    std::vector<std::string> stateNames;
    std::vector<std::int64_t> residencies;
    // Where the counters come from, and the raw counters of a sample.
    std::vector<Component> energy;
    // For energy, one counter per component in the same order, which is how delta finds the sign
    // and range of each. For a cluster, idle time first and then one entry per frequency. These
    // values are not clamped.
    std::vector<std::uint64_t> raw;
    std::shared_ptr<const ClusterSource> cluster;
    // A raw cluster sample: its "V" states include idle time.
    bool busyInclusive = false;
};

struct RelayEntry {
    std::uint64_t energy = 0;
    std::uint64_t range = 0;
    std::string name;
};

// A line holds a zone id, its energy, its range and optionally a name: "intel-rapl:0 5000 90000
// package-0" gives energy 5000 and range 90000. Lines with fewer than three fields or an
// unreadable number are skipped, and a later line for the same zone replaces an earlier one.
std::map<std::string, RelayEntry> readRelay(std::string_view text) {
    std::map<std::string, RelayEntry> out;
    for (auto line : split(text, '\n')) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        auto fields = splitWhitespace(line);
        if (fields.size() < 3) continue;
        auto energy = number<std::uint64_t>(fields[1]);
        auto range = number<std::uint64_t>(fields[2]);
        if (!energy || !range) continue;
        out[std::string(fields[0])] = RelayEntry{*energy, *range, fields.size() > 3 ? std::string(fields[3]) : ""};
    }
    return out;
}

struct Zone {
    std::string id;
    std::string name;
    std::uint64_t range = 0;
};

// The RAPL zones by id ("intel-rapl:0", "intel-rapl:0:1"): those of powercap
// and those the relay lists.
std::map<std::string, Zone> zones(const FileSystemRoot& root, std::string_view relay) {
    std::map<std::string, Zone> out;
    for (const auto& id : root.list(powercap)) {
        // The colon is part of the test, so the control type's own directory "intel-rapl" and
        // zones such as "intel-rapl-mmio:0" stay out.
        if (!startsWith(id, "intel-rapl:")) continue;
        const std::string base = std::string(powercap) + "/" + id;
        Zone zone{id, root.readLine(base + "/name").value_or(""), root.readUInt(base + "/max_energy_range_uj").value_or(0)};
        out[id] = zone;
    }
    for (const auto& [id, entry] : readRelay(relay)) {
        if (!startsWith(id, "intel-rapl:")) continue;
        // Creates the zone when powercap did not list it. For a zone it did list, the relay only
        // fills in an empty name or a range of 0.
        auto& zone = out[id];
        zone.id = id;
        if (zone.name.empty()) zone.name = entry.name;
        if (zone.range == 0) zone.range = entry.range;
    }
    return out;
}

// "intel-rapl:3" -> 3; nothing for a sub-zone.
std::optional<std::int64_t> topLevelIndex(const std::string& id) {
    // The id must begin with "intel-rapl:", or the substr could run past its end and throw;
    // zones() admits no other ids.
    auto rest = std::string_view(id).substr(std::string_view("intel-rapl:").size());
    if (rest.find(':') != std::string_view::npos) return std::nullopt;
    return number<std::int64_t>(rest);
}

Item energyItem(std::string name, std::vector<Component> components) {
    Item item;
    item.group = "Energy Model";
    item.name = std::move(name);
    item.unit = "uJ";
    item.format = TAVRICK_IOR_FORMAT_SIMPLE;
    item.energy = std::move(components);
    return item;
}

std::vector<Item> energyChannels(const FileSystemRoot& root) {
    auto all = zones(root, relayCounters());
    // The pointers lead into `all`, which must stay unchanged while they are in use.
    std::vector<std::pair<std::int64_t, const Zone*>> packages;
    for (const auto& [id, zone] : all)
        if (auto index = topLevelIndex(id); index && startsWith(zone.name, "package-")) packages.emplace_back(*index, &zone);
    // The map is in text order, where "intel-rapl:10" comes before "intel-rapl:2"; sorting by
    // index puts the packages in numeric order.
    std::sort(packages.begin(), packages.end());

    std::vector<Item> items;
    const bool many = packages.size() > 1;
    bool gpuTaken = false;
    for (const auto& [index, package] : packages) {
        // Skips the eight characters of "package-", so "package-1" gives 1. If no number follows,
        // the zone's index stands in.
        std::int64_t n = number<std::int64_t>(std::string_view(package->name).substr(8)).value_or(index);
        const Zone *core = nullptr, *uncore = nullptr, *dram = nullptr;
        for (const auto& [id, zone] : all) {
            // The added colon keeps package "intel-rapl:1" from claiming "intel-rapl:10:0".
            if (!startsWith(id, package->id + ":")) continue;
            if (zone.name == "core") core = &zone;
            else if (zone.name == "uncore") uncore = &zone;
            else if (zone.name == "dram") dram = &zone;
        }
        // With one package the names are plain, "CPU Energy" and "DRAM"; with several, package 1
        // gives "DIE_1_CPU Energy" and "DRAM_1".
        const std::string prefix = many ? "DIE_" + std::to_string(n) + "_" : "";
        const std::string suffix = many ? "_" + std::to_string(n) : "";
        // Without a core zone the whole package counts as CPU energy, and no "FAB" channel is made
        // below, as there is nothing to subtract.
        const Zone* cpu = core ? core : package;
        items.push_back(energyItem(prefix + "CPU Energy", {{cpu->id, 1, cpu->range}}));
        // "GPU Energy" carries no package number, so only the first package with an uncore zone
        // supplies it. A second one would have the same name, and samples are matched by name.
        if (uncore && !gpuTaken) {
            items.push_back(energyItem("GPU Energy", {{uncore->id, 1, uncore->range}}));
            gpuTaken = true;
        }
        if (dram) items.push_back(energyItem("DRAM" + suffix, {{dram->id, 1, dram->range}}));
        if (core) {
            // What the package draws beyond its cores (and graphics): caches,
            // ring and system agent.
            std::vector<Component> rest{{package->id, 1, package->range}, {core->id, -1, core->range}};
            // If the package grows by 100, the cores by 60 and uncore by 15, the channel grows by
            // 25. Each component keeps its own range because each counter wraps on its own.
            if (uncore) rest.push_back({uncore->id, -1, uncore->range});
            items.push_back(energyItem("FAB" + suffix, std::move(rest)));
        }
    }
    return items;
}

// The clusters of the online CPUs with their names, made up as the topology
// makes them when no channel names it: the kind letter, "CPU" and the
// cluster's place among those of its package and kind (none for the first),
// with "DIE_<package>_" in front on a machine of several packages.
struct NamedCluster {
    std::string name;
    std::vector<std::int64_t> cpus;
};

std::vector<NamedCluster> namedClusters(const FileSystemRoot& root) {
    namespace cpufreq = tavrick::cpufreq;
    auto nodes = cpufreq::nodes(root);
    std::set<std::int64_t> packages;
    // Needs a full pass over the nodes before any name is made, since a cluster's place depends on
    // all the cluster ids of its package and kind.
    std::map<std::pair<std::int64_t, char>, std::set<std::int64_t>> numbers;
    for (const auto& node : nodes) {
        packages.insert(node.package);
        numbers[{node.package, node.kind}].insert(node.cluster);
    }
    std::map<std::string, NamedCluster> byName;
    for (const auto& node : nodes) {
        const auto& ids = numbers[{node.package, node.kind}];
        // The rank of the cluster id, not the id itself: ids 4 and 9 of kind 'P' give "PCPU" and
        // "PCPU1".
        const auto place = std::distance(ids.begin(), ids.find(node.cluster));
        std::string name = std::string(1, node.kind) + "CPU" + (place > 0 ? std::to_string(place) : "");
        if (packages.size() > 1) name = "DIE_" + std::to_string(node.package) + "_" + name;
        auto& cluster = byName[name];
        cluster.name = name;
        cluster.cpus.push_back(node.cpu);
    }
    std::vector<NamedCluster> out;
    for (auto& [name, cluster] : byName) {
        // sampleCluster searches this list by binary search, so the order is required.
        std::sort(cluster.cpus.begin(), cluster.cpus.end());
        out.push_back(std::move(cluster));
    }
    return out;
}

std::vector<Item> clusterChannels(const FileSystemRoot& root) {
    namespace cpufreq = tavrick::cpufreq;
    std::vector<Item> items;
    auto policies = cpufreq::policies(root);
    if (policies.empty()) return items;
    for (const auto& cluster : namedClusters(root)) {
        // A cluster becomes a channel only when a policy covering one of its CPUs has
        // time_in_state rows. Once one is found, the remaining turns of the loops read nothing
        // more.
        bool counted = false;
        for (const auto& policy : policies)
            for (auto cpu : cluster.cpus)
                if (!counted && std::binary_search(policy.related.begin(), policy.related.end(), cpu))
                    counted = !cpufreq::timeInState(root, policy.path).empty();
        if (!counted) continue;
        auto source = std::make_shared<ClusterSource>();
        source->cpus = cluster.cpus;
        source->khz = cpufreq::frequencyTableKHz(root, cluster.cpus);
        if (source->khz.empty()) continue;
        Item item;
        item.group = "CPU Stats";
        item.subgroup = "CPU Complex Performance States";
        item.name = cluster.name;
        item.format = TAVRICK_IOR_FORMAT_STATE;
        // IDLE takes slot 0 and frequency i takes slot i + 1, the layout sampleCluster fills.
        // Three frequencies give IDLE, V0P0, V1P0 and V2P0.
        item.stateNames.push_back("IDLE");
        for (std::size_t i = 0; i < source->khz.size(); ++i) item.stateNames.push_back("V" + std::to_string(i) + "P0");
        // Keeps residencies as long as the state names even before a sample is taken.
        item.residencies.assign(item.stateNames.size(), 0);
        item.cluster = std::move(source);
        items.push_back(std::move(item));
    }
    return items;
}

// The counter files a subscription reads on every sample, kept open from
// one sample to the next, and the listings that say which files those are.
class KeptFiles {
public:
    // The path alone is the key, and the root matters only when an entry is first made, so one
    // KeptFiles must be used with the same root throughout.
    std::optional<std::string_view> read(const FileSystemRoot& root, const std::string& absolute, std::size_t limit) {
        auto it = files_.find(absolute);
        if (it == files_.end()) it = files_.emplace(absolute, tavrick::KeptFile(root, absolute)).first;
        return it->second.read(limit);
    }

    // The file's first line as a number, as FileSystemRoot::readUInt reads it.
    std::optional<std::uint64_t> readUInt(const FileSystemRoot& root, const std::string& absolute) {
        auto text = read(root, absolute, 64 * 1024);
        if (!text) return std::nullopt;
        return number<std::uint64_t>(trimmed(text->substr(0, text->find('\n'))));
    }

    // Forgets the listings below when the online CPUs or the idle driver
    // changed since they were made, or when the online CPUs cannot be read.
    // Frequency domains come and go, and a domain's online CPUs change, only
    // as CPUs go on or off line; a CPU's idle states only as it comes on
    // line or the idle driver changes. Once per sample.
    void checkListings(const FileSystemRoot& root) {
        std::optional<std::string> now;
        if (auto online = read(root, "/sys/devices/system/cpu/online", 64 * 1024)) {
            now = std::string(*online);
            // The separator keeps the CPU list and the driver name from running together in the
            // comparison.
            now->push_back('\0');
            if (auto driver = read(root, "/sys/devices/system/cpu/cpuidle/current_driver", 64 * 1024))
                now->append(*driver);
        }
        // When the CPU list cannot be read, listedFor_ is left empty too, so the listings are also
        // made anew at the next sample.
        if (!now || now != listedFor_) {
            policies_.reset();
            idleStates_.clear();
        }
        listedFor_ = std::move(now);
    }

    // Listed on first use. The reference holds only until checkListings drops the listing.
    const std::vector<tavrick::cpufreq::Policy>& policies(const FileSystemRoot& root) {
        if (!policies_) policies_ = tavrick::cpufreq::policies(root);
        return *policies_;
    }

    // The time files of a CPU's idle states.
    const std::vector<std::string>& idleStates(const FileSystemRoot& root, std::int64_t cpu) {
        // An empty result is remembered as well, so a CPU without idle states is not listed again
        // until checkListings clears the map.
        auto it = idleStates_.find(cpu);
        if (it != idleStates_.end()) return it->second;
        std::vector<std::string> files;
        const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpuidle";
        for (const auto& state : root.list(base))
            if (startsWith(state, "state")) files.push_back(base + "/" + state + "/time");
        return idleStates_.emplace(cpu, std::move(files)).first->second;
    }

private:
    std::map<std::string, tavrick::KeptFile, std::less<>> files_;
    // The online CPUs and idle driver the listings were made for.
    std::optional<std::string> listedFor_;
    std::optional<std::vector<tavrick::cpufreq::Policy>> policies_;
    std::map<std::int64_t, std::vector<std::string>> idleStates_;
};

// What one sample reads once for all its channels.
class SampleContext {
public:
    // Root and files are held by reference and must outlive the context; the relay text is its own
    // copy, so every zone of a sample sees the same one.
    SampleContext(const FileSystemRoot& root, std::string relay, KeptFiles& files)
        : root_(root), relay_(std::move(relay)), files_(files) {}

    // Powercap is tried first for each zone, and the relay text is parsed only once some zone
    // cannot be read there. Nothing comes back when neither has the zone, which makes the sampler
    // drop the channel.
    std::optional<std::uint64_t> energy(const std::string& zone) {
        if (auto value = files_.readUInt(root_, std::string(powercap) + "/" + zone + "/energy_uj")) return value;
        if (!relayValues_) relayValues_ = readRelay(relay_);
        auto it = relayValues_->find(zone);
        if (it == relayValues_->end()) return std::nullopt;
        return it->second.energy;
    }

    // A policy's time_in_state rows, through its kept file.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> timeInState(const std::string& policyPath) {
        auto text = files_.read(root_, policyPath + "/stats/time_in_state", 64 * 1024);
        if (!text) return {};
        return tavrick::cpufreq::parseTimeInState(*text);
    }

    const std::vector<tavrick::cpufreq::Policy>& policies() {
        // Must come before the listing is fetched, or the sample could use domains from before a
        // CPU went on or off line.
        checkListings();
        return files_.policies(root_);
    }

    // A CPU's idle time in microseconds: its cpuidle residencies, else the
    // idle and I/O-wait time of /proc/stat; 0 for an offline CPU.
    std::uint64_t idle(std::int64_t cpu) {
        checkListings();
        std::uint64_t sum = 0;
        bool any = false;
        for (const auto& file : files_.idleStates(root_, cpu)) {
            if (auto time = files_.readUInt(root_, file)) {
                sum += *time;
                any = true;
            }
        }
        // A sum of 0 is a valid answer if at least one file was read; /proc/stat is used only when
        // none could be.
        if (any) return sum;
        if (!statIdle_) readStat();
        auto it = statIdle_->find(cpu);
        return it == statIdle_->end() ? 0 : it->second;
    }

private:
    void checkListings() {
        // One check per sample keeps all its channels on the same listings. A second one could
        // drop a listing that a caller is still walking.
        if (listingsChecked_) return;
        files_.checkListings(root_);
        listingsChecked_ = true;
    }

    void readStat() {
        // The map is set before the read, so a failed read leaves it empty and is not repeated for
        // every CPU of the sample.
        statIdle_.emplace();
        auto text = files_.read(root_, "/proc/stat", 4u << 20);
        if (!text) return;
        const long hz = ::sysconf(_SC_CLK_TCK);
        // At 100 ticks a second, one tick is 10000 microseconds, which is also the fallback when
        // the tick rate is not known.
        const std::uint64_t perTick = hz > 0 ? 1000000 / static_cast<std::uint64_t>(hz) : 10000;
        for (auto line : split(*text, '\n')) {
            auto fields = splitWhitespace(line);
            // A label of exactly three characters is the "cpu" line that totals all CPUs. Field 0
            // is the label, so idle and I/O wait are fields 4 and 5, and at least six fields are
            // needed.
            if (fields.size() < 6 || !startsWith(fields[0], "cpu") || fields[0].size() == 3) continue;
            auto cpu = number<std::int64_t>(fields[0].substr(3));
            auto idle = number<std::uint64_t>(fields[4]);
            auto iowait = number<std::uint64_t>(fields[5]);
            if (cpu && idle && iowait) (*statIdle_)[*cpu] = (*idle + *iowait) * perTick;
        }
    }

    const FileSystemRoot& root_;
    std::string relay_;
    KeptFiles& files_;
    std::optional<std::map<std::string, RelayEntry>> relayValues_;
    bool listingsChecked_ = false;
    std::optional<std::map<std::int64_t, std::uint64_t>> statIdle_;
};

// Fills the item with cumulative times in microseconds. Returns false, leaving the item unchanged,
// when no policy gives a usable row.
bool sampleCluster(SampleContext& context, Item& item) {
    const auto& source = *item.cluster;
    std::vector<std::uint64_t> raw(source.khz.size() + 1, 0);
    bool any = false;
    for (const auto& policy : context.policies()) {
        // The CPU time at each frequency: the domain's time there, once for
        // each of its online CPUs in this cluster.
        std::uint64_t online = 0;
        for (auto cpu : policy.affected)
            if (std::binary_search(source.cpus.begin(), source.cpus.end(), cpu)) ++online;
        if (online == 0) continue;
        for (const auto& [khz, time] : context.timeInState(policy.path)) {
            // Only an exact frequency match counts; time at a frequency missing from the channel's
            // table is left out.
            auto it = std::lower_bound(source.khz.begin(), source.khz.end(), khz);
            if (it == source.khz.end() || *it != khz) continue;
            // 200 units in a domain with 3 of its online CPUs in this cluster add 200 * 10000 * 3
            // = 6,000,000 microseconds. Adding rather than assigning lets several domains share a
            // cluster.
            raw[1 + static_cast<std::size_t>(it - source.khz.begin())] += time * microsecondsPerStateUnit * online;
            any = true;
        }
    }
    if (!any) return false;
    for (auto cpu : source.cpus) raw[0] += context.idle(cpu);
    item.raw = std::move(raw);
    item.residencies.clear();
    for (auto value : item.raw) item.residencies.push_back(bounded(value, false));
    item.busyInclusive = true;
    return true;
}

// The growth of a counter, across one wrap at `range` when it went back.
std::int64_t counterDelta(std::uint64_t previous, std::uint64_t current, std::uint64_t range) {
    // With range 1000, going from 990 to 15 counts as 1000 - 990 + 15 = 25. When the range is
    // unknown, or the previous value lies beyond it, a counter that went back gives a negative
    // growth instead.
    if (current >= previous) return bounded(current - previous, false);
    if (range > 0 && previous <= range) return bounded(range - previous + current, false);
    return bounded(previous - current, true);
}

// Copies only the description and the finished numbers, not the sources or raw counters. `ok` is
// true only when the two items have matching shapes; otherwise the result must not be used.
Item delta(const Item& previous, const Item& current, bool& ok) {
    Item out;
    out.group = current.group;
    out.subgroup = current.subgroup;
    out.name = current.name;
    out.unit = current.unit;
    out.format = current.format;
    out.stateNames = current.stateNames;
    ok = false;
    if (current.format == TAVRICK_IOR_FORMAT_SIMPLE) {
        // Counters are paired by position, so both samples and the component list must have the
        // same length.
        if (previous.raw.size() != current.raw.size() || current.raw.size() != current.energy.size()) return out;
        // Each counter's growth is taken before the signs are applied. Subtracting the two summed
        // values instead would turn a wrap of one component into a large jump.
        std::int64_t sum = 0;
        for (std::size_t k = 0; k < current.raw.size(); ++k)
            sum += current.energy[k].sign * counterDelta(previous.raw[k], current.raw[k], current.energy[k].range);
        out.value = sum;
        ok = true;
        return out;
    }
    if (previous.residencies.size() != current.residencies.size() || current.residencies.empty()) return out;
    std::vector<std::int64_t> d(current.residencies.size());
    bool negative = false;
    for (std::size_t k = 0; k < d.size(); ++k) {
        d[k] = current.residencies[k] - previous.residencies[k];
        // One state that went back is enough to skip the idle split below; the plain differences
        // are then passed on as they are.
        negative = negative || d[k] < 0;
    }
    if (current.busyInclusive && !negative) {
        // The frequency times cover idle time too: take the idle time out of
        // them in proportion, so that IDLE and the states add up to the CPU
        // time of the interval.
        std::int64_t all = 0;
        // With IDLE growing by 600 and two states by 300 and 700, the total is 1000 and the busy
        // share 0.4. The states become 120 and 280, which with 600 idle make 1000 again. Rounding
        // each state can shift the sum slightly.
        for (std::size_t k = 1; k < d.size(); ++k) all += d[k];
        if (all > 0) {
            // Idle time comes from another source and may exceed the total; the cap keeps the busy
            // share from going below 0.
            const std::int64_t idle = std::min(d[0], all);
            const double busy = static_cast<double>(all - idle) / static_cast<double>(all);
            for (std::size_t k = 1; k < d.size(); ++k) d[k] = std::llround(static_cast<double>(d[k]) * busy);
            d[0] = idle;
        }
    }
    out.residencies = std::move(d);
    ok = true;
    return out;
}

// Defined further down, where tavrick_ior_set is a complete type.
const Item* itemAt(const tavrick_ior_set* set, int32_t index);

} // namespace

// The root stays with the channels so that samples read the same tree the channels were found in.
struct tavrick_ior_set {
    std::string root;
    std::vector<Item> items;
};

struct tavrick_ior_subscription {
    std::string root;
    // The files its samples read; sampling a subscription is not safe from
    // two threads at once.
    std::unique_ptr<KeptFiles> files = std::make_unique<KeptFiles>();
};

namespace {
// The shared range check of the accessors below: a null set or an index out of range gives null,
// which each accessor turns into its own fallback.
const Item* itemAt(const tavrick_ior_set* set, int32_t index) {
    if (!set || index < 0 || static_cast<std::size_t>(index) >= set->items.size()) return nullptr;
    return &set->items[static_cast<std::size_t>(index)];
}
} // namespace

extern "C" {

// The caller owns the result and frees it with tavrick_ior_release_set. Null covers an unknown
// group or subgroup as well as a machine with no such channels, so an empty set is not returned.
tavrick_ior_set* tavrick_ior_copy_channels_in_group_at(const char* root, const char* group, const char* subgroup) {
    if (!group) return nullptr;
    const std::string g = group, s = subgroup ? subgroup : "";
    // A null or empty root means the system's own "/".
    FileSystemRoot fs(root && *root ? root : "/");
    std::vector<Item> items;
    if (g == "Energy Model" && s.empty()) items = energyChannels(fs);
    else if (g == "CPU Stats" && (s.empty() || s == "CPU Complex Performance States")) items = clusterChannels(fs);
    if (items.empty()) return nullptr;
    return new tavrick_ior_set{fs.root().string(), std::move(items)};
}

tavrick_ior_set* tavrick_ior_copy_set(const tavrick_ior_set* set) { return set ? new tavrick_ior_set(*set) : nullptr; }

void tavrick_ior_merge_channels(tavrick_ior_set* into, const tavrick_ior_set* from) {
    // Merging a set into itself is refused, since a vector may not insert a range of its own
    // elements.
    if (!into || !from || into == from) return;
    // Duplicates are not removed, and `into` keeps its root, so the added channels will be sampled
    // under that root.
    into->items.insert(into->items.end(), from->items.begin(), from->items.end());
}

void tavrick_ior_keep_channels(tavrick_ior_set* set, const unsigned char* keep, int32_t count) {
    // The flags must cover the set exactly; on a count that differs, the set is left as it was.
    if (!set || !keep || count < 0 || static_cast<std::size_t>(count) != set->items.size()) return;
    std::vector<Item> kept;
    for (std::size_t i = 0; i < set->items.size(); ++i)
        if (keep[i]) kept.push_back(std::move(set->items[i]));
    // Pointers to names taken from this set earlier are no longer valid after this, and the
    // indices of later channels move down.
    set->items = std::move(kept);
}

void tavrick_ior_release_set(tavrick_ior_set* set) { delete set; }

int32_t tavrick_ior_channel_count(const tavrick_ior_set* set) {
    // -1 marks a null set, as distinct from 0 for an empty one.
    return set ? static_cast<int32_t>(set->items.size()) : -1;
}

const char* tavrick_ior_channel_group(const tavrick_ior_set* set, int32_t index) {
    auto item = itemAt(set, index);
    return item ? item->group.c_str() : nullptr;
}

const char* tavrick_ior_channel_name(const tavrick_ior_set* set, int32_t index) {
    auto item = itemAt(set, index);
    return item ? item->name.c_str() : nullptr;
}

int32_t tavrick_ior_channel_format(const tavrick_ior_set* set, int32_t index) {
    auto item = itemAt(set, index);
    return item ? item->format : 0;
}

const char* tavrick_ior_channel_unit(const tavrick_ior_set* set, int32_t index) {
    auto item = itemAt(set, index);
    // State channels have no unit and give null, even for a valid index.
    return item && item->format == TAVRICK_IOR_FORMAT_SIMPLE ? item->unit.c_str() : nullptr;
}

int64_t tavrick_ior_simple_value(const tavrick_ior_set* set, int32_t index) {
    auto item = itemAt(set, index);
    // 0 may be a real reading, a bad index or a state channel, so callers need the format and
    // count to tell them apart.
    return item ? item->value : 0;
}

int32_t tavrick_ior_state_count(const tavrick_ior_set* set, int32_t index) {
    auto item = itemAt(set, index);
    if (!item || item->format != TAVRICK_IOR_FORMAT_STATE) return -1;
    return static_cast<int32_t>(item->stateNames.size());
}

const char* tavrick_ior_state_name(const tavrick_ior_set* set, int32_t index, int32_t state) {
    auto item = itemAt(set, index);
    if (!item || state < 0 || static_cast<std::size_t>(state) >= item->stateNames.size()) return nullptr;
    return item->stateNames[static_cast<std::size_t>(state)].c_str();
}

int64_t tavrick_ior_state_residency(const tavrick_ior_set* set, int32_t index, int32_t state) {
    auto item = itemAt(set, index);
    // A bad index reads as 0, just like a state in which no time was spent.
    if (!item || state < 0 || static_cast<std::size_t>(state) >= item->residencies.size()) return 0;
    return item->residencies[static_cast<std::size_t>(state)];
}

tavrick_ior_subscription* tavrick_ior_subscribe(const tavrick_ior_set* channels, tavrick_ior_set** subscribed) {
    // Cleared first, so after a failure the caller holds no stale pointer.
    if (subscribed) *subscribed = nullptr;
    if (!channels || !subscribed || channels->items.empty()) return nullptr;
    *subscribed = new tavrick_ior_set(*channels);
    // The subscription and the copied set are separate objects, and the caller releases each with
    // its own function.
    return new tavrick_ior_subscription{channels->root, std::make_unique<KeptFiles>()};
}

void tavrick_ior_release_subscription(tavrick_ior_subscription* subscription) { delete subscription; }

// Returns a new set that the caller owns. A channel whose counters cannot be read is left out, so
// indices in a sample need not match those in `subscribed`.
tavrick_ior_set* tavrick_ior_sample(const tavrick_ior_subscription* subscription, const tavrick_ior_set* subscribed) {
    if (!subscription || !subscribed) return nullptr;
    FileSystemRoot root(subscribed->root);
    SampleContext context(root, relayCounters(), *subscription->files);
    auto out = new tavrick_ior_set{subscribed->root, {}};
    out->items.reserve(subscribed->items.size());
    for (const auto& channel : subscribed->items) {
        // Works on a copy, leaving the subscribed set unchanged for the next sample.
        Item item = channel;
        if (!item.energy.empty()) {
            item.raw.clear();
            std::int64_t value = 0;
            bool ok = true;
            for (const auto& component : item.energy) {
                auto counter = context.energy(component.zone);
                if (!counter) {
                    // One missing component drops the whole channel: a package total without its
                    // cores taken away would look like a valid but far too large figure.
                    ok = false;
                    break;
                }
                item.raw.push_back(*counter);
                // The signed sum of the totals so far, for callers that read a single sample;
                // deltas work from the raw counters instead.
                value += component.sign * bounded(*counter, false);
            }
            if (!ok) continue;
            item.value = value;
        } else if (item.cluster) {
            if (!sampleCluster(context, item)) continue;
        }
        out->items.push_back(std::move(item));
    }
    return out;
}

tavrick_ior_set* tavrick_ior_create_samples_delta(const tavrick_ior_set* previous, const tavrick_ior_set* current) {
    if (!previous || !current) return nullptr;
    std::map<std::pair<std::string, std::string>, const Item*> before;
    // Points into `previous` without copying. Where a group and name repeat, the first item is the
    // one kept.
    for (const auto& item : previous->items) before.emplace(std::make_pair(item.group, item.name), &item);
    auto out = new tavrick_ior_set{current->root, {}};
    for (const auto& item : current->items) {
        auto it = before.find({item.group, item.name});
        // A channel missing from the earlier sample, or whose format differs, is left out, so the
        // result can be empty but is not null.
        if (it == before.end() || it->second->format != item.format) continue;
        bool ok = false;
        Item d = delta(*it->second, item, ok);
        if (ok) out->items.push_back(std::move(d));
    }
    return out;
}

// Replaces the text used by later channel listings and samples; null clears it. A text over 64 KiB
// is dropped whole rather than cut, as a cut could shorten a number into a wrong one.
void tavrick_ior_set_relay_counters(const char* text) {
    std::string counters = text ? text : "";
    // The same bound as any text read from outside.
    if (counters.size() > 64 * 1024) counters.clear();
    std::lock_guard lock(relayMutex);
    // The copy was made before locking, so only this move happens under the mutex.
    relayText() = std::move(counters);
}

} // extern "C"
