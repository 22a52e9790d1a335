#include "History/Culprits/CulpritRanking.h"

#include "History/Culprits/CulpritHistory.h"
#include "Support/AppBundle.h"
#include "Support/Text.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace tavrick {

namespace {

// The longest app name kept, in Unicode scalars.
constexpr std::int64_t appNameLimit = 128;

// The last path component of a bundle path without its final ".app".
std::string bundleName(std::string_view bundle) {
    auto slash = bundle.rfind('/');
    std::string_view last = slash == std::string_view::npos ? bundle : bundle.substr(slash + 1);
    last.remove_suffix(4); // the bundle rule guarantees the ".app" suffix
    return std::string(last);
}

// A sampler fault (a value that is not a number, or infinite) must not reach
// the lists: it would push every real app out of the order and could not be
// written as JSON. Such a value counts as absent.
void accumulate(CulpritRanking::Values& sums, const CulpritRanking::App& app, double value) {
    if (!std::isfinite(value)) return;
    sums[app] += value;
}

} // namespace

CulpritRanking::Apps CulpritRanking::apps(const std::vector<ProcessUsage>& processes) {
    // Of two records with one id, the first is the one owners resolve to.
    std::unordered_map<std::int32_t, const ProcessUsage*> byPid;
    byPid.reserve(processes.size());
    for (const ProcessUsage& process : processes) byPid.emplace(process.pid, &process);

    Apps result;
    for (const ProcessUsage& process : processes) {
        const ProcessUsage* owner = &process;
        if (process.responsiblePID) {
            if (auto it = byPid.find(*process.responsiblePID); it != byPid.end()) owner = it->second;
        }
        App app;
        std::optional<std::string> bundle = owner->path ? appBundlePath(*owner->path) : std::nullopt;
        if (bundle) {
            app.name = bundleName(*bundle);
            app.path = std::move(bundle);
        } else {
            app.name = owner->name;
            app.path = owner->path;
        }
        app.name = printable(app.name, appNameLimit);
        // A later record of the same id replaces an earlier one.
        result.insert_or_assign(process.pid, std::move(app));
    }
    return result;
}

MinuteCulprits CulpritRanking::rank(const ProcessesReading& reading, const Apps& apps, Date minuteStart) {
    Values cpu, memory, energy, disk;
    for (const ProcessUsage& process : reading.processes) {
        auto it = apps.find(process.pid);
        if (it == apps.end()) continue;
        const App& app = it->second;
        accumulate(cpu, app, process.cpu);
        accumulate(memory, app, static_cast<double>(process.memory));
        if (process.watts) accumulate(energy, app, *process.watts);
        const double bytes = process.diskReadPerSecond.value_or(0) + process.diskWritePerSecond.value_or(0);
        if (bytes > 0) accumulate(disk, app, bytes);
    }
    MinuteCulprits minute(minuteStart);
    minute.cpu = top(cpu);
    minute.memory = top(memory);
    minute.energy = top(energy);
    minute.disk = top(disk);
    return minute;
}

std::vector<Culprit> CulpritRanking::top(const Values& values) {
    std::vector<Culprit> kept;
    for (const auto& [app, value] : values)
        if (std::isfinite(value) && value > 0) kept.push_back(Culprit{app.name, value});
    // Stable: equal values keep the map's order (by name, then path).
    std::stable_sort(kept.begin(), kept.end(), [](const Culprit& a, const Culprit& b) { return a.value > b.value; });
    if (kept.size() > CulpritHistory::kept) kept.resize(CulpritHistory::kept);
    return kept;
}

std::map<std::string, std::string> CulpritRanking::paths(const Apps& apps, const MinuteCulprits& minute) {
    std::set<std::string_view> named;
    for (CulpritKind kind : allCulpritKinds)
        for (const Culprit& culprit : minute[kind]) named.insert(culprit.name);
    std::map<std::string, std::string> result;
    for (const auto& [pid, app] : apps)
        if (app.path && named.contains(app.name)) result.emplace(app.name, *app.path);
    return result;
}

} // namespace tavrick
