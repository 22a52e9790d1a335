#pragma once

#include "Readings/CPU/CoreTier.h"
#include "Support/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// One logical CPU over the interval. The shares are fractions of that CPU's
// own ticks; nice time counts as user time.
struct CoreUsage {
    std::int64_t id = 0; // the logical CPU number
    std::optional<std::string> cluster;
    CoreTier tier = CoreTier::other;
    double user = 0;
    double system = 0;

    double total() const { return user + system; }

    Json toJson() const;
    static CoreUsage fromJson(const Json& json);
    bool operator==(const CoreUsage&) const = default;
};

// One CPU cluster over the interval.
struct ClusterReading {
    std::string name; // the cluster's name in the topology; its identity
    CoreTier tier = CoreTier::other;
    std::int64_t die = 0;
    std::int64_t dies = 1;
    std::int64_t cores = 0;
    std::optional<double> usage;
    std::optional<double> active;
    std::optional<double> requestedMHz;
    std::optional<double> deliveredMHz;
    std::optional<double> maxMHz;
    std::optional<double> watts;
    std::int64_t place = 0;

    // The delivered frequency, else the requested one.
    std::optional<double> mhz() const { return deliveredMHz ? deliveredMHz : requestedMHz; }
    // "Performance", "Performance 2", "Efficiency (die 1)" ...
    std::string displayName() const;

    Json toJson() const;
    static ClusterReading fromJson(const Json& json);
    bool operator==(const ClusterReading&) const = default;
};

// CPU usage of the whole machine over the interval.
struct CPUReading {
    double user = 0;
    double system = 0;
    std::vector<CoreUsage> cores;       // CPUs whose counters advanced, by CPU number
    std::vector<ClusterReading> clusters; // by tier, then name
    std::vector<double> load;           // 1, 5 and 15 minutes; empty when unreadable
    std::optional<double> uptime;       // seconds since boot

    double total() const { return user + system; }
    // The cluster of exactly that name.
    const ClusterReading* cluster(const std::string& name) const;

    Json toJson() const;
    static CPUReading fromJson(const Json& json);
    bool operator==(const CPUReading&) const = default;
};

// The word of a tier: "Super", "Performance", "Efficiency", "Other".
std::string displayName(CoreTier tier);

} // namespace tavrick
