/*
 * Gives a metric its outward forms: a quantity, a compact text key and a JSON case, the last two
 * of which can be read back. The payload lives in a name, a part and a number, and the kind
 * decides which of them count. Two tables hold the fixed texts; key and fromKey try the fixed keys
 * first and then build or split the ones with a payload. JSON covers every case, while keys leave
 * out the per-core ones, so the two forms are not interchangeable.
 */
#include "History/Metric.h"
#include "Support/Json.h"

#include "Support/Text.h"

#include <array>
#include <charconv>
#include <vector>

namespace tavrick {

namespace {

using Case = Metric::Case;

// Indexed by the numeric value of Case, so the order must follow the enum: caseName looks up by
// that value and fromJson casts a position back to a Case. Changing a text changes what both JSON
// directions write and accept.
constexpr std::array<std::string_view, Metric::caseCount> caseNames = {
    "cpuUser",        "cpuSystem",       "cluster",     "clusterFrequency", "gpu",
    "memoryPressure", "memoryUsed",      "swapUsed",    "networkIn",        "networkOut",
    "diskRead",       "diskWrite",       "systemPower", "socPower",         "cpuPower",
    "gpuPower",       "anePower",        "batteryPower", "batteryCharge",   "batteryPlugged",
    "temperature",    "fan",             "routerLatency", "internetLatency", "routerLoss",
    "internetLoss",   "batteryHealth",   "batteryCycles", "batteryCapacity", "accessoryCharge",
    "volumeAvailable", "volumeTotal",    "coreUser",    "coreSystem",
};

// Archive keys of the cases without payload.
constexpr std::array<std::pair<Case, std::string_view>, 25> fixedKeys = {{
    {Case::cpuUser, "cpu.user"},
    {Case::cpuSystem, "cpu.system"},
    {Case::gpu, "gpu"},
    {Case::memoryPressure, "memory.pressure"},
    {Case::memoryUsed, "memory.used"},
    {Case::swapUsed, "swap.used"},
    {Case::networkIn, "net.in"},
    {Case::networkOut, "net.out"},
    {Case::diskRead, "disk.read"},
    {Case::diskWrite, "disk.write"},
    {Case::systemPower, "power.system"},
    {Case::socPower, "power.soc"},
    {Case::cpuPower, "power.cpu"},
    {Case::gpuPower, "power.gpu"},
    {Case::anePower, "power.ane"},
    {Case::batteryPower, "battery.power"},
    {Case::batteryCharge, "battery.charge"},
    {Case::batteryPlugged, "battery.plugged"},
    {Case::routerLatency, "ping.router"},
    {Case::internetLatency, "ping.internet"},
    {Case::routerLoss, "loss.router"},
    {Case::internetLoss, "loss.internet"},
    {Case::batteryHealth, "battery.health"},
    {Case::batteryCycles, "battery.cycles"},
    {Case::batteryCapacity, "battery.capacity"},
}};

// The position in allSensorGroups, which a temperature metric carries as its number. A group that
// is not listed gets 0, the position of the first one.
std::int64_t groupIndex(SensorGroup group) {
    for (std::size_t i = 0; i < allSensorGroups.size(); ++i)
        if (allSensorGroups[i] == group) return static_cast<std::int64_t>(i);
    return 0;
}

// A decimal integer of 64 bits with at most one leading sign and nothing else.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    // from_chars takes a leading '-' but no '+', so "+7" is parsed from `digits` as 7. A second
    // sign, as in "+-7", stays in `digits` and fails the digit check.
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Rejects a lone sign as well as an empty text.
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    if (negative) {
        // Parsed with its sign so the most negative value fits.
        std::int64_t value = 0;
        // For "-9223372036854775808" the digits alone are one more than the largest 64-bit value
        // and would fail as out of range.
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
        return value;
    }
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Cases whose whole payload is one string. toJson and fromJson both branch on this and on
// hasNumberPayload, so a new case with a payload has to be added to one of them or get its own
// branch in both; otherwise toJson writes an empty payload for it.
bool hasNamePayload(Case kind) {
    return kind == Case::cluster || kind == Case::clusterFrequency || kind == Case::volumeAvailable ||
           kind == Case::volumeTotal;
}

// Temperature also uses the number but is left out, because its JSON carries the group's raw text
// and not its position.
bool hasNumberPayload(Case kind) { return kind == Case::fan || kind == Case::coreUser || kind == Case::coreSystem; }

} // namespace

Metric Metric::temperature(SensorGroup group) { return Metric(Case::temperature, {}, {}, groupIndex(group)); }

// Meaningful for a temperature metric only, as the kind is not checked: a fan numbered 1 would
// answer the second listed group. A number outside the list gives cpu, which keeps the index in
// bounds.
SensorGroup Metric::group() const {
    if (number_ >= 0 && number_ < static_cast<std::int64_t>(allSensorGroups.size()))
        return allSensorGroups[static_cast<std::size_t>(number_)];
    return SensorGroup::cpu;
}

std::string_view Metric::caseName(Case kind) { return caseNames[static_cast<std::size_t>(kind)]; }

Quantity Metric::quantity() const {
    // There is no default label, so a compiler can warn when a new case is given no quantity.
    switch (kind_) {
    case Case::cpuUser:
    case Case::cpuSystem:
    case Case::cluster:
    case Case::gpu:
    case Case::memoryPressure:
    case Case::batteryCharge:
    case Case::batteryPlugged:
    case Case::routerLoss:
    case Case::internetLoss:
    case Case::accessoryCharge:
    case Case::coreUser:
    case Case::coreSystem: return Quantity::fraction;
    case Case::clusterFrequency: return Quantity::megahertz;
    case Case::memoryUsed:
    case Case::swapUsed: return Quantity::memoryBytes;
    case Case::volumeAvailable:
    case Case::volumeTotal: return Quantity::bytes;
    case Case::networkIn:
    case Case::networkOut:
    case Case::diskRead:
    case Case::diskWrite: return Quantity::byteRate;
    case Case::systemPower:
    case Case::socPower:
    case Case::cpuPower:
    case Case::gpuPower:
    case Case::anePower: return Quantity::watts;
    case Case::batteryPower: return Quantity::signedWatts;
    case Case::temperature: return Quantity::celsius;
    case Case::fan: return Quantity::rpm;
    case Case::routerLatency:
    case Case::internetLatency: return Quantity::seconds;
    case Case::batteryHealth: return Quantity::rating;
    case Case::batteryCycles:
    case Case::batteryCapacity: return Quantity::count;
    }
    // Reached only when the kind holds a value that none of the labels name.
    return Quantity::count;
}

std::optional<std::string> Metric::key() const {
    for (const auto& [kind, key] : fixedKeys)
        if (kind == kind_) return std::string(key);
    switch (kind_) {
    case Case::cluster: return "cluster:" + name_;
    case Case::clusterFrequency: return "cluster.mhz:" + name_;
    // Written as the group's raw text, so reordering allSensorGroups changes the number in memory
    // but not the key.
    case Case::temperature: return "temp:" + rawValue(group());
    case Case::fan: return "fan:" + std::to_string(number_);
    // The tab separates name and part; fromKey splits at the same character.
    case Case::accessoryCharge: return "accessory:" + name_ + '\t' + part_;
    case Case::volumeAvailable: return "volume.available:" + name_;
    case Case::volumeTotal: return "volume.total:" + name_;
    // Only coreUser and coreSystem get here: they have neither a fixed key nor a form above, so
    // whoever stores by key must expect none for them.
    default: return std::nullopt;
    }
}

// The inverse of key. "fan:2" splits into the prefix "fan" and the name "2", which parseInteger
// turns into the number 2. An unknown prefix or a payload that does not parse gives none.
std::optional<Metric> Metric::fromKey(std::string_view key) {
    auto pieces = splitOnce(key, ':');
    std::string_view prefix = pieces.empty() ? std::string_view() : pieces[0];
    std::string_view name = pieces.size() > 1 ? pieces[1] : std::string_view();

    // Fixed keys contain no colon, so comparing them with the prefix is enough; the dot in
    // "cpu.user" separates nothing here.
    for (const auto& [kind, fixed] : fixedKeys)
        if (fixed == prefix) return Metric(kind);

    if (prefix == "cluster" || prefix == "cluster.mhz" || prefix == "volume.available" || prefix == "volume.total") {
        // Both "cluster" and "cluster:" end here, since a metric of these kinds is told from its
        // siblings by name alone.
        if (name.empty()) return std::nullopt;
        Case kind = prefix == "cluster"          ? Case::cluster
                    : prefix == "cluster.mhz"    ? Case::clusterFrequency
                    : prefix == "volume.available" ? Case::volumeAvailable
                                                   : Case::volumeTotal;
        return Metric(kind, std::string(name));
    }
    if (prefix == "accessory") {
        auto parts = splitOnce(name, '\t');
        // Without a tab there is no part, and the key is refused rather than read with an empty
        // one.
        if (parts.size() != 2) return std::nullopt;
        return accessoryCharge(std::string(parts[0]), std::string(parts[1]));
    }
    if (prefix == "temp") {
        auto group = sensorGroupFromRaw(name);
        if (!group) return std::nullopt;
        return temperature(*group);
    }
    if (prefix == "fan") {
        auto number = parseInteger(name);
        if (!number) return std::nullopt;
        return fan(*number);
    }
    return std::nullopt;
}

// The payload uses positional names: fan 2 has {"_0": 2}, an accessory has its name in "_0" and
// its part in "_1", and a case without payload has an empty object.
Json Metric::toJson() const {
    Json payload = Json::object();
    if (hasNamePayload(kind_)) {
        payload["_0"] = name_;
    } else if (hasNumberPayload(kind_)) {
        payload["_0"] = number_;
    } else if (kind_ == Case::temperature) {
        payload["_0"] = rawValue(group());
    } else if (kind_ == Case::accessoryCharge) {
        payload["_0"] = name_;
        payload["_1"] = part_;
    }
    return json::oneCase(caseName(kind_), std::move(payload));
}

Metric Metric::fromJson(const Json& value) {
    // Must list every entry of caseNames, since decodeCase is given only these names to match.
    // Adding a case means extending this list along with the table.
    static const std::initializer_list<std::string_view> names = {
        caseNames[0],  caseNames[1],  caseNames[2],  caseNames[3],  caseNames[4],  caseNames[5],  caseNames[6],
        caseNames[7],  caseNames[8],  caseNames[9],  caseNames[10], caseNames[11], caseNames[12], caseNames[13],
        caseNames[14], caseNames[15], caseNames[16], caseNames[17], caseNames[18], caseNames[19], caseNames[20],
        caseNames[21], caseNames[22], caseNames[23], caseNames[24], caseNames[25], caseNames[26], caseNames[27],
        caseNames[28], caseNames[29], caseNames[30], caseNames[31], caseNames[32], caseNames[33],
    };
    auto [name, payload] = json::decodeCase(value, names);
    // A starting value only; the loop replaces it with the case whose table entry equals the
    // decoded name.
    Case kind = Case::cpuUser;
    for (std::size_t i = 0; i < caseNames.size(); ++i)
        if (caseNames[i] == name) kind = static_cast<Case>(i);

    if (hasNamePayload(kind)) return Metric(kind, json::required<std::string>(*payload, "_0"));
    if (hasNumberPayload(kind)) return Metric(kind, {}, {}, json::required<std::int64_t>(*payload, "_0"));
    if (kind == Case::temperature) {
        auto raw = json::required<std::string>(*payload, "_0");
        auto group = sensorGroupFromRaw(raw);
        // Throws where fromKey answers none for the same unknown group, so a caller of fromJson
        // needs to handle DecodingError.
        if (!group)
            throw DecodingError("Cannot initialize SensorGroup from invalid String value " + raw + " (at \"_0\")");
        return temperature(*group);
    }
    if (kind == Case::accessoryCharge)
        return accessoryCharge(json::required<std::string>(*payload, "_0"), json::required<std::string>(*payload, "_1"));
    return Metric(kind);
}

// Covers the kind and all three payload values, so metrics that differ only in their number, such
// as two fans, are not bound to share a hash.
std::size_t Metric::hash() const {
    std::size_t h = static_cast<std::size_t>(kind_) * 0x9E3779B97F4A7C15ull;
    // Each step also folds in shifted copies of the running hash, which makes the order of the
    // calls below part of the result.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(name_));
    mix(std::hash<std::string>{}(part_));
    mix(std::hash<std::int64_t>{}(number_));
    return h;
}

} // namespace tavrick
