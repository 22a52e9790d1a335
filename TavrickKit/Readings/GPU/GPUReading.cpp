/*
 * Converts a GPU reading to a JSON object and back, field by field. Both directions spell out the
 * same key strings, so a key renamed or a field added on one side alone would be lost on the round
 * trip.
 */
#include "Readings/GPU/GPUReading.h"
#include "Support/Json.h"

namespace tavrick {

Json GPUReading::toJson() const {
    Json j = Json::object();
    json::setOptional(j, "cores", cores);
    json::setOptional(j, "utilization", utilization);
    json::setOptional(j, "renderer", renderer);
    json::setOptional(j, "tiler", tiler);
    json::setOptional(j, "active", active);
    json::setOptional(j, "mhz", mhz);
    json::setOptional(j, "maxMHz", maxMHz);
    json::setOptional(j, "memoryUsed", memoryUsed);
    json::setOptional(j, "memoryAllocated", memoryAllocated);
    return j;
}

GPUReading GPUReading::fromJson(const Json& j) {
    GPUReading r;
    // The type given here must match the field's: the core count is signed, the two memory sizes
    // are unsigned 64-bit, the rest are doubles.
    r.cores = json::optional<std::int64_t>(j, "cores");
    r.utilization = json::optional<double>(j, "utilization");
    r.renderer = json::optional<double>(j, "renderer");
    r.tiler = json::optional<double>(j, "tiler");
    r.active = json::optional<double>(j, "active");
    r.mhz = json::optional<double>(j, "mhz");
    r.maxMHz = json::optional<double>(j, "maxMHz");
    r.memoryUsed = json::optional<std::uint64_t>(j, "memoryUsed");
    r.memoryAllocated = json::optional<std::uint64_t>(j, "memoryAllocated");
    return r;
}

} // namespace tavrick
