/*
 * Condenses many minute records into one and converts the result to and from JSON. Each kind is
 * gathered by app name over all minutes before its list is sorted and cut, so an app that is
 * modest in each minute but present in many can still outrank a brief peak.
 */
#include "History/Culprits/HourCulprits.h"
#include "Support/Json.h"

#include "History/TextOrder.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tavrick {

HourCulprits HourCulprits::rollUp(const std::vector<MinuteCulprits>& minutes, Date date) {
    MinuteCulprits apps(date);
    for (CulpritKind kind : allCulpritKinds) {
        std::map<std::string, double> running;
        for (const auto& minute : minutes) {
            for (const auto& culprit : minute[kind]) {
                double& value = running.try_emplace(culprit.name, 0.0).first->second;
                // A memory value that is not a number loses the comparison inside std::max and is
                // ignored; in a sum it sticks, and the app sorts last.
                if (kind == CulpritKind::memory) value = std::max(value, culprit.value);
                else value += culprit.value;
            }
        }
        auto& list = apps[kind];
        list.reserve(running.size());
        for (auto& [name, value] : running) list.push_back(Culprit{name, value});
        // Largest first; equal values in name order so the cut is stable; a
        // value that is not a number goes last.
        std::sort(list.begin(), list.end(), [](const Culprit& a, const Culprit& b) {
            const bool aNaN = std::isnan(a.value);
            const bool bNaN = std::isnan(b.value);
            if (aNaN != bNaN) return bNaN;
            if (!aNaN && a.value != b.value) return a.value > b.value;
            return compareText(a.name, b.name) < 0;
        });
        // The cut must follow the sort, since resize drops whatever stands at the end.
        if (list.size() > kept) list.resize(kept);
    }
    // Counts every record passed in, even one with empty lists. A cpu sum of 90 over 60 records
    // thus reads as 1.5 cores on average.
    return HourCulprits(date, static_cast<std::int64_t>(minutes.size()), std::move(apps));
}

Json HourCulprits::toJson() const {
    Json object = Json::object();
    json::set(object, "date", date);
    json::set(object, "minutes", minutes);
    json::set(object, "apps", apps);
    return object;
}

HourCulprits HourCulprits::fromJson(const Json& json) {
    return HourCulprits(json::required<Date>(json, "date"), json::required<std::int64_t>(json, "minutes"),
                        json::required<MinuteCulprits>(json, "apps"));
}

} // namespace tavrick
