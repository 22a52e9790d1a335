/*
 * Converts one disk's reading to a JSON object and back. Both directions use the same keys and
 * treat the same fields as optional, so a field added to one needs the same key and kind in the
 * other, or readings no longer survive the round trip.
 */
#include "Readings/Storage/DiskReading.h"
#include "Support/Json.h"

namespace tavrick {

Json DiskReading::toJson() const {
    Json j = Json::object();
    json::set(j, "id", id);
    json::setOptional(j, "name", name);
    json::set(j, "isExternal", isExternal);
    json::set(j, "readBytesPerSecond", readBytesPerSecond);
    json::set(j, "writeBytesPerSecond", writeBytesPerSecond);
    json::set(j, "readsPerSecond", readsPerSecond);
    json::set(j, "writesPerSecond", writesPerSecond);
    json::setOptional(j, "readLatency", readLatency);
    json::setOptional(j, "writeLatency", writeLatency);
    json::set(j, "bytesRead", bytesRead);
    json::set(j, "bytesWritten", bytesWritten);
    return j;
}

DiskReading DiskReading::fromJson(const Json& j) {
    DiskReading d;
    d.id = json::required<std::string>(j, "id");
    d.name = json::optional<std::string>(j, "name");
    d.isExternal = json::required<bool>(j, "isExternal");
    d.readBytesPerSecond = json::required<double>(j, "readBytesPerSecond");
    d.writeBytesPerSecond = json::required<double>(j, "writeBytesPerSecond");
    d.readsPerSecond = json::required<double>(j, "readsPerSecond");
    d.writesPerSecond = json::required<double>(j, "writesPerSecond");
    // Latencies stay optional here, because a 0 would claim instant operations where none was
    // timed.
    d.readLatency = json::optional<double>(j, "readLatency");
    d.writeLatency = json::optional<double>(j, "writeLatency");
    // Taken as 64-bit integers, since a double holds whole numbers exactly only up to 2^53, about
    // 9 PB.
    d.bytesRead = json::required<std::uint64_t>(j, "bytesRead");
    d.bytesWritten = json::required<std::uint64_t>(j, "bytesWritten");
    return d;
}

} // namespace tavrick
