#pragma once

#include "App/Settings/SettingsStore.h"

#include <string>
#include <string_view>

namespace tavrick {

// The general settings keys and their registered defaults. Other keys are
// named by the component that reads and writes them.
namespace SettingsKeys {
inline constexpr const char* updateInterval = "updateInterval";           // double, seconds
inline constexpr const char* temperatureUnit = "temperatureUnit";         // string
inline constexpr const char* reverseDNS = "network.reverseDNS";           // bool
inline constexpr const char* menuBarSensorsGroup = "menuBar.sensors.group"; // string, a sensor group
inline constexpr const char* menuBarMonochrome = "menuBar.monochrome";    // bool
inline constexpr const char* appearance = "appearance";                   // string
inline constexpr const char* menuBarIconOnly = "menuBar.iconOnly";        // bool
inline constexpr const char* historyDays = "history.days";                // integer, days
} // namespace SettingsKeys

namespace AppSettings {
// Registers the defaults of the general keys (in memory, never written).
void registerDefaults(SettingsStore& store);
} // namespace AppSettings

// The unit of every temperature shown.
enum class TemperatureUnit { celsius, fahrenheit };
inline constexpr TemperatureUnit allTemperatureUnits[] = {TemperatureUnit::celsius, TemperatureUnit::fahrenheit};
std::string rawValue(TemperatureUnit unit);
// Fahrenheit only for exactly "fahrenheit"; Celsius for anything else or nothing.
TemperatureUnit currentTemperatureUnit(const SettingsStore& store);
// "Celsius", "Fahrenheit", translated.
std::string title(TemperatureUnit unit);

// The appearance of the application's windows.
enum class AppAppearance { system, light, dark };
inline constexpr AppAppearance allAppAppearances[] = {AppAppearance::system, AppAppearance::light, AppAppearance::dark};
std::string rawValue(AppAppearance appearance);
// "dark" and "light" exactly; `system` for anything else or nothing.
AppAppearance currentAppAppearance(const SettingsStore& store);
// "System", "Light", "Dark", translated.
std::string title(AppAppearance appearance);

} // namespace tavrick
