#pragma once

#include "History/Culprits/Culprit.h"
#include "History/HistoryPoint.h"
#include "Readings/Memory/MemoryReading.h"
#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// What the desktop widgets show, as the application last published it: a
// small JSON file "widgets.json" in the folder the application and the
// widget program share, with app icons as PNG files in "Icons" beside it.
// The application builds a snapshot and saves it; the widget program only
// loads it. The atomic replacement of the file is their only coordination.
struct WidgetSnapshot {
    // This machine's current values; every field may be absent.
    struct Values {
        // Fractions 0 to 1.
        std::optional<double> cpu;
        std::optional<double> gpu;
        std::optional<double> memory;
        // Bytes.
        std::optional<std::uint64_t> memoryUsed;
        std::optional<std::uint64_t> memoryTotal;
        std::optional<MemoryPressure> pressure;
        // Degrees Celsius.
        std::optional<double> temperature;
        // Watts.
        std::optional<double> power;
        // Bytes per second.
        std::optional<double> received;
        std::optional<double> sent;
        // The battery's charge.
        std::optional<double> battery;
        std::optional<bool> charging;
        // The root volume, bytes.
        std::optional<std::int64_t> diskFree;
        std::optional<std::int64_t> diskTotal;

        bool operator==(const Values&) const = default;

        // Each field under its own name, left out when absent.
        Json toJson() const;
        static Values fromJson(const Json& json);
    };

    // The series kept over the last hour, one slot a minute, in the units of
    // the `Values` fields of the same names.
    enum class Series { cpu, gpu, memory, temperature, power, received, sent };
    static constexpr std::array<Series, 7> allSeries = {
        Series::cpu, Series::gpu, Series::memory, Series::temperature, Series::power, Series::received, Series::sent};
    static std::string_view rawValue(Series series);
    static std::optional<Series> seriesFromRaw(std::string_view raw);

    // Another machine this one watches.
    struct OtherMac {
        // Its identifier: a UUID in upper-case text form with hyphens.
        std::string id;
        std::string name;
        bool isConnected = false;
        std::optional<double> cpu;
        std::optional<double> memory;
        std::optional<double> temperature;
        std::optional<double> power;
        // When this machine last heard from it.
        std::optional<Date> lastHeard;

        bool operator==(const OtherMac&) const = default;

        Json toJson() const;
        static OtherMac fromJson(const Json& json);
    };

    // The app group the application and the widgets share.
    static constexpr std::string_view appGroup = "H7RW2KQ5XN.app.oskerval.Tavrick";
    static constexpr std::string_view fileName = "widgets.json";
    static constexpr std::string_view iconFolder = "Icons";

    // When the application made the snapshot.
    Date date;
    // This machine's name and model.
    std::string name;
    std::optional<std::string> model;
    // Degrees Celsius (true) or Fahrenheit (false) for temperatures.
    bool celsius = true;
    Values now;
    // By series raw value: the last hour, one slot a minute, oldest first; a
    // minute without data is absent.
    std::map<std::string, std::vector<std::optional<double>>> hour;
    // By culprit kind raw value: the busiest apps, in ranked order.
    std::map<std::string, std::vector<Culprit>> busiest;
    std::vector<OtherMac> others;

    bool operator==(const WidgetSnapshot&) const = default;

    // The shared folder: "$XDG_DATA_HOME/<appGroup>" (XDG_DATA_HOME defaults to
    // ~/.local/share); none when neither variable names a folder.
    static std::optional<std::filesystem::path> folder();

    // The snapshot in the shared folder, or none when there is no folder, no
    // file, or the file does not decode.
    static std::optional<WidgetSnapshot> load();
    static std::optional<WidgetSnapshot> load(const std::filesystem::path& folder);

    // Writes the snapshot to the shared folder atomically: a temporary file
    // in the same folder, synced, then renamed over the old file, and the
    // folder synced, so a reader sees the whole old file or the whole new
    // one. Without a folder it does nothing. Throws EncodingError when a
    // number is not finite (nothing is written) and std::system_error when
    // the file system fails (the old file stays whole).
    void save() const;
    void save(const std::filesystem::path& folder) const;

    // Where an app's icon lies: "Icons/<name, '/' as '_'>.png" in the folder;
    // none without a folder.
    static std::optional<std::filesystem::path> iconURL(std::string_view app);
    static std::filesystem::path iconURL(const std::filesystem::path& folder, std::string_view app);

    // The series over the last hour; empty when it was not published.
    const std::vector<std::optional<double>>& operator[](Series series) const;
    // The busiest apps of a kind; empty when they were not published.
    const std::vector<Culprit>& busiestApps(CulpritKind kind) const;

    // Lays timed points on `count` one-minute slots ending at `end`: slot i
    // covers [end - 60 (count - i), end - 60 (count - i - 1)) except that a
    // point exactly at `end` falls into the last slot and one exactly at the
    // first slot's start is dropped. Each slot is the mean of its points,
    // absent without any. A negative count counts as 0.
    static std::vector<std::optional<double>> minutes(const std::vector<HistoryPoint>& points, Date end,
                                                      std::int64_t count);

    // One JSON object with the keys "date", "name", "model" (when present),
    // "celsius", "now", "hour", "busiest", "others".
    Json toJson() const;
    static WidgetSnapshot fromJson(const Json& json);
};

} // namespace tavrick
