/*
 * Keeps a ready-made copy of what the status items show and signals when a rebuild differs from
 * it, or when nothing had been showing it for a while. Monitor, layout and settings changes all
 * meet in follow(), which asks the shown predicate before refresh() reads the three sources again.
 * builtFor_ holds the reading count last dealt with, so the two signals of one reading cost one
 * build.
 */
#include "MenuBar/StatusLabel.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Formatting/DateText.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "MenuBar/ProductIcon.h"

#include <utility>

namespace tavrick {

StatusSettings statusSettings(const SettingsStore& settings) {
    StatusSettings result;
    result.sensorGroup = statusSensorGroup(settings.string(SettingsKeys::menuBarSensorsGroup));
    result.fahrenheit = currentTemperatureUnit(settings) == TemperatureUnit::fahrenheit;
    result.monochrome = settings.boolean(SettingsKeys::menuBarMonochrome, false);
    result.iconOnly = settings.boolean(SettingsKeys::menuBarIconOnly, false);
    return result;
}

StatusLabelContent statusLabelContent(const MenuBarLayout& layout, const Monitor& monitor,
                                      const StatusSettings& settings) {
    StatusLabelContent content;
    content.iconOnly = settings.iconOnly;
    content.monochrome = settings.monochrome;
    // With only the icon, items stays empty, so the content compares equal from one reading to the
    // next and no signal goes out.
    if (!settings.iconOnly)
        content.items = statusSegments(layout, monitor, settings.sensorGroup, settings.fahrenheit);
    return content;
}

QString statusAccessibleLabel(const StatusLabelContent& content) {
    if (content.iconOnly) return productIconAccessibleName();
    QStringList titles;
    for (const auto& item : content.items) titles << QString::fromStdString(item.title);
    if (titles.isEmpty()) return {};
    return formatAndList(titles);
}

StatusLabel::StatusLabel(const Monitor& monitor, const MenuBarConfiguration& configuration,
                         const SettingsStore& settings, QObject* parent)
    : QObject(parent), monitor_(monitor), configuration_(configuration), settings_(settings) {
    builtFor_ = monitor_.readingsApplied();
    content_ = statusLabelContent(configuration_.layout(), monitor_, statusSettings(settings_));
    // A reading comes with both signals, the history's first: the content is
    // built once for it.
    connect(&monitor_, &Monitor::historyChanged, this, &StatusLabel::follow);
    connect(&monitor_, &Monitor::readingChanged, this, [this] {
        if (monitor_.readingsApplied() != builtFor_) follow();
    });
    // Unlike readingChanged, this skips the count check: a layout edit leaves the count as it was
    // and would be dropped.
    connect(&configuration_, &MenuBarConfiguration::layoutChanged, this, &StatusLabel::follow);
    connect(&settings_, &SettingsStore::valueChanged, this, [this](const QString& key) {
        // This list must cover the keys statusSettings() reads: a change to one left out would
        // show only at the next reading or other followed change.
        static const QStringList followed = {
            QString::fromLatin1(SettingsKeys::menuBarSensorsGroup), QString::fromLatin1(SettingsKeys::temperatureUnit),
            QString::fromLatin1(SettingsKeys::menuBarMonochrome), QString::fromLatin1(SettingsKeys::menuBarIconOnly)};
        if (followed.contains(key)) follow();
    });
}

void StatusLabel::setShownWhen(std::function<bool()> shown) { shown_ = std::move(shown); }

void StatusLabel::follow() {
    if (shown_ && !shown_()) {
        // The reading counts as seen: its second signal asks no more.
        builtFor_ = monitor_.readingsApplied();
        // Makes the next refresh() signal even if it builds equal content.
        idle_ = true;
        return;
    }
    refresh();
}

void StatusLabel::refresh() {
    builtFor_ = monitor_.readingsApplied();
    StatusLabelContent content = statusLabelContent(configuration_.layout(), monitor_, statusSettings(settings_));
    // Cleared before the comparison, so a spell unseen forces one signal and not one at every
    // later refresh.
    const bool wasIdle = std::exchange(idle_, false);
    if (content == content_ && !wasIdle) return;
    // Stored before the signal, so a slot that calls content() gets the new one.
    content_ = std::move(content);
    emit contentChanged();
}

StatusRelays& StatusRelays::shared() {
    static StatusRelays relays;
    return relays;
}

} // namespace tavrick
