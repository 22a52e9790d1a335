#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

class SettingsStore;

// The notifications Tavrick can post, in the order the settings list them.
// The raw value of a kind is its case name; it builds the kind's settings
// keys ("alerts." + raw value + ".enabled" / ".threshold").
enum class AlertKind {
    appBusy,
    appMemoryGrowth,
    cpuHot,
    memoryCritical,
    thermalHeavy,
    diskLow,
    batteryLow,
    batteryCharged,
    internetLost,
    networkChanged,
    publicAddressChanged,
    remoteOffline,
    weeklySummary,
};

// The sections of the notification settings, in order.
enum class AlertGroup { apps, thisMac, network, otherMacs, summary };

// The stepper of a kind that has a threshold: what it starts at, its range,
// its step and the unit shown after it (already localised).
struct AlertThreshold {
    double defaultValue = 0;
    double lowest = 0;
    double highest = 0;
    double step = 0;
    std::string unit;
};

const std::array<AlertKind, 13>& allAlertKinds();
const std::array<AlertGroup, 5>& allAlertGroups();

std::string_view rawValue(AlertKind kind);
// Exactly the 13 raw values; anything else gives nothing.
std::optional<AlertKind> alertKindFromRawValue(std::string_view raw);

AlertGroup group(AlertKind kind);
// The switch label, in English (the key of its translation) ...
const char* englishTitle(AlertKind kind);
// ... and in the application's language.
std::string title(AlertKind kind);
// The explanation under a switch, localised, or nothing.
std::optional<std::string> footnote(AlertKind kind);
std::optional<AlertThreshold> threshold(AlertKind kind);
std::string title(AlertGroup group);

// The raw value of the dashboard page a click on the kind's notification
// opens ("processes", "memory", "sensors", "disk", "power", "network",
// "overview", "week").
const char* page(AlertKind kind);

std::string enabledKey(AlertKind kind);
std::string thresholdKey(AlertKind kind);
inline constexpr const char* ignoredAppsKey = "alerts.ignoredApps";

// Registers false for every kind's switch and each threshold's default.
void registerAlertDefaults(SettingsStore& settings);
// Stores exactly `apps`, sorted in plain (code point) order.
void setIgnoredApps(SettingsStore& settings, std::vector<std::string> apps);
std::vector<std::string> ignoredApps(const SettingsStore& settings);

} // namespace tavrick
