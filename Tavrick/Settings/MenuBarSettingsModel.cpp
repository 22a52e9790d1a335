/*
 * The logic behind the Menu Bar tab, as free functions that keep no state of their own. One group
 * turns the stored settings and the layout into symbols, picker entries, footer text and the
 * preview; the other checks a move or a drop and hands it to MenuBarConfiguration::move().
 * Destinations are gaps between rows, counted from 0 to the number of rows before the moved row is
 * taken out.
 */
#include "Settings/MenuBarSettingsModel.h"

#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "MenuBar/ProductIcon.h"
#include "MenuBar/StatusImage.h"
#include "MenuBar/StatusLabel.h"
#include "MenuBar/StatusSegment.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>

namespace tavrick::MenuBarSettingsModel {

QString moduleSymbol(Module module) {
    switch (module) {
    case Module::cpu: return QStringLiteral("cpu");
    case Module::gpu: return QStringLiteral("rectangle.3.group");
    case Module::memory: return QStringLiteral("memorychip");
    case Module::disk: return QStringLiteral("internaldrive");
    case Module::network: return QStringLiteral("network");
    case Module::sensors: return QStringLiteral("thermometer.medium");
    case Module::power: return QStringLiteral("bolt");
    }
    return {};
}

// The tab fills its picker from this list and maps the chosen index back through it, so the order
// must be the same at each call.
std::vector<SensorGroup> offeredSensorGroups() {
    std::vector<SensorGroup> groups;
    for (const SensorGroup group : allSensorGroups)
        if (group != SensorGroup::other) groups.push_back(group);
    return groups;
}

std::optional<std::size_t> sensorGroupIndex(const SettingsStore& settings) {
    const auto stored = settings.string(SettingsKeys::menuBarSensorsGroup);
    if (!stored) return std::nullopt;
    const auto groups = offeredSensorGroups();
    // A stored `other` or an unknown name matches nothing here and gives no selection, just as a
    // missing value does.
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (rawValue(groups[i]) == *stored) return i;
    return std::nullopt;
}

QString footer(bool iconOnly) {
    if (iconOnly)
        //: Under the module rows of Settings ▸ Menu Bar while the tray shows only the icon
        return QCoreApplication::translate(
            "MenuBarSettings",
            "Drag to reorder. The menu bar item shows Tavrick's icon; the menu has a card for each module on "
            "under Menu, which opens its details when the pointer rests on it.");
    //: Under the module rows of Settings ▸ Menu Bar
    return QCoreApplication::translate(
        "MenuBarSettings",
        "Drag to reorder. The menu bar item shows the modules on under Bar; the menu has a card for each on "
        "under Menu, which opens its details when the pointer rests on it.");
}

bool canMove(const MenuBarLayout& layout, Module module, int step) {
    const auto at = std::find(layout.order.begin(), layout.order.end(), module);
    if (at == layout.order.end()) return false;
    // Signed, so that a step of -1 from row 0 gives -1 and is refused; an unsigned index would
    // wrap to a huge number.
    const auto target = static_cast<long long>(at - layout.order.begin()) + step;
    return target >= 0 && target < static_cast<long long>(layout.order.size());
}

void move(MenuBarConfiguration& configuration, Module module, int step) {
    const auto& order = configuration.layout().order;
    // Past this check the module is in the order and the target is a row, so the search and the
    // casts below hold.
    if (!canMove(configuration.layout(), module, step)) return;
    const auto index = static_cast<std::size_t>(std::find(order.begin(), order.end(), module) - order.begin());
    const auto target = static_cast<std::size_t>(static_cast<long long>(index) + step);
    // Moving down needs the gap after the target row. In A, B, C, moving B down gives index 1 and
    // target 2, so 3 is passed, for A, C, B; gap 2 is B's own lower edge and would leave it in
    // place. Moving up, target 0 is already the gap before A.
    configuration.move({index}, step < 0 ? target : target + 1);
}

void drop(MenuBarConfiguration& configuration, std::size_t from, std::size_t to) {
    const auto count = configuration.layout().order.size();
    // `to` may equal the count, the gap after the last row, but `from` must be a row: with 7 rows,
    // 0 to 6 against 0 to 7.
    if (from >= count || to > count) return;
    configuration.move({from}, to);
}

QImage preview(const MenuBarLayout& layout, const Monitor& monitor, const SettingsStore& settings, bool dark,
               double devicePixelRatio) {
    const Appearance appearance = dark ? Appearance::dark : Appearance::light;
    const StatusSettings status = statusSettings(settings);
    if (settings.boolean(SettingsKeys::menuBarIconOnly, false)) {
        // The icon's template form, tinted for the window it sits in.
        QImage icon = productIcon(devicePixelRatio);
        QPainter painter(&icon);
        // The fill takes on the icon's alpha: opaque pixels get the full colour, clear ones stay
        // clear, so the shape survives.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(icon.rect(), resolve(ThemeColor{ColorName::primary}, appearance));
        return icon;
    }
    const auto modules = statusSegments(layout, monitor, status.sensorGroup, status.fahrenheit);
    // The preview draws anew each time: it has no cache of its own.
    return renderStatusImage(segmentsOf(modules), StatusImageStyle{status.monochrome, appearance}, devicePixelRatio);
}

// Needs no appearance or pixel ratio, so the tab renames the preview on layout and settings
// changes and merely redraws it when a reading arrives.
QString previewName(const MenuBarLayout& layout, const Monitor& monitor, const SettingsStore& settings) {
    return statusAccessibleLabel(statusLabelContent(layout, monitor, statusSettings(settings)));
}

} // namespace tavrick::MenuBarSettingsModel
