/*
 * Reads a history from one JSON document and turns one back into text. Loading goes from the
 * default path through a size check and a whole-file read into decode; a file that cannot be read
 * or decoded ends as an empty Content, not as an error. decode and encode share the same three
 * keys, so a change to one needs its counterpart in the other. encode only returns the text,
 * writing it anywhere is up to the caller.
 */
#include "History/HistoryStore.h"
#include "Support/Json.h"

#include "Support/DataFolders.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

namespace tavrick {

std::filesystem::path HistoryStore::url() { return applicationDataFolder() / "history.json"; }

HistoryStore::Content HistoryStore::load() { return load(url()); }

HistoryStore::Content HistoryStore::load(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // Tested before anything is read, so an oversized file never gets into memory. A missing file
    // sets `error` and ends here too.
    if (error || size > maxBytes) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
    return decode(bytes).value_or(Content{});
}

std::optional<HistoryStore::Content> HistoryStore::decode(std::string_view bytes, std::size_t limit) {
    try {
        // The legacy file is this machine's own; its size alone bounds it.
        Json root = json::parse(bytes, json::ParseLimits{limit, 16, std::numeric_limits<std::size_t>::max()});
        Content content;
        if (!root.is_object()) return std::nullopt;
        auto series = root.find("series");
        // Only "series" is required; "culprits" and "paths" become empty when absent.
        if (series == root.end() || !series->is_array()) return std::nullopt;
        for (const Json& entry : *series) {
            auto metric = json::required<Metric>(entry, "metric");
            auto points = json::required<std::vector<HistoryPoint>>(entry, "points");
            // The first entry of a series wins.
            content.minutes.try_emplace(std::move(metric), std::move(points));
        }
        content.culprits = json::optional<std::vector<MinuteCulprits>>(root, "culprits").value_or(std::vector<MinuteCulprits>{});
        content.paths = json::optional<std::map<std::string, std::string>>(root, "paths").value_or(std::map<std::string, std::string>{});
        return content;
    } catch (const DecodingError&) {
        // The partly filled content is dropped, so one bad entry costs the whole document.
        return std::nullopt;
    }
}

std::string HistoryStore::encode(const std::map<Metric, std::vector<HistoryPoint>>& minutes,
                                 const CulpritHistory& culprits) {
    Json root = Json::object();
    Json series = Json::array();
    for (const auto& [metric, points] : minutes) {
        Json entry = Json::object();
        json::set(entry, "metric", metric);
        json::set(entry, "points", points);
        series.push_back(std::move(entry));
    }
    root["series"] = std::move(series);
    json::set(root, "culprits", culprits.minutes());
    json::set(root, "paths", culprits.paths());
    return json::write(root);
}

} // namespace tavrick
