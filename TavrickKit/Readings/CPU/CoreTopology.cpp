/*
 * Turns a flat list of logical CPUs into named clusters with a tier each. The constructor collects
 * the cluster numbers of each die and kind, gets candidate names from channelsByCluster and tiers
 * from tiersByKind, then walks the CPUs once to fill both the per-CPU and the per-cluster map. A
 * cluster's place, its index among the sorted cluster numbers of its die and kind, is what links
 * it to a channel name. readNodes and readTiers produce the constructor's first two inputs from
 * the file system.
 */
#include "Readings/CPU/CoreTopology.h"

#include "Shim/CPUFrequency.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <algorithm>
#include <set>

namespace tavrick {

namespace {

// The numbered text after a cluster's kind and "CPU": empty gives -1.
std::optional<std::int64_t> clusterNumber(std::string_view text) {
    // The -1 sorts a name without a number ahead of numbered ones: PCPU, PCPU0, PCPU1.
    if (text.empty()) return -1;
    auto n = parseDecimalInteger(text);
    if (!n || *n < 0) return std::nullopt;
    return n;
}

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

} // namespace

std::vector<CPUNode> CoreTopology::readNodes(const FileSystemRoot& root) {
    std::vector<CPUNode> out;
    for (const auto& node : cpufreq::nodes(root)) out.push_back(CPUNode{node.cpu, node.package, node.cluster, node.kind});
    return out;
}

std::vector<CPUTier> CoreTopology::readTiers(const FileSystemRoot& root) {
    std::vector<CPUTier> out;
    for (const auto& [name, cpus] : cpufreq::classify(root).levels) out.push_back(CPUTier{name, cpus});
    return out;
}

bool CoreTopology::kindOrder(char a, char b) {
    auto rank = [](char k) { return k == 'P' ? 0 : k == 'M' ? 1 : k == 'E' ? 2 : 3; };
    // Letters share a rank only when they are equal or both outside P, M and E, so the character
    // comparison below settles just the latter. Equal letters give false, which std::sort needs
    // from its comparator.
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a != b && a < b;
}

std::map<CoreTopology::ClusterKey, std::vector<std::string>>
CoreTopology::channelsByCluster(const std::vector<std::string>& channels) {
    std::map<ClusterKey, std::vector<std::pair<std::int64_t, std::string>>> groups;
    std::set<std::string> seen;
    for (const auto& name : channels) {
        // A repeated name would make its group longer than the number of clusters, and the
        // constructor would then reject the whole group.
        if (!seen.insert(name).second) continue;
        std::string_view body = name;
        std::int64_t die = 0;
        // Without the prefix a channel belongs to die 0. "DIE_1_PCPU2" gives die 1 and leaves
        // "PCPU2" as the body.
        if (startsWith(body, "DIE_")) {
            auto rest = body.substr(4);
            auto underscore = rest.find('_');
            if (underscore == std::string_view::npos) continue;
            auto number = parseDecimalInteger(rest.substr(0, underscore));
            if (!number) continue;
            die = *number;
            body = rest.substr(underscore + 1);
        }
        if (body.size() < 4 || !isCapital(body[0]) || body.substr(1, 3) != "CPU") continue;
        auto number = clusterNumber(body.substr(4));
        if (!number) continue;
        groups[ClusterKey{die, body[0]}].emplace_back(*number, name);
    }
    std::map<ClusterKey, std::vector<std::string>> out;
    for (auto& [key, list] : groups) {
        // Sorting by number rather than by text puts PCPU10 after PCPU2, so that a name's position
        // equals the place of its cluster.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        auto& names = out[key];
        for (auto& [number, name] : list) names.push_back(name);
    }
    return out;
}

std::map<char, CoreTier> CoreTopology::tiersByKind(const std::vector<CPUNode>& nodes, const std::vector<CPUTier>& tiers) {
    std::map<char, std::int64_t> counts;
    for (const auto& node : nodes) ++counts[node.kind];
    std::vector<char> letters;
    for (const auto& [kind, count] : counts) letters.push_back(kind);
    std::sort(letters.begin(), letters.end(), kindOrder);

    std::map<char, CoreTier> out;
    // Kinds in P, M, E order are paired with the levels by position, and the pairing holds only if
    // every CPU count agrees and no level name is blank. With 8 P and 4 E CPUs, levels of 8 and 4
    // fit; levels of 4 and 8 do not, and the letters decide instead.
    bool fits = letters.size() == tiers.size() && !letters.empty();
    for (std::size_t i = 0; fits && i < letters.size(); ++i) {
        if (counts[letters[i]] != tiers[i].cpus) fits = false;
        std::string_view name = tiers[i].name;
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (name.empty()) fits = false;
    }
    if (fits) {
        for (std::size_t i = 0; i < letters.size(); ++i) out[letters[i]] = coreTierFromPerflevelName(tiers[i].name);
        return out;
    }
    // The tier of P depends on its company: P with E gives performance and efficiency, while P
    // with M gives super and performance.
    const bool hasM = counts.count('M') > 0;
    for (char kind : letters) {
        if (kind == 'E') out[kind] = CoreTier::efficiency;
        else if (kind == 'P') out[kind] = hasM ? CoreTier::superCore : CoreTier::performance;
        else if (kind == 'M') out[kind] = CoreTier::performance;
        else out[kind] = CoreTier::other;
    }
    return out;
}

CoreTopology::CoreTopology(const std::vector<CPUNode>& nodes, const std::vector<CPUTier>& tiers,
                           const std::vector<std::string>& channels) {
    std::set<std::int64_t> distinctDies;
    for (const auto& node : nodes) distinctDies.insert(node.die);
    const bool manyDies = distinctDies.size() > 1;

    std::map<ClusterKey, std::vector<std::int64_t>> ids;
    for (const auto& node : nodes) {
        // Each cluster number is kept once, because the list's length is compared with the channel
        // count and its indices become places. Numbers 4 and 7 become places 0 and 1.
        auto& list = ids[ClusterKey{node.die, node.kind}];
        if (std::find(list.begin(), list.end(), node.cluster) == list.end()) list.push_back(node.cluster);
    }
    for (auto& [key, list] : ids) std::sort(list.begin(), list.end());

    const auto groups = channelsByCluster(channels);
    const auto tierOf = tiersByKind(nodes, tiers);

    for (const auto& node : nodes) {
        const ClusterKey key{node.die, node.kind};
        const auto& list = ids[key];
        const auto i = static_cast<std::int64_t>(std::find(list.begin(), list.end(), node.cluster) - list.begin());
        std::string name;
        auto group = groups.find(key);
        // Equal sizes make `i` a valid index into the group. With two channels for three clusters
        // nothing tells which one is missing, so all three get made-up names.
        if (group != groups.end() && group->second.size() == list.size()) {
            name = group->second[static_cast<std::size_t>(i)];
        } else {
            // Place 0 carries no number, giving PCPU, PCPU1, PCPU2. The die prefix is added only
            // when there are several dies, as the same name on two dies would otherwise merge
            // their clusters in the map.
            name = std::string(1, node.kind) + "CPU" + (i > 0 ? std::to_string(i) : "");
            if (manyDies) name = "DIE_" + std::to_string(node.die) + "_" + name;
        }
        auto tier = tierOf.count(node.kind) ? tierOf.at(node.kind) : CoreTier::other;
        cores_[node.cpu] = Core{name, tier};
        // The first CPU of a cluster creates the entry; for later ones try_emplace leaves it
        // untouched and returns it, so their numbers join the same list.
        auto [it, inserted] = clusters_.try_emplace(name, Cluster{name, node.kind, i, node.die, tier, {}});
        // A CPU listed twice counts once in its cluster.
        auto& cpus = it->second.cpus;
        if (std::find(cpus.begin(), cpus.end(), node.cpu) == cpus.end()) cpus.push_back(node.cpu);
    }
    // CPUs were appended in node order, so sorting is what makes the lists ascending.
    for (auto& [name, cluster] : clusters_) std::sort(cluster.cpus.begin(), cluster.cpus.end());
}

std::int64_t CoreTopology::dies() const {
    std::set<std::int64_t> dies;
    for (const auto& [name, cluster] : clusters_) dies.insert(cluster.die);
    return static_cast<std::int64_t>(dies.size());
}

void CoreTopology::sortClusters(std::vector<Cluster>& clusters) {
    std::stable_sort(clusters.begin(), clusters.end(), [](const Cluster& a, const Cluster& b) {
        // Relies on the declaration order of CoreTier, so reordering the enumerators changes the
        // listing. Names compare as text, which puts PCPU10 before PCPU2.
        if (a.tier != b.tier) return a.tier < b.tier;
        return a.name < b.name;
    });
}

std::vector<CoreTopology::Cluster> CoreTopology::orderedClusters() const {
    std::vector<Cluster> out;
    out.reserve(clusters_.size());
    for (const auto& [name, cluster] : clusters_) out.push_back(cluster);
    sortClusters(out);
    return out;
}

} // namespace tavrick
