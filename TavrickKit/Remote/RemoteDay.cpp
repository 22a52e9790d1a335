#include "Remote/RemoteDay.h"

#include "Remote/RemoteLimits.h"
#include "Remote/RemoteSense.h"
#include "Remote/RemoteWire.h"
#include "Support/JsonListLimits.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick::RemoteWire {

namespace {

bool leadsTo(const std::vector<std::string>& keys, std::initializer_list<std::string_view> path) {
    return std::equal(keys.begin(), keys.end(), path.begin(), path.end());
}

} // namespace

std::optional<HistoryStore::Content> decodeDay(std::string_view text) {
    HistoryStore::Content content;
    // Every series is read, so a malformed one fails the day wherever it
    // stands; only the first ones that are kept are held.
    auto takeSeries = [&](Json entry) {
        auto metric = json::required<Metric>(entry, "metric");
        auto points = json::required<std::vector<HistoryPoint>>(entry, "points");
        if (!keepsMetric(metric) || content.minutes.size() >= seriesKept) return;
        auto kept = boundedPoints(metric, std::move(points));
        content.minutes.try_emplace(std::move(metric), std::move(kept));
    };
    // Held to sense as a culprit minute of its own is; one dated out of
    // bounds goes.
    auto takeMinute = [&](Json minute) {
        if (auto kept = sensible(MinuteCulprits::fromJson(minute))) content.culprits.push_back(std::move(*kept));
    };
    const json::ListRule lists = [&](const std::vector<std::string>& keys) -> json::ListReading {
        if (leadsTo(keys, {"series"})) return {std::numeric_limits<std::size_t>::max(), takeSeries};
        if (leadsTo(keys, {"series", "points"})) return pointsKept;
        if (leadsTo(keys, {"culprits"})) return {dayCulpritMinutesKept, takeMinute};
        // A minute's culprits of one kind.
        if (keys.size() == 2 && keys[0] == "culprits") return std::size_t(5);
        return {};
    };
    try {
        const Json root = json::parse(
            text, json::ParseLimits{std::size_t(maxMessageContent), 16, messageNodes, longestText}, lists);
        if (!root.is_object()) return std::nullopt;
        auto series = root.find("series");
        if (series == root.end() || !series->is_array()) return std::nullopt;
        // The lists were taken apart as they were read; what is left must
        // still be of the right kind.
        if (auto culprits = root.find("culprits"); culprits != root.end() && !culprits->is_null() &&
                                                   !culprits->is_array())
            return std::nullopt;
        auto paths = json::optional<std::map<std::string, std::string>>(root, "paths");
        content.paths = boundedPaths(paths.value_or(std::map<std::string, std::string>{}), pathsKept);
        return content;
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace tavrick::RemoteWire
