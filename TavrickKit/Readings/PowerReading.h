#pragma once

#include "EnergyCounters.h"
#include "Support/Json.h"

#include <map>
#include <optional>
#include <string>

namespace tavrick {

// Power of the chip's parts and of the whole system, with the state of the
// energy counters. Its fields arrive with the energy readers.
struct PowerReading {
    // Nothing when there is nothing to report.
    static std::optional<PowerReading> make(const std::map<std::string, double>& watts, EnergyCounters counters,
                                            std::optional<double> system);

    Json toJson() const { return Json::object(); }
    static PowerReading fromJson(const Json& json) {
        json::requireObject(json);
        return {};
    }
    bool operator==(const PowerReading&) const = default;
};

inline std::optional<PowerReading> PowerReading::make(const std::map<std::string, double>&, EnergyCounters,
                                                      std::optional<double>) {
    return std::nullopt;
}

} // namespace tavrick
