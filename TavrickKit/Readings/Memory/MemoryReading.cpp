/*
 * Converts memory readings to and from JSON, and pressure levels to and from raw numbers and to
 * English names. A level travels as its raw number and is checked on the way back in, so a decoded
 * level is one of the enumerators. A reading is written and read field by field under matching
 * keys.
 */
#include "Readings/Memory/MemoryReading.h"
#include "Support/Json.h"

namespace tavrick {

// A switch and not a cast: a cast would let 0 or 3 through as a level that has no name.
std::optional<MemoryPressure> memoryPressureFromRaw(std::int64_t raw) {
    switch (raw) {
    case 1: return MemoryPressure::normal;
    case 2: return MemoryPressure::warning;
    case 4: return MemoryPressure::critical;
    default: return std::nullopt;
    }
}

std::string displayName(MemoryPressure pressure) {
    switch (pressure) {
    case MemoryPressure::normal: return "Normal";
    case MemoryPressure::warning: return "Warning";
    case MemoryPressure::critical: return "Critical";
    }
    // Reached when the value is none of the enumerators, which a cast can produce.
    return "Normal";
}

Json JsonCoding<MemoryPressure>::encode(MemoryPressure pressure) {
    return Json(static_cast<std::int64_t>(pressure));
}

// The inverse of encode, with the check that a bare cast lacks: 4 gives critical, while 3 throws a
// DecodingError that names the number.
MemoryPressure JsonCoding<MemoryPressure>::decode(const Json& json) {
    auto raw = json::decode<std::int64_t>(json);
    auto pressure = memoryPressureFromRaw(raw);
    if (!pressure)
        throw DecodingError("Cannot initialize MemoryPressure from invalid Int value " + std::to_string(raw) + ".");
    return *pressure;
}

// The fractions are left out, as usedFraction and pressureFraction work them out from the stored
// fields.
Json MemoryReading::toJson() const {
    Json j = Json::object();
    json::set(j, "total", total);
    json::set(j, "used", used);
    json::set(j, "app", app);
    json::set(j, "wired", wired);
    json::set(j, "compressed", compressed);
    json::set(j, "cachedFiles", cachedFiles);
    json::set(j, "free", free);
    json::setOptional(j, "swapTotal", swapTotal);
    json::setOptional(j, "swapUsed", swapUsed);
    json::setOptional(j, "pressure", pressure);
    json::setOptional(j, "available", available);
    json::setOptional(j, "pageInsPerSecond", pageInsPerSecond);
    json::setOptional(j, "pageOutsPerSecond", pageOutsPerSecond);
    json::setOptional(j, "swapInsPerSecond", swapInsPerSecond);
    json::setOptional(j, "swapOutsPerSecond", swapOutsPerSecond);
    json::setOptional(j, "compressionsPerSecond", compressionsPerSecond);
    json::setOptional(j, "decompressionsPerSecond", decompressionsPerSecond);
    return j;
}

// The seven byte amounts are required; swap, pressure, the available share and the rates may be
// missing, as on a first read that has no rates yet. The amounts are taken as they stand: used is
// read, not added up from its parts.
MemoryReading MemoryReading::fromJson(const Json& j) {
    MemoryReading r;
    r.total = json::required<std::uint64_t>(j, "total");
    r.used = json::required<std::uint64_t>(j, "used");
    r.app = json::required<std::uint64_t>(j, "app");
    r.wired = json::required<std::uint64_t>(j, "wired");
    r.compressed = json::required<std::uint64_t>(j, "compressed");
    r.cachedFiles = json::required<std::uint64_t>(j, "cachedFiles");
    r.free = json::required<std::uint64_t>(j, "free");
    r.swapTotal = json::optional<std::uint64_t>(j, "swapTotal");
    r.swapUsed = json::optional<std::uint64_t>(j, "swapUsed");
    r.pressure = json::optional<MemoryPressure>(j, "pressure");
    r.available = json::optional<double>(j, "available");
    r.pageInsPerSecond = json::optional<double>(j, "pageInsPerSecond");
    r.pageOutsPerSecond = json::optional<double>(j, "pageOutsPerSecond");
    r.swapInsPerSecond = json::optional<double>(j, "swapInsPerSecond");
    r.swapOutsPerSecond = json::optional<double>(j, "swapOutsPerSecond");
    r.compressionsPerSecond = json::optional<double>(j, "compressionsPerSecond");
    r.decompressionsPerSecond = json::optional<double>(j, "decompressionsPerSecond");
    return r;
}

} // namespace tavrick
