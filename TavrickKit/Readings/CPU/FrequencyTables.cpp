/*
 * Collects the frequency lists in which performance-state indices are looked up, one per cluster
 * name and one for the GPU. The GPU list stays empty when no card is found.
 */
#include "Readings/CPU/FrequencyTables.h"

#include "Shim/CPUFrequency.h"
#include "Readings/GPU/GPUSampler.h"

namespace tavrick {

std::vector<double> FrequencyTables::cpuTable(const FileSystemRoot& root, const std::vector<std::int64_t>& cpus) {
    std::vector<double> mhz;
    // Dividing as a double keeps fractions, so 2419200 kHz becomes 2419.2 MHz. The order is kept
    // because states refer to entries by index.
    for (auto khz : cpufreq::frequencyTableKHz(root, cpus)) mhz.push_back(static_cast<double>(khz) / 1000.0);
    return mhz;
}

FrequencyTables FrequencyTables::read(const FileSystemRoot& root,
                                      const std::map<std::string, CoreTopology::Cluster>& clusters) {
    FrequencyTables tables;
    for (const auto& [name, cluster] : clusters) {
        auto table = cpuTable(root, cluster.cpus);
        if (!table.empty()) tables.clusters[name] = std::move(table);
    }
    if (auto card = GPUSampler::findCard(root)) tables.gpu = GPUSampler::frequencyTable(root, *card);
    return tables;
}

} // namespace tavrick
