/*
 * Maps a kind to its list and carries the minute to and from JSON; `toJson` and `fromJson` must
 * use the same six keys, or written minutes no longer read back.
 */
#include "History/Culprits/MinuteCulprits.h"
#include "Support/Json.h"

namespace tavrick {

std::vector<Culprit>& MinuteCulprits::operator[](CulpritKind kind) {
    switch (kind) {
    case CulpritKind::cpu: return cpu;
    case CulpritKind::memory: return memory;
    case CulpritKind::energy: return energy;
    case CulpritKind::disk: return disk;
    case CulpritKind::network: return network;
    }
    // Reached only by a value no case names, which then shares the cpu list.
    return cpu;
}

const std::vector<Culprit>& MinuteCulprits::operator[](CulpritKind kind) const {
    // The cast lets both overloads share one switch; nothing is written, and the caller gets a
    // const reference again.
    return const_cast<MinuteCulprits&>(*this)[kind];
}

Json MinuteCulprits::toJson() const {
    Json object = Json::object();
    json::set(object, "d", date);
    json::set(object, "c", cpu);
    json::set(object, "m", memory);
    json::set(object, "e", energy);
    // The key is "k" because "d" already holds the date.
    json::set(object, "k", disk);
    json::set(object, "n", network);
    return object;
}

MinuteCulprits MinuteCulprits::fromJson(const Json& json) {
    MinuteCulprits minute(json::required<Date>(json, "d"));
    minute.cpu = json::required<std::vector<Culprit>>(json, "c");
    minute.memory = json::required<std::vector<Culprit>>(json, "m");
    minute.energy = json::required<std::vector<Culprit>>(json, "e");
    minute.disk = json::required<std::vector<Culprit>>(json, "k");
    minute.network = json::required<std::vector<Culprit>>(json, "n");
    return minute;
}

} // namespace tavrick
