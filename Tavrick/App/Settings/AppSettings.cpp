#include "App/Settings/AppSettings.h"

#include <QCoreApplication>

namespace tavrick {

namespace AppSettings {

void registerDefaults(SettingsStore& store) {
    store.registerDefaults({
        {SettingsKeys::updateInterval, 2.0},
        {SettingsKeys::temperatureUnit, std::string("celsius")},
        {SettingsKeys::reverseDNS, true},
        {SettingsKeys::menuBarSensorsGroup, std::string("cpu")},
        {SettingsKeys::menuBarMonochrome, false},
        {SettingsKeys::appearance, std::string("system")},
        {SettingsKeys::menuBarIconOnly, false},
        {SettingsKeys::historyDays, std::int64_t{365}},
    });
}

} // namespace AppSettings

std::string rawValue(TemperatureUnit unit) { return unit == TemperatureUnit::fahrenheit ? "fahrenheit" : "celsius"; }

TemperatureUnit currentTemperatureUnit(const SettingsStore& store) {
    return store.string(SettingsKeys::temperatureUnit) == "fahrenheit" ? TemperatureUnit::fahrenheit
                                                                         : TemperatureUnit::celsius;
}

std::string title(TemperatureUnit unit) {
    switch (unit) {
    case TemperatureUnit::celsius:
        //: The temperature unit, chosen in Settings ▸ General
        return QCoreApplication::translate("TemperatureUnit", "Celsius").toStdString();
    case TemperatureUnit::fahrenheit:
        //: The temperature unit, chosen in Settings ▸ General
        return QCoreApplication::translate("TemperatureUnit", "Fahrenheit").toStdString();
    }
    return {};
}

std::string rawValue(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::system: return "system";
    case AppAppearance::light: return "light";
    case AppAppearance::dark: return "dark";
    }
    return "system";
}

AppAppearance currentAppAppearance(const SettingsStore& store) {
    const auto stored = store.string(SettingsKeys::appearance);
    if (stored == "dark") return AppAppearance::dark;
    if (stored == "light") return AppAppearance::light;
    return AppAppearance::system;
}

std::string title(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::system:
    {
        // The key differs from the English title; without a translation the key itself comes back.
        //: The appearance that follows the system's, chosen in Settings ▸ General
        const QString text = QCoreApplication::translate("AppAppearance", "Appearance.System");
        return text == QLatin1String("Appearance.System") ? "System" : text.toStdString();
    }
    case AppAppearance::light:
        //: The light appearance of the windows, chosen in Settings ▸ General
        return QCoreApplication::translate("AppAppearance", "Light").toStdString();
    case AppAppearance::dark:
        //: The dark appearance of the windows, chosen in Settings ▸ General
        return QCoreApplication::translate("AppAppearance", "Dark").toStdString();
    }
    return {};
}

} // namespace tavrick
