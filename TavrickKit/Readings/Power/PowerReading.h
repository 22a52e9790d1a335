#pragma once

#include "Readings/Power/EnergyCounters.h"
#include "Support/JsonFwd.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The further rails of the chip reported beside CPU, GPU, Neural Engine and
// memory.
enum class PowerRail { memoryController, fabric, display, media };

// "memoryController", "fabric", "display", "media".
std::string rawValue(PowerRail rail);
std::optional<PowerRail> powerRailFromRaw(std::string_view raw);
// The rail an energy channel feeds, or none: "DIE_<n>_" is dropped in front,
// a "_<number>" at the end and then trailing digits; what remains must be
// AMCC or DCS (memory controller), FAB (fabric), DISP or DISPEXT (display),
// AVE, MSR or ISP (media).
std::optional<PowerRail> powerRailOfChannel(std::string_view channel);

template <>
struct JsonCoding<PowerRail> {
    static Json encode(PowerRail rail);
    static PowerRail decode(const Json& json);
};

// The power of one die of a multi-die chip.
struct DiePower {
    std::int64_t id = 0; // the die number, from 0
    std::optional<double> cpu;
    std::optional<double> ane;
    std::optional<double> dram;

    Json toJson() const;
    static DiePower fromJson(const Json& json);
    bool operator==(const DiePower&) const = default;
};

// Power drawn by the parts of the chip and by the whole system, averaged
// over the interval, in watts.
struct PowerReading {
    std::optional<double> cpu;
    std::optional<double> gpu;
    std::optional<double> ane;
    std::optional<double> dram;
    std::map<PowerRail, double> rails;
    std::optional<double> soc; // present exactly when cpu is
    std::optional<double> system;
    EnergyCounters counters;
    std::vector<DiePower> dies; // empty unless the channels name more than one die

    // The power part of one tick from the per-channel watts; nothing when
    // there is no figure at all (no CPU, GPU, Neural Engine, memory, rail or
    // system power) unless the counters are frozen: counters the machine has
    // but that this process cannot read give a reading of their state alone.
    static std::optional<PowerReading> make(const std::map<std::string, double>& watts, EnergyCounters counters,
                                            std::optional<double> system);
    // The die of a CPU energy channel ("DIE_<n>_CPU Energy"); 0 otherwise.
    static std::int64_t dieOfCPUEnergy(std::string_view channel);
    // The die of a numbered channel ("ANE0_1", "DRAM_1"): the number after
    // the last "_"; 0 otherwise.
    static std::int64_t dieOfNumbered(std::string_view channel);

    Json toJson() const;
    static PowerReading fromJson(const Json& json);
    bool operator==(const PowerReading&) const = default;
};

} // namespace tavrick
