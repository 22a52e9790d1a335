#pragma once

#include "Readings/CPU/CoreTopology.h"
#include "Support/FileSystemRoot.h"

#include <map>
#include <string>
#include <vector>

namespace tavrick {

// The frequencies (MHz) of each CPU cluster's and of the GPU's performance
// states, read once when the sampler is made. A state channel's "V<i>..."
// state runs at entry i of its cluster's table.
struct FrequencyTables {
    std::map<std::string, std::vector<double>> clusters; // a cluster without a table has no key
    std::vector<double> gpu;

    // Each cluster's table is the ascending list of its frequency domains'
    // frequencies (cpufreq); the GPU's is its driver's clock levels.
    static FrequencyTables read(const FileSystemRoot& root, const std::map<std::string, CoreTopology::Cluster>& clusters);
    // The table of the domains that hold any of `cpus`, in MHz.
    static std::vector<double> cpuTable(const FileSystemRoot& root, const std::vector<std::int64_t>& cpus);

    bool operator==(const FrequencyTables&) const = default;
};

} // namespace tavrick
