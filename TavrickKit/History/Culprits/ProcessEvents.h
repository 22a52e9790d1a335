#pragma once

#include "History/HistoryEvent.h"
#include "Support/Date.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrick {

struct ProcessUsage;

// Turns successive process lists into process start and end events. The
// first list only primes it; a burst of more than `kept` starts (or ends) is
// folded into one event per process name with a count.
class ProcessEvents {
public:
    // The most starts (or ends) of one call reported one event per process.
    static constexpr std::size_t kept = 20;

    struct Entry {
        std::string name;
        std::optional<std::string> path;
        bool operator==(const Entry&) const = default;
    };

    // The events since the previous list: starts (by pid, or by name when
    // folded), then ends. Processes in `apps`, the caller's own process and
    // processes it is responsible for are left out.
    std::vector<HistoryEvent> changes(const std::vector<ProcessUsage>& processes, Date at,
                                      const std::set<std::int32_t>& apps, std::int32_t own);

    const std::optional<std::map<std::int32_t, Entry>>& previous() const { return previous_; }

private:
    std::optional<std::map<std::int32_t, Entry>> previous_;
};

} // namespace tavrick
