/*
 * Writes and reads a greeting's JSON and tells which optional abilities its sender lists. Both
 * queries look only at the feature list, whatever the wire number says.
 */
#include "Remote/RemoteHello.h"
#include "Support/Json.h"

#include <algorithm>

namespace tavrick {

namespace {
// An unset list and an empty one both give false. The match is on the exact word, so "History"
// would not count as "history".
bool offers(const std::optional<std::vector<std::string>>& features, std::string_view feature) {
    return features && std::find(features->begin(), features->end(), feature) != features->end();
}
} // namespace

bool RemoteHello::answersHistory() const { return offers(features, "history"); }
bool RemoteHello::takesDemands() const { return offers(features, "demand"); }

Json RemoteHello::toJson() const {
    Json json = Json::object();
    json::set(json, "name", name);
    json::set(json, "facts", facts);
    json::set(json, "version", version);
    json::set(json, "wire", wire);
    json::setOptional(json, "features", features);
    return json;
}

RemoteHello RemoteHello::fromJson(const Json& json) {
    RemoteHello hello;
    hello.name = json::required<std::string>(json, "name");
    hello.facts = json::required<MacFacts>(json, "facts");
    hello.version = json::required<std::string>(json, "version");
    hello.wire = json::required<std::int64_t>(json, "wire");
    hello.features = json::optional<std::vector<std::string>>(json, "features");
    return hello;
}

} // namespace tavrick
