/*
 * Converts culprit kinds and entries to and from JSON. The spelling of each kind lives in one
 * switch, and parsing searches the list of kinds for the one that yields the given text, so both
 * directions agree.
 */
#include "History/Culprits/Culprit.h"
#include "Support/Json.h"

namespace tavrick {

std::string_view rawValue(CulpritKind kind) {
    switch (kind) {
    case CulpritKind::cpu: return "cpu";
    case CulpritKind::memory: return "memory";
    case CulpritKind::energy: return "energy";
    case CulpritKind::disk: return "disk";
    case CulpritKind::network: return "network";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "cpu";
}

std::optional<CulpritKind> culpritKind(std::string_view raw) {
    // A new kind must also join allCulpritKinds, or its text can be written but not parsed.
    for (CulpritKind kind : allCulpritKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

Json JsonCoding<CulpritKind>::encode(CulpritKind kind) {
    return Json(std::string(rawValue(kind)));
}

CulpritKind JsonCoding<CulpritKind>::decode(const Json& json) {
    auto raw = json::decode<std::string>(json);
    auto kind = culpritKind(raw);
    // Unknown text is an error, not a default, so a foreign kind is never counted as another.
    if (!kind) throw DecodingError("Cannot initialize CulpritKind from invalid String value " + raw);
    return *kind;
}

Json Culprit::toJson() const {
    Json object = Json::object();
    json::set(object, "n", name);
    json::set(object, "v", value);
    return object;
}

Culprit Culprit::fromJson(const Json& json) {
    return Culprit{json::required<std::string>(json, "n"), json::required<double>(json, "v")};
}

} // namespace tavrick
