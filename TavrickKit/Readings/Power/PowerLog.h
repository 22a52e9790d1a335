#pragma once

#include "Readings/Power/PowerEvent.h"
#include "Readings/Power/SleepSession.h"
#include "Support/FileSystemRoot.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The machine's power-management log, read from the systemd journal through
// the shim, turned into sleeps and wakes and grouped into sleep sessions.
// Keeps no state.
struct PowerLog {
    // One log message: its keys and values.
    using Record = std::map<std::string, std::string>;

    // The machine's own journal (persistent and volatile); any other value
    // is a folder of journal files.
    static const std::string folder;

    // The messages of the local days from the day holding `since` through the
    // day holding `until`, from `since` on (whole seconds), in the order read;
    // messages of the last day written after `until` are included. Nothing
    // when the log could not be read at all.
    static std::optional<std::vector<Record>> records(const FileSystemRoot& root, Date since, Date until,
                                                      const std::string& folder = PowerLog::folder);
    // `records` turned into events.
    static std::optional<std::vector<PowerEvent>> read(const FileSystemRoot& root, Date since, Date until,
                                                       const std::string& folder = PowerLog::folder);
    // The sleeps, dark wakes and wakes of the messages, by date (equal dates
    // keep their order); messages without a usable time or domain are skipped.
    static std::vector<PowerEvent> events(const std::vector<Record>& records);
    // The sleep sessions of events ordered by date, in the order they began.
    static std::vector<SleepSession> sessions(const std::vector<PowerEvent>& events);
};

} // namespace tavrick
