/*
 * Sorts the watts of named energy channels into totals for the parts of the chip, into rails and
 * into dies, and converts the result to and from JSON. `make` tests each name against the rails
 * first and then the other groups, so a channel lands in one group at most. Unknown names are
 * ignored. The JSON readers and writers share their key names, which must change together.
 */
#include "Readings/Power/PowerReading.h"
#include "Support/Json.h"

#include "Support/NumberParsing.h"
#include "Support/Text.h"

namespace tavrick {

namespace {
// Both directions of the name conversion use this table. A rail without a row here would be
// written as "memoryController", the fallback of `rawValue`.
constexpr std::pair<PowerRail, const char*> railNames[] = {
    {PowerRail::memoryController, "memoryController"},
    {PowerRail::fabric, "fabric"},
    {PowerRail::display, "display"},
    {PowerRail::media, "media"},
};

// The first call makes the sum present even when `w` is 0, which keeps a part at zero watts
// distinct from a part with no channel.
void add(std::optional<double>& sum, double w) { sum = sum.value_or(0) + w; }

struct Parts {
    std::optional<double> cpu, ane, dram;
};
} // namespace

std::string rawValue(PowerRail rail) {
    for (const auto& [r, name] : railNames)
        if (r == rail) return name;
    return "memoryController";
}

std::optional<PowerRail> powerRailFromRaw(std::string_view raw) {
    for (const auto& [r, name] : railNames)
        if (raw == name) return r;
    return std::nullopt;
}

Json JsonCoding<PowerRail>::encode(PowerRail rail) {
    return Json(rawValue(rail));
}

PowerRail JsonCoding<PowerRail>::decode(const Json& json) {
    auto raw = json::decode<std::string>(json);
    if (auto rail = powerRailFromRaw(raw)) return *rail;
    throw DecodingError("Cannot initialize PowerRail from invalid String value " + raw);
}

std::optional<PowerRail> powerRailOfChannel(std::string_view name) {
    if (startsWith(name, "DIE_")) {
        auto rest = name.substr(4);
        auto underscore = rest.find('_');
        if (underscore == std::string_view::npos) return std::nullopt;
        name = rest.substr(underscore + 1);
    }
    // What follows the last underscore must be a number, otherwise the channel is no rail.
    // "DIE_1_AMCC0_2" becomes "AMCC0_2", then "AMCC0", then "AMCC", the memory controller.
    if (auto last = name.rfind('_'); last != std::string_view::npos) {
        if (!parseDecimalInteger(name.substr(last + 1))) return std::nullopt;
        name = name.substr(0, last);
    }
    while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.remove_suffix(1);
    if (name == "AMCC" || name == "DCS") return PowerRail::memoryController;
    if (name == "FAB") return PowerRail::fabric;
    if (name == "DISP" || name == "DISPEXT") return PowerRail::display;
    if (name == "AVE" || name == "MSR" || name == "ISP") return PowerRail::media;
    return std::nullopt;
}

std::int64_t PowerReading::dieOfCPUEnergy(std::string_view name) {
    if (!startsWith(name, "DIE_")) return 0;
    auto rest = name.substr(4);
    // For "DIE_1_CPU Energy" this is "1". Text that is not a number falls back to die 0.
    auto die = rest.substr(0, rest.find('_'));
    return parseDecimalInteger(die).value_or(0);
}

std::int64_t PowerReading::dieOfNumbered(std::string_view name) {
    auto last = name.rfind('_');
    if (last == std::string_view::npos) return 0;
    return parseDecimalInteger(name.substr(last + 1)).value_or(0);
}

std::optional<PowerReading> PowerReading::make(const std::map<std::string, double>& watts, EnergyCounters counters,
                                               std::optional<double> system) {
    PowerReading r;
    std::map<std::int64_t, Parts> dies;
    // Each CPU, ANE and DRAM channel is added twice, to the chip total and to its die. "DIE_0_CPU
    // Energy" at 3 W and "DIE_1_CPU Energy" at 4 W give a CPU total of 7 W, with 3 W on die 0 and
    // 4 W on die 1.
    for (const auto& [name, w] : watts) {
        if (auto rail = powerRailOfChannel(name)) {
            r.rails[*rail] += w;
        } else if (name == "GPU Energy") {
            add(r.gpu, w);
        } else if (name == "CPU Energy" || endsWith(name, "_CPU Energy")) {
            add(r.cpu, w);
            add(dies[dieOfCPUEnergy(name)].cpu, w);
        } else if (startsWith(name, "ANE")) {
            add(r.ane, w);
            add(dies[dieOfNumbered(name)].ane, w);
        } else if (startsWith(name, "DRAM")) {
            add(r.dram, w);
            add(dies[dieOfNumbered(name)].dram, w);
        }
    }
    if (r.cpu) {
        // Missing parts count as zero: CPU 5 W, GPU 2 W, DRAM 1 W and one rail at 0.5 W make 8.5
        // W. The system figure is not part of this sum.
        double soc = *r.cpu + r.gpu.value_or(0) + r.ane.value_or(0) + r.dram.value_or(0);
        for (const auto& [rail, w] : r.rails) soc += w;
        r.soc = soc;
    } else if (!r.gpu && !r.ane && !r.dram && !system && r.rails.empty() &&
               counters.kind != EnergyCounters::Kind::frozen) {
        // Counters that stand still are still the chip's: the reading says
        // so, with or without a figure, so that their notice can be shown.
        return std::nullopt;
    }
    r.system = system;
    r.counters = counters;
    // With one die the entry would only repeat the totals. The map is ordered by key, so the dies
    // come out by ascending number. Channels that carry no die number count towards die 0.
    if (dies.size() > 1)
        for (const auto& [id, parts] : dies) r.dies.push_back(DiePower{id, parts.cpu, parts.ane, parts.dram});
    return r;
}

Json DiePower::toJson() const {
    Json j = Json::object();
    json::set(j, "id", id);
    json::setOptional(j, "cpu", cpu);
    json::setOptional(j, "ane", ane);
    json::setOptional(j, "dram", dram);
    return j;
}

DiePower DiePower::fromJson(const Json& j) {
    DiePower d;
    d.id = json::required<std::int64_t>(j, "id");
    d.cpu = json::optional<double>(j, "cpu");
    d.ane = json::optional<double>(j, "ane");
    d.dram = json::optional<double>(j, "dram");
    return d;
}

// Absent figures go through `setOptional`, but rails, counters and dies are set even when empty,
// because `fromJson` requires those three keys.
Json PowerReading::toJson() const {
    Json j = Json::object();
    json::setOptional(j, "cpu", cpu);
    json::setOptional(j, "gpu", gpu);
    json::setOptional(j, "ane", ane);
    json::setOptional(j, "dram", dram);
    json::set(j, "rails", rails);
    json::setOptional(j, "soc", soc);
    json::setOptional(j, "system", system);
    json::set(j, "counters", counters);
    json::set(j, "dies", dies);
    return j;
}

PowerReading PowerReading::fromJson(const Json& j) {
    PowerReading r;
    r.cpu = json::optional<double>(j, "cpu");
    r.gpu = json::optional<double>(j, "gpu");
    r.ane = json::optional<double>(j, "ane");
    r.dram = json::optional<double>(j, "dram");
    r.rails = json::required<std::map<PowerRail, double>>(j, "rails");
    r.soc = json::optional<double>(j, "soc");
    r.system = json::optional<double>(j, "system");
    r.counters = json::required<EnergyCounters>(j, "counters");
    r.dies = json::required<std::vector<DiePower>>(j, "dies");
    return r;
}

} // namespace tavrick
