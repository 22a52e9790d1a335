/*
 * Gives CPU tiers and clusters their display names and turns CPU readings into JSON and back. Each
 * toJson() is paired with a fromJson() that uses the same keys, so a key renamed or added in one
 * must change in the other too. Values that a machine may not supply, such as frequencies and
 * power, go through the optional helpers in both directions.
 */
#include "Readings/CPU/CPUReading.h"
#include "Support/Json.h"

namespace tavrick {

std::string displayName(CoreTier tier) {
    switch (tier) {
    case CoreTier::superCore: return "Super";
    case CoreTier::performance: return "Performance";
    case CoreTier::efficiency: return "Efficiency";
    // There is no default label, so a compiler that checks switches can point out a tier added
    // later without a word. The return after the switch also covers a value outside the
    // enumeration.
    case CoreTier::other: break;
    }
    return "Other";
}

std::string ClusterReading::displayName() const {
    // The qualification is needed: inside this member the plain name would find the member itself,
    // which takes no tier.
    std::string text = tavrick::displayName(tier);
    // Place and die count from 0 but are shown from 1, and the first place gets no number. A
    // performance cluster with place 1, die 0 and dies 2 reads "Performance 2 (die 1)".
    if (place >= 1) text += " " + std::to_string(place + 1);
    if (dies > 1) text += " (die " + std::to_string(die + 1) + ")";
    return text;
}

// The pointer leads into this reading's own vector: it is null for an unknown name and dangles
// once the reading is destroyed or its clusters change.
const ClusterReading* CPUReading::cluster(const std::string& name) const {
    for (const auto& c : clusters)
        if (c.name == name) return &c;
    return nullptr;
}

Json CoreUsage::toJson() const {
    Json j = Json::object();
    json::set(j, "id", id);
    // A CPU that the topology does not list has no cluster, but it still has a tier, which stays
    // at "other".
    json::setOptional(j, "cluster", cluster);
    json::set(j, "tier", tier);
    json::set(j, "user", user);
    json::set(j, "system", system);
    return j;
}

CoreUsage CoreUsage::fromJson(const Json& j) {
    CoreUsage c;
    c.id = json::required<std::int64_t>(j, "id");
    c.cluster = json::optional<std::string>(j, "cluster");
    c.tier = json::required<CoreTier>(j, "tier");
    c.user = json::required<double>(j, "user");
    c.system = json::required<double>(j, "system");
    return c;
}

Json ClusterReading::toJson() const {
    Json j = Json::object();
    json::set(j, "name", name);
    json::set(j, "tier", tier);
    json::set(j, "die", die);
    json::set(j, "dies", dies);
    json::set(j, "cores", cores);
    json::setOptional(j, "usage", usage);
    json::setOptional(j, "active", active);
    json::setOptional(j, "requestedMHz", requestedMHz);
    json::setOptional(j, "deliveredMHz", deliveredMHz);
    json::setOptional(j, "maxMHz", maxMHz);
    json::setOptional(j, "watts", watts);
    json::set(j, "place", place);
    return j;
}

ClusterReading ClusterReading::fromJson(const Json& j) {
    ClusterReading c;
    c.name = json::required<std::string>(j, "name");
    c.tier = json::required<CoreTier>(j, "tier");
    c.die = json::required<std::int64_t>(j, "die");
    c.dies = json::required<std::int64_t>(j, "dies");
    c.cores = json::required<std::int64_t>(j, "cores");
    c.usage = json::optional<double>(j, "usage");
    c.active = json::optional<double>(j, "active");
    c.requestedMHz = json::optional<double>(j, "requestedMHz");
    c.deliveredMHz = json::optional<double>(j, "deliveredMHz");
    c.maxMHz = json::optional<double>(j, "maxMHz");
    c.watts = json::optional<double>(j, "watts");
    c.place = json::required<std::int64_t>(j, "place");
    return c;
}

Json CPUReading::toJson() const {
    Json j = Json::object();
    json::set(j, "user", user);
    json::set(j, "system", system);
    json::set(j, "cores", cores);
    json::set(j, "clusters", clusters);
    json::set(j, "load", load);
    json::setOptional(j, "uptime", uptime);
    return j;
}

CPUReading CPUReading::fromJson(const Json& j) {
    CPUReading r;
    r.user = json::required<double>(j, "user");
    r.system = json::required<double>(j, "system");
    r.cores = json::required<std::vector<CoreUsage>>(j, "cores");
    r.clusters = json::required<std::vector<ClusterReading>>(j, "clusters");
    r.load = json::required<std::vector<double>>(j, "load");
    r.uptime = json::optional<double>(j, "uptime");
    return r;
}

} // namespace tavrick
