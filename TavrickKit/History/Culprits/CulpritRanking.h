#pragma once

#include "History/Culprits/Culprit.h"
#include "History/Culprits/MinuteCulprits.h"
#include "Readings/Processes/ProcessesReading.h"
#include "Support/Date.h"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// Ranks the busiest apps of a minute and names the app a process belongs to.
struct CulpritRanking {
    // The app a process belongs to. Two apps of one name and different paths
    // are two apps (both can appear in one list under the same name).
    struct App {
        // Display name, printable and at most 128 scalars.
        std::string name;
        // The app's bundle when its owner runs from one; else the owner's
        // executable as sampled, if any.
        std::optional<std::string> path;

        bool operator==(const App&) const = default;
        auto operator<=>(const App&) const = default;
    };

    // Process id to the app of that process.
    using Apps = std::map<std::int32_t, App>;
    // A value per app, in one kind's unit.
    using Values = std::map<App, double>;

    // Every sampled process's app, one entry per process id. A process
    // belongs to its responsible process when that one was sampled too, else
    // to itself; the app is named after the owner's bundle, or else after the
    // owner's process name.
    static Apps apps(const std::vector<ProcessUsage>& processes);

    // The minute's busiest apps for cpu, memory, energy and disk; processes
    // without an app are left out. The network list stays empty: it comes
    // from NetworkTotals.
    static MinuteCulprits rank(const ProcessesReading& reading, const Apps& apps, Date minuteStart);

    // At most five apps with a value above zero, highest first. Values that
    // are not finite are left out, so no list holds one.
    static std::vector<Culprit> top(const Values& values);

    // App name to path for every app named in the minute's lists that has a
    // path; of several apps sharing a name, the one of the lowest process id.
    static std::map<std::string, std::string> paths(const Apps& apps, const MinuteCulprits& minute);
};

} // namespace tavrick
