/*
 * Reduces a list of state residencies to an active share and a mean frequency. CPU and GPU states
 * go through the same summing helper and differ only in the function that turns a state name into
 * a table entry.
 */
#include "Readings/CPU/ResidencyState.h"

#include "Support/NumberParsing.h"

#include <functional>
#include <string_view>

namespace tavrick {

namespace {

using Pricer = std::function<std::optional<double>(std::string_view name, const std::vector<double>& table)>;

std::optional<ResidencySummary> summary(const std::vector<ResidencyState>& states, const std::vector<double>& table,
                                        const Pricer& price) {
    if (states.empty()) return std::nullopt;
    double total = 0, active = 0, priced = 0, unpriced = 0;
    for (const auto& state : states) {
        const double r = static_cast<double>(state.residency);
        // Idle time counts towards the total but not towards the active time.
        total += r;
        if (state.name == "IDLE" || state.name == "DOWN" || state.name == "OFF") continue;
        active += r;
        if (auto mhz = price(state.name, table))
            priced += r * *mhz;
        else
            unpriced += r;
    }
    // Guards the division below when every residency is zero.
    if (!(total > 0)) return std::nullopt;
    ResidencySummary out;
    out.active = active / total;
    // With 60 in IDLE, 30 at 1000 MHz and 10 at 3000 MHz, the share is 0.4 and the mean 60000 / 40
    // = 1500 MHz. Time in a state without a price withholds the mean, since leaving it out would
    // skew the result; a state with zero residency has no such effect.
    if (active > 0 && unpriced == 0) out.mhz = priced / active;
    return out;
}

} // namespace

std::optional<ResidencySummary> ResidencyState::cpuSummary(const std::vector<ResidencyState>& states,
                                                           const std::vector<double>& table) {
    return summary(states, table, [](std::string_view name, const std::vector<double>& t) -> std::optional<double> {
        if (name.empty() || name.front() != 'V') return std::nullopt;
        auto p = name.find('P');
        if (p == std::string_view::npos || p < 1) return std::nullopt;
        // The index is the text between V and the first P: "V12P3" reads entry 12, which needs a
        // table of at least 13 entries.
        auto index = parseDecimalInteger(name.substr(1, p - 1));
        if (!index || *index < 0 || *index >= static_cast<std::int64_t>(t.size())) return std::nullopt;
        return t[static_cast<std::size_t>(*index)];
    });
}

std::optional<ResidencySummary> ResidencyState::gpuSummary(const std::vector<ResidencyState>& states,
                                                           const std::vector<double>& table) {
    return summary(states, table, [](std::string_view name, const std::vector<double>& t) -> std::optional<double> {
        if (name.empty() || name.front() != 'P') return std::nullopt;
        auto index = parseDecimalInteger(name.substr(1));
        // P0 gets no price, and P3 reads entry 3 directly, without shifting the index.
        if (!index || *index < 1 || *index >= static_cast<std::int64_t>(t.size())) return std::nullopt;
        double entry = t[static_cast<std::size_t>(*index)];
        if (!(entry > 0)) return std::nullopt;
        return entry;
    });
}

} // namespace tavrick
