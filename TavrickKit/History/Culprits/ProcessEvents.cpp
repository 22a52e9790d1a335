/*
 * Compares each process list with the one kept from the call before: pids that appeared become
 * starts, pids that vanished become ends. Only pids are compared, so one present in both lists
 * gives no event even if its name changed. The kept list is replaced on each call, so lists must
 * be passed in time order.
 */
#include "History/Culprits/ProcessEvents.h"

#include "Readings/Processes/ProcessesReading.h"
#include "History/TextOrder.h"

namespace tavrick {

std::vector<HistoryEvent> ProcessEvents::changes(const std::vector<ProcessUsage>& processes, Date at,
                                                 const std::set<std::int32_t>& apps, std::int32_t own) {
    std::map<std::int32_t, Entry> current;
    std::map<std::int32_t, Date> started;
    for (const ProcessUsage& row : processes) {
        if (row.pid == own) continue;
        if (row.responsiblePID && *row.responsiblePID == own) continue;
        current[row.pid] = Entry{row.name, row.path};
        // A pid listed twice keeps its last row; the erase below drops an earlier row's start
        // time, so name and time come from the same row.
        if (row.started) started[row.pid] = *row.started;
        else started.erase(row.pid);
    }
    // No list yet differs from an empty one: after an empty first list, the next call reports its
    // processes as starts.
    if (!previous_) {
        previous_ = std::move(current);
        return {};
    }

    // `apps` filters the events, not the map, so a running pid that leaves `apps` does not look
    // newly started.
    std::vector<std::int32_t> startedPids;
    for (const auto& [pid, entry] : current)
        if (!previous_->contains(pid) && !apps.contains(pid)) startedPids.push_back(pid);
    std::vector<std::int32_t> endedPids;
    for (const auto& [pid, entry] : *previous_)
        if (!current.contains(pid) && !apps.contains(pid)) endedPids.push_back(pid);

    std::vector<HistoryEvent> events;
    auto report = [&](const std::vector<std::int32_t>& pids, const std::map<std::int32_t, Entry>& entries,
                      HistoryEvent::Kind kind) {
        if (pids.empty()) return;
        if (pids.size() <= kept) {
            // The pids come from ordered maps, so they are already ascending.
            for (std::int32_t pid : pids) {
                const Entry& entry = entries.at(pid);
                Date date = at;
                if (kind == HistoryEvent::Kind::processStarted) {
                    auto it = started.find(pid);
                    if (it != started.end()) date = it->second;
                }
                events.emplace_back(date, kind, entry.name, entry.path, std::nullopt, std::nullopt, std::nullopt, pid);
            }
            return;
        }
        // With 21 starts, 15 of one name and 6 of another, two events result, with counts 15 and
        // 6, dated `at` and without path or pid.
        std::map<std::string, std::int64_t, TextLess> byName;
        for (std::int32_t pid : pids) byName[entries.at(pid).name] += 1;
        for (const auto& [name, count] : byName)
            events.emplace_back(at, kind, name, std::nullopt, std::nullopt, std::nullopt, count, std::nullopt);
    };
    report(startedPids, current, HistoryEvent::Kind::processStarted);
    report(endedPids, *previous_, HistoryEvent::Kind::processEnded);

    // Must come after both reports, which still look up entries in the two maps.
    previous_ = std::move(current);
    return events;
}

} // namespace tavrick
