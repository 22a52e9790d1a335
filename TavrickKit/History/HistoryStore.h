#pragma once

#include "History/Culprits/CulpritHistory.h"
#include "History/HistoryPoint.h"
#include "History/Metric.h"
#include "History/Culprits/MinuteCulprits.h"
#include "Support/JsonFwd.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <cstddef>

namespace tavrick {

// One JSON document holding a history: per-minute points of every series,
// the busiest apps of each minute and their paths. It is both the legacy
// history file, imported once, and the history payload sent to a watching
// machine.
struct HistoryStore {
    struct Content {
        std::map<Metric, std::vector<HistoryPoint>> minutes;
        std::vector<MinuteCulprits> culprits;
        std::map<std::string, std::string> paths;
    };

    // Largest document read; a day of minutes of some hundred series is a
    // few MiB.
    static constexpr std::size_t maxBytes = 64u << 20;

    // "Tavrick/history.json" in the user's data folder.
    static std::filesystem::path url();

    // The file's content; all three parts empty when it cannot be read or
    // does not decode.
    static Content load();
    static Content load(const std::filesystem::path& file);

    // The content of a document of this machine's own, or none when
    // anything in it is malformed or it is longer than `limit` bytes. A
    // watcher reads the payload another machine sends with
    // RemoteWire::decodeDay, within the link's budget.
    static std::optional<Content> decode(std::string_view bytes, std::size_t limit = maxBytes);

    // {"series":[{"metric":…,"points":[…]}…],"culprits":[…],"paths":{…}},
    // compact UTF-8. EncodingError when a number is not finite.
    static std::string encode(const std::map<Metric, std::vector<HistoryPoint>>& minutes,
                              const CulpritHistory& culprits);
};

} // namespace tavrick
