#pragma once

#include "CoreTier.h"
#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavrick {

// A CPU as the firmware describes it.
struct CPUNode {
    std::int64_t id = 0;
};

// A performance level of the CPU: its name and logical CPU count.
struct CPUTier {
    std::string name;
    std::int64_t logicalCPUs = 0;
};

// A cluster of cores that share a clock.
struct CPUCluster {
    std::string name;
    CoreTier tier = CoreTier::other;
    std::vector<std::int64_t> cpus;
};

// The machine's CPU cores grouped into clusters and tiers; built once.
class CoreTopology {
public:
    CoreTopology() = default;
    CoreTopology(const std::vector<CPUNode>& nodes, const std::vector<CPUTier>& tiers,
                 const std::vector<std::string>& channels);

    static std::vector<CPUNode> readNodes(const FileSystemRoot& root);
    static std::vector<CPUTier> readTiers(const FileSystemRoot& root);

    const std::map<std::string, CPUCluster>& clusters() const { return clusters_; }
    // The clusters in display order (by tier, then by name).
    std::vector<CPUCluster> orderedClusters() const;

private:
    std::map<std::string, CPUCluster> clusters_;
};

} // namespace tavrick
