/*
 * Reads the CPU layout and the frequency domains from sysfs and reduces them to sorted lists, core
 * kinds, clusters and kHz values. CPU lists pass through parseCPUList(), whose ascending result
 * the binary searches in classify() and nodes() depend on. nodes() joins classify() with
 * policies(), and frequencyTableKHz() joins policies() with timeInState(). Those functions read
 * the files again on each call, while DeliveredFrequency holds its files for repeated sampling and
 * chooses its value in the same order as deliveredKHz().
 */
#include "Shim/CPUFrequency.h"

#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <algorithm>
#include <optional>
#include <set>

namespace tavrick::cpufreq {

namespace {
bool intersects(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    for (auto x : a)
        if (std::find(b.begin(), b.end(), x) != b.end()) return true;
    return false;
}
} // namespace

std::vector<std::int64_t> parseCPUList(std::string_view list) {
    // Lists come as ranges ("0-3,8") or, in cpufreq, as numbers separated
    // by spaces ("0 1 2 3").
    std::string text(list);
    std::replace(text.begin(), text.end(), ',', ' ');
    // The set sorts and removes repeats, so "8,0-3,2" gives 0, 1, 2, 3, 8. A piece that does not
    // parse is skipped and the rest still count.
    std::set<std::int64_t> cpus;
    for (auto range : splitWhitespace(text)) {
        range = trimmed(range);
        if (range.empty()) continue;
        auto dash = range.find('-');
        if (dash == std::string_view::npos) {
            if (auto cpu = parseWholeNumber<std::int64_t>(range); cpu && *cpu >= 0) cpus.insert(*cpu);
            continue;
        }
        auto first = parseWholeNumber<std::int64_t>(range.substr(0, dash));
        auto last = parseWholeNumber<std::int64_t>(range.substr(dash + 1));
        // A list never names more CPUs than a kernel supports; a broken range
        // must not make us count to the end of the integers.
        if (!first || !last || *first < 0 || *last < *first || *last - *first > 65536) continue;
        for (auto cpu = *first; cpu <= *last; ++cpu) cpus.insert(cpu);
    }
    return {cpus.begin(), cpus.end()};
}

std::vector<std::int64_t> onlineCPUs(const FileSystemRoot& root) {
    if (auto online = root.readLine("/sys/devices/system/cpu/online")) {
        auto cpus = parseCPUList(*online);
        if (!cpus.empty()) return cpus;
    }
    std::vector<std::int64_t> cpus;
    // Names such as "cpufreq" also start with "cpu" but drop out, because what follows is no
    // number.
    for (const auto& name : root.list("/sys/devices/system/cpu"))
        if (startsWith(name, "cpu"))
            if (auto n = parseWholeNumber<std::int64_t>(std::string_view(name).substr(3)); n && *n >= 0) cpus.push_back(*n);
    std::sort(cpus.begin(), cpus.end());
    return cpus;
}

std::vector<Policy> policies(const FileSystemRoot& root) {
    std::vector<Policy> out;
    for (const auto& name : root.list("/sys/devices/system/cpu/cpufreq")) {
        if (!startsWith(name, "policy")) continue;
        auto n = parseWholeNumber<std::int64_t>(std::string_view(name).substr(6));
        if (!n) continue;
        Policy policy;
        policy.path = "/sys/devices/system/cpu/cpufreq/" + name;
        policy.number = *n;
        if (auto related = root.readLine(policy.path + "/related_cpus")) policy.related = parseCPUList(*related);
        if (auto affected = root.readLine(policy.path + "/affected_cpus")) policy.affected = parseCPUList(*affected);
        // A domain whose related_cpus gives nothing takes its online CPUs instead. With neither it
        // is left out, so every policy returned has at least one related CPU.
        if (policy.related.empty()) policy.related = policy.affected;
        if (policy.related.empty()) continue;
        out.push_back(std::move(policy));
    }
    // Comparing numbers puts policy10 after policy2, which the order of names would not.
    std::sort(out.begin(), out.end(), [](const Policy& a, const Policy& b) { return a.number < b.number; });
    return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> timeInState(const FileSystemRoot& root,
                                                                 const std::string& policyPath) {
    auto text = root.readText(policyPath + "/stats/time_in_state", 64 * 1024);
    if (!text) return {};
    return parseTimeInState(*text);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> parseTimeInState(std::string_view text) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> rows;
    for (auto line : split(text, '\n')) {
        auto fields = splitWhitespace(line);
        // A row needs exactly two fields, both whole numbers: "2400000 1234" becomes (2400000,
        // 1234). Rows keep the order of the text.
        if (fields.size() != 2) continue;
        auto khz = parseWholeNumber<std::uint64_t>(fields[0]);
        auto time = parseWholeNumber<std::uint64_t>(fields[1]);
        if (khz && time) rows.emplace_back(*khz, *time);
    }
    return rows;
}

std::vector<std::uint64_t> frequencyTableKHz(const FileSystemRoot& root, const std::vector<std::int64_t>& cpus) {
    std::set<std::uint64_t> khz;
    for (const auto& policy : policies(root)) {
        if (!intersects(policy.related, cpus)) continue;
        // Each domain picks its source on its own, so one with statistics and one without can both
        // add to the table. The later sources are read only while this set is still empty.
        std::set<std::uint64_t> own;
        for (const auto& [f, time] : timeInState(root, policy.path)) own.insert(f);
        if (own.empty()) {
            for (const char* file : {"/scaling_available_frequencies", "/scaling_boost_frequencies"})
                if (auto list = root.readLine(policy.path + file))
                    for (auto piece : splitWhitespace(*list))
                        if (auto f = parseWholeNumber<std::uint64_t>(piece)) own.insert(*f);
        }
        if (own.empty()) {
            for (const char* file : {"/cpuinfo_min_freq", "/cpuinfo_max_freq"})
                if (auto f = root.readUInt(policy.path + file)) own.insert(*f);
        }
        khz.insert(own.begin(), own.end());
    }
    khz.erase(0);
    return {khz.begin(), khz.end()};
}

Kinds classify(const FileSystemRoot& root) {
    Kinds k;
    k.cpus = onlineCPUs(root);
    if (k.cpus.empty()) return k;
    // Every CPU starts as 'P', and the last return relies on it: with fewer than two distinct
    // capacities the kinds are not touched again.
    k.kind.assign(k.cpus.size(), 'P');

    auto coreList = root.readLine("/sys/devices/cpu_core/cpus");
    auto atomList = root.readLine("/sys/devices/cpu_atom/cpus");
    if (coreList && atomList) {
        auto big = parseCPUList(*coreList);
        auto small = parseCPUList(*atomList);
        std::int64_t bigCount = 0, smallCount = 0;
        for (std::size_t i = 0; i < k.cpus.size(); ++i) {
            // 'X' stays for an online CPU in neither list. It is counted in no level, so the level
            // counts can add up to less than the number of CPUs. With 0-7 and 8-15 listed and all
            // online, the levels are Performance 8 and Efficiency 8.
            char kind = 'X';
            if (std::binary_search(big.begin(), big.end(), k.cpus[i])) kind = 'P', ++bigCount;
            else if (std::binary_search(small.begin(), small.end(), k.cpus[i])) kind = 'E', ++smallCount;
            k.kind[i] = kind;
        }
        if (bigCount > 0) k.levels.emplace_back("Performance", bigCount);
        if (smallCount > 0) k.levels.emplace_back("Efficiency", smallCount);
        return k;
    }

    std::vector<std::optional<std::int64_t>> capacity(k.cpus.size());
    // Held in descending order, so begin() is the largest capacity and rbegin() the smallest. A
    // missing or non-positive capacity never enters it.
    std::set<std::int64_t, std::greater<>> distinct;
    for (std::size_t i = 0; i < k.cpus.size(); ++i)
        if (auto value = root.readInt("/sys/devices/system/cpu/cpu" + std::to_string(k.cpus[i]) + "/cpu_capacity");
            value && *value > 0) {
            capacity[i] = *value;
            distinct.insert(*value);
        }
    if (distinct.size() >= 2) {
        const auto highest = *distinct.begin(), lowest = *distinct.rbegin();
        std::int64_t p = 0, m = 0, e = 0;
        for (std::size_t i = 0; i < k.cpus.size(); ++i) {
            char kind = 'X';
            if (capacity[i]) {
                if (*capacity[i] == highest) kind = 'P', ++p;
                else if (*capacity[i] == lowest) kind = 'E', ++e;
                else kind = 'M', ++m;
            }
            k.kind[i] = kind;
        }
        // The letters stay while the names shift: capacities 1024, 1024, 760 and 380 give P, P, M,
        // E and the levels Super 2, Performance 1, Efficiency 1. Without the 760, P is named
        // Performance.
        if (m > 0) k.levels = {{"Super", p}, {"Performance", m}, {"Efficiency", e}};
        else k.levels = {{"Performance", p}, {"Efficiency", e}};
        return k;
    }
    k.levels = {{"Performance", static_cast<std::int64_t>(k.cpus.size())}};
    return k;
}

std::vector<Node> nodes(const FileSystemRoot& root) {
    Kinds kinds = classify(root);
    std::vector<Node> out;
    auto domains = policies(root);
    // One domain of several CPUs switches the whole machine to policy numbers. With related CPUs
    // 0-3 in policy0 and 4-7 in policy4, CPU 5 gets cluster 4. Otherwise each node keeps cluster
    // 0.
    const bool shared =
        std::any_of(domains.begin(), domains.end(), [](const Policy& p) { return p.related.size() > 1; });
    for (std::size_t i = 0; i < kinds.cpus.size(); ++i) {
        const auto cpu = kinds.cpus[i];
        Node node;
        node.cpu = cpu;
        auto package =
            root.readInt("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/physical_package_id");
        node.package = package && *package >= 0 ? *package : 0;
        node.kind = kinds.kind[i];
        if (shared) {
            // Holds until a policy claims the CPU; all unclaimed CPUs keep this same number,
            // 1048576.
            node.cluster = 1 << 20;
            for (const auto& policy : domains)
                if (std::binary_search(policy.related.begin(), policy.related.end(), cpu)) {
                    node.cluster = policy.number;
                    break;
                }
        }
        out.push_back(node);
    }
    return out;
}

bool driverMeasuresFrequency(std::string_view driver) {
    static const std::set<std::string_view> measuring = {"intel_pstate", "intel_cpufreq", "amd-pstate",
                                                         "amd-pstate-epp", "acpi-cpufreq", "cppc_cpufreq"};
    return measuring.count(driver) > 0;
}

namespace {
// A kept file's first line without surrounding white space, as
// FileSystemRoot::readLine gives it.
std::optional<std::string_view> keptLine(KeptFile& file) {
    auto text = file.read(64 * 1024);
    if (!text) return std::nullopt;
    // Without a newline, find() gives npos and the whole text is taken. The result is a view, not
    // a copy, so use it before the same file is read again.
    return trimmed(text->substr(0, text->find('\n')));
}

std::optional<std::uint64_t> keptUInt(KeptFile& file) {
    auto line = keptLine(file);
    if (!line) return std::nullopt;
    return parseWholeNumber<std::uint64_t>(*line);
}
} // namespace

DeliveredFrequency::DeliveredFrequency(const FileSystemRoot& root, const Policy& policy)
    : average_(root, policy.path + "/cpuinfo_avg_freq"), driver_(root, policy.path + "/scaling_driver"),
      current_(root, policy.path + "/scaling_cur_freq") {}

std::optional<std::uint64_t> DeliveredFrequency::read() {
    // An average of 0 counts as absent and falls through to the driver check. The driver's name is
    // asked for at each such call, not remembered from construction.
    if (auto average = keptUInt(average_); average && *average > 0) return average;
    auto driver = keptLine(driver_);
    if (!driver || !driverMeasuresFrequency(*driver)) return std::nullopt;
    auto current = keptUInt(current_);
    if (!current || *current == 0) return std::nullopt;
    return current;
}

// Keep this in step with DeliveredFrequency::read(): a change to the order of sources or to the
// treatment of 0 belongs in both, or single and sampled readings of one domain would disagree.
std::optional<std::uint64_t> deliveredKHz(const FileSystemRoot& root, const Policy& policy) {
    if (auto average = root.readUInt(policy.path + "/cpuinfo_avg_freq"); average && *average > 0) return average;
    auto driver = root.readLine(policy.path + "/scaling_driver");
    if (!driver || !driverMeasuresFrequency(*driver)) return std::nullopt;
    auto current = root.readUInt(policy.path + "/scaling_cur_freq");
    if (!current || *current == 0) return std::nullopt;
    return current;
}

} // namespace tavrick::cpufreq
