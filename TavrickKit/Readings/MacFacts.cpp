/*
 * Turns the facts about a machine and its core tiers into JSON objects and back, and compares two
 * sets of facts. The writing and reading halves must agree on the keys and on which fields may be
 * absent, or facts written by one are no longer accepted by the other.
 */
#include "Readings/MacFacts.h"
#include "Support/Json.h"

namespace tavrick {

Json TierCount::toJson() const {
    Json j = Json::object();
    json::set(j, "tier", tier);
    json::set(j, "cores", cores);
    return j;
}

TierCount TierCount::fromJson(const Json& j) {
    // The braces fill the fields in their declared order, tier and then cores, so reordering the
    // struct means reordering this line.
    return TierCount{json::required<CoreTier>(j, "tier"), json::required<std::int64_t>(j, "cores")};
}

Json MacFacts::toJson() const {
    Json j = Json::object();
    json::setOptional(j, "productName", productName);
    json::setOptional(j, "model", model);
    json::setOptional(j, "chip", chip);
    json::set(j, "osVersion", osVersion);
    json::setOptional(j, "osBuild", osBuild);
    json::set(j, "memory", memory);
    json::set(j, "logicalCores", logicalCores);
    json::set(j, "tiers", tiers);
    json::setOptional(j, "gpuCores", gpuCores);
    json::set(j, "hasBattery", hasBattery);
    json::set(j, "fans", fans);
    json::set(j, "clusters", clusters);
    return j;
}

MacFacts MacFacts::fromJson(const Json& j) {
    MacFacts f;
    // An optional field that was empty when written is read back as empty.
    f.productName = json::optional<std::string>(j, "productName");
    f.model = json::optional<std::string>(j, "model");
    f.chip = json::optional<std::string>(j, "chip");
    f.osVersion = json::required<std::string>(j, "osVersion");
    f.osBuild = json::optional<std::string>(j, "osBuild");
    f.memory = json::required<std::uint64_t>(j, "memory");
    f.logicalCores = json::required<std::int64_t>(j, "logicalCores");
    f.tiers = json::required<std::vector<TierCount>>(j, "tiers");
    f.gpuCores = json::optional<std::int64_t>(j, "gpuCores");
    f.hasBattery = json::required<bool>(j, "hasBattery");
    f.fans = json::required<std::int64_t>(j, "fans");
    f.clusters = json::required<std::vector<std::string>>(j, "clusters");
    return f;
}

// Written out by hand, so a field added to the struct is ignored until it is added here. The tiers
// and clusters compare as vectors: the same entries in another order make the facts unequal.
bool MacFacts::operator==(const MacFacts& o) const {
    return productName == o.productName && model == o.model && chip == o.chip && osVersion == o.osVersion &&
           memory == o.memory && logicalCores == o.logicalCores && tiers == o.tiers && gpuCores == o.gpuCores &&
           hasBattery == o.hasBattery && fans == o.fans && clusters == o.clusters;
}

} // namespace tavrick
