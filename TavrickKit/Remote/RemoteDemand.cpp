/*
 * Carries a watcher's parts as a raw integer through JSON, and masks them only when sampleParts is
 * called, so decoding keeps undemandable bits.
 */
#include "Remote/RemoteDemand.h"
#include "Support/Json.h"

#include "Remote/RemoteWire.h"

namespace tavrick {

SampleParts RemoteDemand::sampleParts() const { return SampleParts(parts) & RemoteWire::demandable; }

Json RemoteDemand::toJson() const {
    Json json = Json::object();
    json::set(json, "parts", parts);
    return json;
}

RemoteDemand RemoteDemand::fromJson(const Json& json) {
    return RemoteDemand{json::required<std::int64_t>(json, "parts")};
}

} // namespace tavrick
