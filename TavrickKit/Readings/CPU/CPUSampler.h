#pragma once

#include "Readings/CPU/CPUReading.h"
#include "Readings/CPU/CoreTopology.h"
#include "Readings/CPU/FrequencyTables.h"
#include "Readings/Power/IOReportChannel.h"
#include "Readings/CPU/ResidencyState.h"
#include "Shim/CPUFrequency.h"
#include "Support/FileSystemRoot.h"
#include "Support/KeptFile.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The cumulative tick counters of one logical CPU, from its "cpuN" line of
// /proc/stat: `user`, `nice`, `system` (with the interrupt and soft-interrupt
// time) and `idle` (with the I/O-wait and stolen time: time the CPU did no
// work of this machine's).
struct CoreTicks {
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
    std::uint64_t nice = 0;

    bool operator==(const CoreTicks&) const = default;
};

// CPU load per core and per cluster from the kernel's tick counters, joined
// with the topology, the frequency tables and the tick's channels.
class CPUSampler {
public:
    // The performance-state channels and the power of one cluster.
    struct Channels {
        std::vector<ResidencyState> requested;
        std::vector<ResidencyState> delivered;
        std::optional<double> watts;
    };

    // Takes the first counters now, so the first read covers the time since.
    CPUSampler(FileSystemRoot root, CoreTopology topology, FrequencyTables tables);

    // The counters of every online CPU by CPU number; nothing when /proc/stat
    // cannot be read. CPUs come and go as they are taken offline and back.
    static std::optional<std::map<std::int64_t, CoreTicks>> ticks(const FileSystemRoot& root);
    static std::optional<std::map<std::int64_t, CoreTicks>> parseTicks(std::string_view stat);
    // The 1, 5 and 15 minute load averages; empty when unreadable.
    static std::vector<double> loadAverages(const FileSystemRoot& root);
    // Seconds since boot; nothing when unreadable.
    static std::optional<double> uptime(const FileSystemRoot& root);

    std::optional<CPUReading> read(const std::vector<IOReportChannel>& channels,
                                   const std::map<std::string, double>& watts);
    std::vector<ClusterReading> clusterReadings(const std::vector<CoreUsage>& cores,
                                                const std::vector<IOReportChannel>& channels,
                                                const std::map<std::string, double>& watts) const;

    const CoreTopology& topology() const { return topology_; }

private:
    // A frequency domain whose measured frequency stands for some of a
    // cluster's CPUs.
    struct MeasuredDomain {
        cpufreq::Policy policy;
        std::vector<std::int64_t> cpus; // the cluster's CPUs in the domain
        // Its frequency files, read on every sample.
        mutable cpufreq::DeliveredFrequency delivered;
    };

    void measuredFrequency(const std::vector<MeasuredDomain>& domains, const std::map<std::int64_t, double>& busy,
                           ClusterReading& reading) const;

    FileSystemRoot root_;
    CoreTopology topology_;
    FrequencyTables tables_;
    // By cluster name; only clusters with such domains have an entry.
    std::map<std::string, std::vector<MeasuredDomain>> measured_;
    std::optional<std::map<std::int64_t, CoreTicks>> previous_;
    // Read on every sample through descriptors kept open.
    KeptFile stat_;
    KeptFile load_;
    KeptFile uptime_;
};

} // namespace tavrick
