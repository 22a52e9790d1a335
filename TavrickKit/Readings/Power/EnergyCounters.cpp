/*
 * Writes the state of the energy counters as a JSON case named after its kind and reads it back;
 * only `frozen` carries a payload, its seconds.
 */
#include "Readings/Power/EnergyCounters.h"
#include "Support/Json.h"

namespace tavrick {

Json EnergyCounters::toJson() const {
    switch (kind) {
    case Kind::moving: return json::oneCase("moving");
    case Kind::frozen: {
        Json payload = Json::object();
        json::set(payload, "seconds", seconds);
        return json::oneCase("frozen", payload);
    }
    // Leaves the switch for the return below, so a kind outside the three would also be written as
    // "unavailable".
    case Kind::unavailable: break;
    }
    return json::oneCase("unavailable");
}

EnergyCounters EnergyCounters::fromJson(const Json& j) {
    auto [name, payload] = json::decodeCase(j, {"moving", "frozen", "unavailable"});
    if (name == "moving") return moving();
    if (name == "frozen") return frozen(json::required<double>(*payload, "seconds"));
    return unavailable();
}

} // namespace tavrick
