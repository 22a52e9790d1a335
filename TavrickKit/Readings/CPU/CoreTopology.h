#pragma once

#include "Readings/CPU/CoreTier.h"
#include "Support/FileSystemRoot.h"

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavrick {

// One logical CPU: its die, the number of its cluster on that die and the
// kind letter of its cores ("P", "M", "E", other capitals).
struct CPUNode {
    std::int64_t cpu = 0;
    std::int64_t die = 0;
    std::int64_t cluster = 0;
    char kind = 'P';

    bool operator==(const CPUNode&) const = default;
};

// One performance level of the CPU, highest first: its name as the system
// gives it ("Performance", "Efficiency", "Super") and its logical CPU count.
struct CPUTier {
    std::string name;
    std::int64_t cpus = 0;

    bool operator==(const CPUTier&) const = default;
};

// The machine's logical CPUs grouped into clusters, each with a die, a kind,
// a place among its siblings and a tier. Cluster names are the join key with
// the performance-state channels and the frequency tables: ECPU, PCPU,
// PCPU1, DIE_1_PCPU ...
class CoreTopology {
public:
    struct Core {
        std::string cluster;
        CoreTier tier = CoreTier::other;
        bool operator==(const Core&) const = default;
    };

    struct Cluster {
        std::string name;
        char kind = 'P';
        std::int64_t place = 0; // among the clusters of the same die and kind
        std::int64_t die = 0;
        CoreTier tier = CoreTier::other;
        std::vector<std::int64_t> cpus; // ascending
        bool operator==(const Cluster&) const = default;
    };

    struct ClusterKey {
        std::int64_t die = 0;
        char kind = 'P';
        auto operator<=>(const ClusterKey&) const = default;
    };

    CoreTopology() = default;
    // Names a die's clusters of one kind after `channels` when the channels
    // of that die and kind are exactly as many as its clusters; otherwise
    // makes the names up by the same pattern.
    CoreTopology(const std::vector<CPUNode>& nodes, const std::vector<CPUTier>& tiers,
                 const std::vector<std::string>& channels);

    // The online CPUs; the die is the physical package, the cluster and kind
    // as cpufreq::nodes finds them (Shim/CPUFrequency.h).
    static std::vector<CPUNode> readNodes(const FileSystemRoot& root);
    // The performance levels of those kinds (cpufreq::classify); empty
    // without CPUs.
    static std::vector<CPUTier> readTiers(const FileSystemRoot& root);

    static std::map<ClusterKey, std::vector<std::string>> channelsByCluster(const std::vector<std::string>& channels);
    static std::map<char, CoreTier> tiersByKind(const std::vector<CPUNode>& nodes, const std::vector<CPUTier>& tiers);
    // P before M before E before any other letter (alphabetically).
    static bool kindOrder(char a, char b);
    static void sortClusters(std::vector<Cluster>& clusters);

    const std::map<std::int64_t, Core>& cores() const { return cores_; }
    const std::map<std::string, Cluster>& clusters() const { return clusters_; }
    // The number of distinct dies among the clusters.
    std::int64_t dies() const;
    // By tier, then by name in plain character order.
    std::vector<Cluster> orderedClusters() const;

    bool operator==(const CoreTopology&) const = default;

private:
    std::map<std::int64_t, Core> cores_;
    std::map<std::string, Cluster> clusters_;
};

} // namespace tavrick
