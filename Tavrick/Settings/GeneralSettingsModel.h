#pragma once

#include "App/Services/HelperService.h"
#include "App/Monitor/Monitor.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrick {

class SettingsStore;

// What the General tab shows and stores: the update interval, the
// temperature unit, the appearance, the history's retention and the
// helper's row. Every value is read from the store at once, never copied.
namespace GeneralSettingsModel {

struct IntervalChoice {
    double seconds = 0;
    QString title;
};
// 1, 2, 3 and 5 seconds: "Second", "%1 seconds".
std::vector<IntervalChoice> intervalChoices();
// The choice the stored "updateInterval" equals, or none (the picker then
// shows no choice; the monitor falls back on its own).
std::optional<std::size_t> intervalIndex(const SettingsStore& settings);
void setInterval(SettingsStore& settings, double seconds);

struct DaysChoice {
    std::int64_t days = 0;
    QString title;
};
// 7, 30, 90 and 365 days: "A week", "%1 days", "A year".
std::vector<DaysChoice> historyChoices();
std::optional<std::size_t> historyIndex(const SettingsStore& settings);
// The days stored for the archive, or the default when nothing usable is
// stored (the monitor reads it the same way).
std::int64_t historyDays(const SettingsStore& settings);
// The "On disk" value: "–" until measured, then decimal bytes.
QString onDiskText(std::optional<std::int64_t> bytes);

// The helper's row: its state text, the one button's title and what it does.
// While the helper is installed, `copy` says whether it serves this very
// program (it serves only the copy installed at `installedApplication`).
struct HelperRow {
    enum class Action { install, remove };
    QString state;
    QString button;
    Action action = Action::install;
};
HelperRow helperRow(HelperService::State state, bool samplesEnergy, const std::string& failure,
                    HelperService::InstalledCopy copy = HelperService::InstalledCopy::thisProgram,
                    const std::string& installedApplication = {});

// The About tab's warning for what the monitor could not open; empty when
// both sources answer.
QString sourcesWarning(Monitor::Sources sources);
// What waits for a bus that has not answered, a sentence per bus; empty
// when neither is late.
QString waitingForBuses(bool sessionLate, bool systemLate);
// "Version 1.0 (4f2a9c1)", "?" in place of a missing part.
QString versionLine(const QString& version, const QString& build);

} // namespace GeneralSettingsModel

} // namespace tavrick
