#pragma once

#include "Support/JsonFwd.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// The five kinds of load in which the busiest apps of a minute are named, in
// the order of their lists.
enum class CulpritKind { cpu, memory, energy, disk, network };

inline constexpr std::array<CulpritKind, 5> allCulpritKinds = {
    CulpritKind::cpu, CulpritKind::memory, CulpritKind::energy, CulpritKind::disk, CulpritKind::network};

// "cpu", "memory", "energy", "disk", "network".
std::string_view rawValue(CulpritKind kind);
// The kind of an exact raw text, or none.
std::optional<CulpritKind> culpritKind(std::string_view raw);

template <>
struct JsonCoding<CulpritKind> {
    static Json encode(CulpritKind kind);
    static CulpritKind decode(const Json& json);
};

// One app in one list: its display name and its value in the list's kind.
struct Culprit {
    std::string name;
    double value = 0;

    const std::string& id() const { return name; }
    bool operator==(const Culprit&) const = default;

    // {"n": name, "v": value}, both required.
    Json toJson() const;
    static Culprit fromJson(const Json& json);
};

} // namespace tavrick
