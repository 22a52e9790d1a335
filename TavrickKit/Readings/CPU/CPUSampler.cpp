/*
 * Turns the kernel's running CPU tick counters into usage shares for the time between two reads,
 * and joins them with power, frequency, load and uptime. The constructor takes the first tick
 * sample and finds out which clusters have a measured frequency. read() then compares new ticks
 * with the stored ones, replaces them, and passes the per-CPU shares to clusterReadings(), which
 * prefers residency channels and falls back to measuredFrequency(). Since read() replaces the
 * stored sample, two callers sharing a sampler would shorten each other's intervals.
 */
#include "Readings/CPU/CPUSampler.h"

#include "Readings/Power/IOReportSubscription.h"
#include "Readings/Platform/Sysctl.h"
#include "Support/Log.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavrick {

namespace {
// A counter that went back (a CPU reset, a broken source) counts as no
// progress rather than a huge wrapped step.
double step(std::uint64_t previous, std::uint64_t current) {
    return current >= previous ? static_cast<double>(current - previous) : 0.0;
}

// Sums stop at the largest value instead of wrapping; an unsigned sum smaller than one of its
// terms shows that it wrapped.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

// The first line of a file's text without surrounding white space.
std::optional<std::string_view> firstLine(std::optional<std::string_view> text) {
    // The result is a view, so it must be used while the text behind it still exists.
    if (!text) return std::nullopt;
    std::string_view view = *text;
    if (auto nl = view.find('\n'); nl != std::string_view::npos) view = view.substr(0, nl);
    return trimmed(view);
}

std::vector<double> loadFrom(std::optional<std::string_view> line) {
    if (!line) return {};
    auto fields = splitWhitespace(*line);
    // The three averages come together or not at all: a missing, unreadable or negative one gives
    // an empty list, so callers never have to guess which average is absent.
    if (fields.size() < 3) return {};
    std::vector<double> out;
    for (std::size_t i = 0; i < 3; ++i) {
        auto value = parseFiniteNumber(fields[i]);
        if (!value || *value < 0) return {};
        out.push_back(*value);
    }
    return out;
}

std::optional<double> uptimeFrom(std::optional<std::string_view> line, const FileSystemRoot& root) {
    // /proc/uptime counts on the boot-time clock (sleep included), like the
    // wall clock minus the boot instant, but to the hundredth of a second.
    if (line) {
        auto fields = splitWhitespace(*line);
        if (!fields.empty()) {
            if (auto value = parseFiniteNumber(fields[0]); value && *value >= 0) return *value;
        }
    }
    // Reached when /proc/uptime is missing or unusable. This difference follows the wall clock, so
    // setting the clock shifts it, and a boot instant later than now gives no uptime.
    if (auto boot = Sysctl(root).integer("kern.boottime")) {
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const double up = now - static_cast<double>(*boot);
        if (up >= 0) return up;
    }
    return std::nullopt;
}

// The bound passed when reading /proc/loadavg and /proc/uptime, of which only the first line is
// used.
constexpr std::size_t lineLimit = 64 * 1024;
} // namespace

CPUSampler::CPUSampler(FileSystemRoot root, CoreTopology topology, FrequencyTables tables)
    : root_(std::move(root)),
      topology_(std::move(topology)),
      tables_(std::move(tables)),
      stat_(root_, "/proc/stat"),
      load_(root_, "/proc/loadavg"),
      uptime_(root_, "/proc/uptime") {
    // Sampling here lets the first read() already cover an interval. If it fails, that read() only
    // stores its ticks and returns nothing.
    if (auto text = stat_.read()) previous_ = parseTicks(*text);
    // The domains whose delivered frequency the kernel measures: the x86
    // drivers keep no residency statistics, so this is all they tell.
    const auto policies = cpufreq::policies(root_);
    for (const auto& [name, cluster] : topology_.clusters()) {
        std::vector<MeasuredDomain> domains;
        std::string driver;
        bool residency = false;
        for (const auto& policy : policies) {
            MeasuredDomain domain{policy, {}, cpufreq::DeliveredFrequency(root_, policy)};
            for (auto cpu : cluster.cpus)
                if (std::binary_search(policy.related.begin(), policy.related.end(), cpu)) domain.cpus.push_back(cpu);
            if (domain.cpus.empty()) continue;
            if (driver.empty()) driver = root_.readLine(policy.path + "/scaling_driver").value_or("");
            // Noted before the frequency test below, so that a cluster with residency but no
            // measured frequency is not reported as missing its frequency.
            residency = residency || !cpufreq::timeInState(root_, policy.path).empty();
            // A trial reading decides whether the domain is kept; one without a measured frequency
            // at start is not tried again later.
            if (cpufreq::deliveredKHz(root_, policy)) domains.push_back(std::move(domain));
        }
        if (!domains.empty())
            measured_[name] = std::move(domains);
        else if (!residency)
            explainMissing(logSampling(), "frequency of CPU cluster " + name,
                           driver.empty() ? std::string("no cpufreq driver")
                                          : "driver \"" + driver + "\" keeps no residency and measures no frequency");
    }
}

std::optional<std::map<std::int64_t, CoreTicks>> CPUSampler::parseTicks(std::string_view stat) {
    std::map<std::int64_t, CoreTicks> out;
    for (auto line : split(stat, '\n')) {
        // The digit test skips the "cpu" line that sums the whole machine, where a space follows
        // the word.
        if (!startsWith(line, "cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        auto fields = splitWhitespace(line);
        // cpuN user nice system idle [iowait irq softirq steal guest guest_nice]
        if (fields.size() < 5) continue;
        auto cpu = parseWholeNumber<std::int64_t>(fields[0].substr(3));
        if (!cpu) continue;
        std::uint64_t value[8] = {};
        bool ok = true;
        // Columns beyond idle may be absent and then stay 0, but one that is present and
        // unreadable discards the whole line.
        for (std::size_t i = 0; i < 8; ++i) {
            if (i + 1 >= fields.size()) break;
            auto v = parseWholeNumber<std::uint64_t>(fields[i + 1]);
            if (!v) {
                ok = false;
                break;
            }
            value[i] = *v;
        }
        if (!ok) continue;
        // user and nice already hold the guest time.
        CoreTicks t;
        // Interrupt time counts as system, while I/O wait and stolen time count as idle. For "cpu0
        // 100 5 30 800 20 1 2 3" that gives user 100, nice 5, system 30+1+2 = 33 and idle 800+20+3
        // = 823.
        t.user = value[0];
        t.nice = value[1];
        t.system = add(add(value[2], value[5]), value[6]);
        t.idle = add(add(value[3], value[4]), value[7]);
        out[*cpu] = t;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Reads the counters afresh from the given root and leaves a sampler's stored ticks alone, so
// calling it does not shorten an interval.
std::optional<std::map<std::int64_t, CoreTicks>> CPUSampler::ticks(const FileSystemRoot& root) {
    auto text = root.readText("/proc/stat");
    if (!text) return std::nullopt;
    return parseTicks(*text);
}

std::vector<double> CPUSampler::loadAverages(const FileSystemRoot& root) {
    auto line = root.readLine("/proc/loadavg");
    return loadFrom(line ? std::optional<std::string_view>(*line) : std::nullopt);
}

std::optional<double> CPUSampler::uptime(const FileSystemRoot& root) {
    auto line = root.readLine("/proc/uptime");
    return uptimeFrom(line ? std::optional<std::string_view>(*line) : std::nullopt, root);
}

std::optional<CPUReading> CPUSampler::read(const std::vector<IOReportChannel>& channels,
                                           const std::map<std::string, double>& watts) {
    std::optional<std::map<std::int64_t, CoreTicks>> current;
    if (auto text = stat_.read()) current = parseTicks(*text);
    // A failed read keeps the stored ticks, so the next successful one covers the longer interval.
    if (!current) return std::nullopt;
    if (!previous_) {
        previous_ = std::move(current);
        return std::nullopt;
    }
    std::vector<CoreUsage> cores;
    for (const auto& [cpu, now] : *current) {
        // Only CPUs counted both times compare: one taken offline or brought
        // online in between has no interval.
        auto before = previous_->find(cpu);
        if (before == previous_->end()) continue;
        const CoreTicks& was = before->second;
        const double user = step(was.user, now.user), system = step(was.system, now.system);
        const double idle = step(was.idle, now.idle), nice = step(was.nice, now.nice);
        const double total = user + system + idle + nice;
        // Without progress there is nothing to divide by, so the CPU is left out instead of being
        // shown as idle.
        if (!(total > 0)) continue;
        CoreUsage usage;
        usage.id = cpu;
        if (auto core = topology_.cores().find(cpu); core != topology_.cores().end()) {
            usage.cluster = core->second.cluster;
            usage.tier = core->second.tier;
        }
        // With steps of 40 user, 10 nice, 25 system and 125 idle the total is 200, so user is
        // 50/200 = 0.25 and system 25/200 = 0.125.
        usage.user = (user + nice) / total;
        usage.system = system / total;
        cores.push_back(std::move(usage));
    }
    // Replaced before the check for empty cores, so an interval without usable CPUs is not carried
    // into the next read. The loop above had to finish first, as it refers to both samples.
    previous_ = std::move(current);
    if (cores.empty()) return std::nullopt;

    CPUReading reading;
    for (const auto& core : cores) {
        reading.user += core.user;
        reading.system += core.system;
    }
    // The machine's share is the plain mean over the CPUs that advanced: two CPUs at 0.2 and 0.6
    // give 0.4.
    reading.user /= static_cast<double>(cores.size());
    reading.system /= static_cast<double>(cores.size());
    reading.clusters = clusterReadings(cores, channels, watts);
    reading.load = loadFrom(firstLine(load_.read(lineLimit)));
    reading.uptime = uptimeFrom(firstLine(uptime_.read(lineLimit)), root_);
    // Moved last, because the means and the cluster readings above still need the cores.
    reading.cores = std::move(cores);
    return reading;
}

void CPUSampler::measuredFrequency(const std::vector<MeasuredDomain>& domains,
                                   const std::map<std::int64_t, double>& busy, ClusterReading& r) const {
    // Without residency the cluster was active for as long as its CPUs were
    // busy by their tick counters: the same share its idle residency gives
    // where there is one.
    r.active = r.usage;
    // The domains' measured frequencies, each weighted by how busy its
    // CPUs were, as the residency's mean weights states by active time.
    double weighted = 0, weights = 0;
    for (const auto& domain : domains) {
        auto khz = domain.delivered.read();
        // A domain that cannot be read now adds neither frequency nor weight, so it does not pull
        // the mean down.
        if (!khz) continue;
        double weight = 0;
        for (auto cpu : domain.cpus)
            if (auto it = busy.find(cpu); it != busy.end()) weight += it->second;
        // A domain at 3,000,000 kHz with weight 0.9 and one at 1,000,000 kHz with weight 0.1 give
        // 2700 + 100 = 2800 MHz.
        weighted += static_cast<double>(*khz) / 1000.0 * weight;
        weights += weight;
    }
    // When no CPU was busy the weights sum to 0 and the frequency stays empty.
    if (weights > 0) r.deliveredMHz = weighted / weights;
}

std::vector<ClusterReading> CPUSampler::clusterReadings(const std::vector<CoreUsage>& cores,
                                                        const std::vector<IOReportChannel>& channels,
                                                        const std::map<std::string, double>& watts) const {
    std::map<std::string, Channels> byCluster;

    auto complexKey = [](const std::string& key) -> std::optional<ComplexName> {
        if (!endsWith(key, "_CPU")) return std::nullopt;
        auto parsed = ComplexName::parse(std::string_view(key).substr(0, key.size() - 4));
        if (!parsed || (parsed->kind != 'E' && parsed->kind != 'P')) return std::nullopt;
        return parsed;
    };
    bool anyComplex = false;
    // This needs its own pass: a key that is itself a cluster name counts only when no key has the
    // complex form, which must be known before the first one is added.
    for (const auto& [key, w] : watts) anyComplex = anyComplex || complexKey(key).has_value();
    for (const auto& [key, w] : watts) {
        std::string name;
        if (auto parsed = complexKey(key)) {
            // Rebuilds the topology's spelling of the name: an empty prefix, kind P and number 1
            // give "PCPU1".
            name = parsed->prefix + parsed->kind + "CPU" + parsed->number;
        } else {
            if (anyComplex || !topology_.clusters().count(key)) continue;
            name = key;
        }
        auto& entry = byCluster[name];
        // Several keys may lead to the same cluster, and their watts add up. A cluster without a
        // key keeps no value, which differs from 0 watts.
        entry.watts = entry.watts.value_or(0) + w;
    }
    for (const auto& channel : channels) {
        // Channels with an energy value are passed over, as power arrives separately through the
        // watts argument.
        if (channel.joules) continue;
        // A CPM channel is filed under its CPU counterpart, "ECPM0" under "ECPU0", so delivered
        // and requested states meet in one entry. If two channels share a name, the later one
        // replaces the earlier.
        if (auto at = channel.name.find("CPM"); at != std::string::npos) {
            std::string name = channel.name;
            name.replace(at, 3, "CPU");
            byCluster[name].delivered = channel.states;
        } else if (channel.name.find("CPU") != std::string::npos) {
            byCluster[channel.name].requested = channel.states;
        }
    }

    std::map<std::int64_t, double> busy;
    for (const auto& core : cores) busy[core.id] = core.user + core.system;
    const std::int64_t dies = topology_.dies();

    std::vector<ClusterReading> out;
    // The topology decides which clusters appear and in what order; an entry of byCluster that
    // matches none of them is dropped.
    for (const auto& cluster : topology_.orderedClusters()) {
        // Both branches below refer to an existing vector, so the reference binds without copying
        // a table.
        static const std::vector<double> none;
        auto tableIt = tables_.clusters.find(cluster.name);
        const auto& table = tableIt == tables_.clusters.end() ? none : tableIt->second;

        ClusterReading r;
        r.name = cluster.name;
        r.tier = cluster.tier;
        r.die = cluster.die;
        r.dies = dies;
        r.place = cluster.place;
        r.cores = static_cast<std::int64_t>(cluster.cpus.size());
        double sum = 0;
        int counted = 0;
        for (auto cpu : cluster.cpus)
            if (auto it = busy.find(cpu); it != busy.end()) sum += it->second, ++counted;
        // Only CPUs with a share count. In a cluster of four with one offline and the others at
        // 0.5, 0.25 and 0, usage is 0.75 / 3 = 0.25, while r.cores stays 4.
        if (counted > 0) r.usage = sum / counted;
        if (!table.empty()) r.maxMHz = *std::max_element(table.begin(), table.end());
        if (auto entry = byCluster.find(cluster.name); entry != byCluster.end()) {
            auto requested = ResidencyState::cpuSummary(entry->second.requested, table);
            auto delivered = ResidencyState::cpuSummary(entry->second.delivered, table);
            // The active share comes from the requested states alone; the delivered ones add only
            // a frequency.
            if (requested) {
                r.active = requested->active;
                r.requestedMHz = requested->mhz;
            }
            if (delivered) r.deliveredMHz = delivered->mhz;
            r.watts = entry->second.watts;
        }
        // Measured frequency steps in only when residency gave neither an active share nor a
        // frequency, so the two sources are never mixed within one cluster. Watts alone do not
        // prevent it.
        if (auto domains = measured_.find(cluster.name);
            domains != measured_.end() && !r.active && !r.requestedMHz && !r.deliveredMHz)
            measuredFrequency(domains->second, busy, r);
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace tavrick
