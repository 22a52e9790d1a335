#pragma once

#include "MenuBar/MenuBarLayout.h"
#include "Readings/Sensors/SensorsReading.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace tavrick {

class MenuBarConfiguration;
class Monitor;
class SettingsStore;

// What the Menu Bar tab shows and the edits it makes on the shared layout.
namespace MenuBarSettingsModel {

// The system symbol of a module's row.
QString moduleSymbol(Module module);
// The groups the temperature picker offers: every one but `other`.
std::vector<SensorGroup> offeredSensorGroups();
// The offered group the stored value names, or none (no selection shown).
std::optional<std::size_t> sensorGroupIndex(const SettingsStore& settings);
QString footer(bool iconOnly);

// Move Up (-1) and Move Down (+1) from the row's menu or the keyboard.
bool canMove(const MenuBarLayout& layout, Module module, int step);
void move(MenuBarConfiguration& configuration, Module module, int step);
// A drag of the row at `from` dropped before the row now at `to` (0...count).
void drop(MenuBarConfiguration& configuration, std::size_t from, std::size_t to);

// The preview: the product icon alone, or the bar's segments drawn as the
// status image draws them, in colour or monochrome.
QImage preview(const MenuBarLayout& layout, const Monitor& monitor, const SettingsStore& settings, bool dark,
               double devicePixelRatio);
// What a screen reader reads of the preview: what it reads of the status
// items themselves ("CPU, Memory, Network"; "Tavrick" with the icon alone).
QString previewName(const MenuBarLayout& layout, const Monitor& monitor, const SettingsStore& settings);

} // namespace MenuBarSettingsModel

} // namespace tavrick
