#pragma once

#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <cstddef>

namespace tavrick {

// How the application and the widget program meet in the folder they share
// (the folder of "widgets.json"):
// - Each widget the person has placed is registered by the widget program as
//   a file "Widgets/<id>.json" holding {"id", "kind"} and, for the busiest
//   apps, "measure"; it removes the file when the widget is taken away. The
//   application publishes only while at least one is registered.
// - The application asks the widgets to redraw at once by replacing
//   "reload.json" ({"date": seconds since 2001, "count": saves so far}),
//   which the widget program watches.
struct WidgetRegistration {
    // Letters, digits, "-" and "_", 1 to 64 of them: it names the file.
    std::string id;
    // "thisMac", "busiestApps" or "otherMacs".
    std::string kind;
    // The culprit kind the busiest-apps widget shows ("cpu", ...).
    std::optional<std::string> measure;

    bool operator==(const WidgetRegistration&) const = default;

    Json toJson() const;
    // Throws DecodingError for a document that is not one.
    static WidgetRegistration fromJson(const Json& json);
    static bool validID(std::string_view id);
};

struct WidgetRegistry {
    static constexpr std::string_view folderName = "Widgets";
    static constexpr std::string_view reloadName = "reload.json";
    // More files than this, or larger ones, are not read.
    static constexpr std::size_t mostWidgets = 256;
    static constexpr std::size_t largestFile = 16 * 1024;

    // The widgets registered in the shared folder: empty when none is (no
    // folder counts as none); nothing when the folder cannot be read.
    // Files that do not decode are not widgets.
    static std::optional<std::vector<WidgetRegistration>> installed(const std::filesystem::path& shared);
    // Registers a widget (atomically) or takes it away; false on failure.
    static bool add(const std::filesystem::path& shared, const WidgetRegistration& widget);
    static bool remove(const std::filesystem::path& shared, std::string_view id);
    // Asks the widgets to reload; false when the file cannot be written.
    static bool requestReload(const std::filesystem::path& shared, Date date, std::int64_t count);
};

} // namespace tavrick
