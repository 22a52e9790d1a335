#pragma once

#include "History/Culprits/Culprit.h"
#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <vector>

namespace tavrick {

// The busiest apps of one minute, one list per kind, highest value first.
struct MinuteCulprits {
    // Start of the minute.
    Date date;
    std::vector<Culprit> cpu;
    std::vector<Culprit> memory;
    std::vector<Culprit> energy;
    std::vector<Culprit> disk;
    std::vector<Culprit> network;

    MinuteCulprits() = default;
    explicit MinuteCulprits(Date date) : date(date) {}

    std::vector<Culprit>& operator[](CulpritKind kind);
    const std::vector<Culprit>& operator[](CulpritKind kind) const;

    bool operator==(const MinuteCulprits&) const = default;

    // {"d": date, "c": cpu, "m": memory, "e": energy, "k": disk, "n": network},
    // all six required.
    Json toJson() const;
    static MinuteCulprits fromJson(const Json& json);
};

} // namespace tavrick
