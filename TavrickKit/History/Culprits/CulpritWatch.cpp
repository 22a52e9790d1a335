#include "History/Culprits/CulpritWatch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrick {

namespace {

// The longest gap between two held minutes that a busy stretch crosses.
constexpr double stretchGap = 120;

const Culprit* find(const std::vector<Culprit>& list, const std::string& name) {
    for (const Culprit& culprit : list)
        if (culprit.name == name) return &culprit;
    return nullptr;
}

// Whole minutes in a span of seconds, truncated towards zero. Dates out of
// order or out of range must not make the conversion undefined.
std::int64_t wholeMinutes(double seconds) {
    const double minutes = std::trunc(seconds / 60);
    if (std::isnan(minutes)) return 0;
    constexpr double limit = 9.0e18;
    return static_cast<std::int64_t>(std::clamp(minutes, -limit, limit));
}

// The memory an app is measured against in a minute: its own value when the
// list names it; else, when the list is full, the smallest listed value (the
// app held at most that much, or it would be listed); else nothing.
double baseline(const std::vector<Culprit>& list, const std::string& name, std::optional<double>* listed = nullptr) {
    if (const Culprit* culprit = find(list, name)) {
        if (listed) *listed = culprit->value;
        return culprit->value;
    }
    if (list.size() >= CulpritHistory::kept) {
        double smallest = std::numeric_limits<double>::infinity();
        for (const Culprit& culprit : list) smallest = std::min(smallest, culprit.value);
        return smallest;
    }
    return 0;
}

} // namespace

std::vector<CulpritWatch::Busy> CulpritWatch::busy(const CulpritHistory& history, double cores, std::int64_t minutes) {
    std::vector<Busy> result;
    const auto& held = history.minutes();
    if (held.empty()) return result;
    const MinuteCulprits& last = held.back();
    for (const Culprit& culprit : last.cpu) {
        if (!(culprit.value >= cores)) continue;
        double cursor = last.date.sinceReferenceDate;
        std::int64_t count = 0;
        double sum = 0;
        for (auto m = held.rbegin(); m != held.rend(); ++m) {
            if (cursor - m->date.sinceReferenceDate > stretchGap) break;
            const Culprit* listed = find(m->cpu, culprit.name);
            // Written so that a value that is not a number ends the stretch.
            if (!listed || !(listed->value >= cores)) break;
            cursor = m->date.sinceReferenceDate;
            ++count;
            sum += listed->value;
        }
        const std::int64_t span = wholeMinutes(last.date.sinceReferenceDate - cursor) + 1;
        // Lists out of their order could leave the stretch without a minute.
        if (count > 0 && span >= minutes) result.push_back(Busy{culprit.name, sum / static_cast<double>(count), span});
    }
    std::stable_sort(result.begin(), result.end(), [](const Busy& a, const Busy& b) { return a.cores > b.cores; });
    return result;
}

std::vector<CulpritWatch::Growth> CulpritWatch::growing(const CulpritHistory& history, double bytes, double over) {
    std::vector<Growth> result;
    const auto& held = history.minutes();
    if (held.empty()) return result;
    const MinuteCulprits& last = held.back();
    const auto start = history.minute(last.date.adding(-over));
    const auto half = history.minute(last.date.adding(-over * 0.5));
    if (!start || !half) return result;
    for (const Culprit& culprit : last.memory) {
        std::optional<double> from;
        const double grown = culprit.value - baseline(start->memory, culprit.name, &from);
        // Written so that a value that is not a number is never reported.
        if (!(grown >= bytes)) continue;
        if (!(culprit.value - baseline(half->memory, culprit.name) >= bytes * 0.25)) continue;
        result.push_back(Growth{culprit.name, from, culprit.value, grown});
    }
    std::stable_sort(result.begin(), result.end(), [](const Growth& a, const Growth& b) { return a.grown > b.grown; });
    return result;
}

} // namespace tavrick
