#pragma once

#include "Readings/CPU/CoreTier.h"
#include "Support/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// A tier of CPU cores with its logical CPU count.
struct TierCount {
    CoreTier tier = CoreTier::other;
    std::int64_t cores = 0;

    Json toJson() const;
    static TierCount fromJson(const Json& json);
    bool operator==(const TierCount&) const = default;
};

// What the machine says about itself once: read when the sampler is made and
// never again.
struct MacFacts {
    std::optional<std::string> productName;
    std::optional<std::string> model;
    std::optional<std::string> chip;
    std::string osVersion;
    std::optional<std::string> osBuild;
    std::uint64_t memory = 0;
    std::int64_t logicalCores = 0;
    std::vector<TierCount> tiers;
    std::optional<std::int64_t> gpuCores;
    bool hasBattery = false;
    std::int64_t fans = 0;
    std::vector<std::string> clusters;

    Json toJson() const;
    static MacFacts fromJson(const Json& json);

    // The build takes no part: a machine that updated its kernel build is
    // still the same machine.
    bool operator==(const MacFacts& other) const;
};

} // namespace tavrick
