/*
 * Hands out the clusters as a sorted copy, so callers may change the list without touching the map
 * behind it.
 */
#include "CoreTopology.h"

#include <algorithm>

namespace tavrick {

CoreTopology::CoreTopology(const std::vector<CPUNode>&, const std::vector<CPUTier>&,
                           const std::vector<std::string>&) {}

std::vector<CPUNode> CoreTopology::readNodes(const FileSystemRoot&) { return {}; }

std::vector<CPUTier> CoreTopology::readTiers(const FileSystemRoot&) { return {}; }

std::vector<CPUCluster> CoreTopology::orderedClusters() const {
    std::vector<CPUCluster> out;
    for (const auto& [name, cluster] : clusters_) out.push_back(cluster);
    std::stable_sort(out.begin(), out.end(), [](const CPUCluster& a, const CPUCluster& b) {
        // CoreTier's own order decides which tier comes first; the name only breaks ties within a
        // tier.
        if (a.tier != b.tier) return a.tier < b.tier;
        return a.name < b.name;
    });
    return out;
}

} // namespace tavrick
