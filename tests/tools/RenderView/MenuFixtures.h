#pragma once

#include "Readings/MacFacts.h"
#include "Readings/SystemReading.h"

namespace tavrick {
class MenuBarConfiguration;
class Monitor;
class SettingsStore;
} // namespace tavrick

namespace tavrick::render {

// Fixture machines for the menu window's pictures, the same on every run.

// A busy laptop on its adapter: two CPU clusters, a GPU, memory under
// pressure, a fan, a battery charging, a startup volume with purgeable room,
// disks reading, the network busy. `step` moves the values a little, so a
// series of readings makes a history.
SystemReading menuReading(int step);
// Bad input everywhere: NaN, infinity, negative and absurd values, and a
// volume name with control and direction characters that goes on and on.
SystemReading hostileMenuReading(int step);
MacFacts menuFacts();

// A monitor holding two minutes of readings (the last one current), kept
// for the life of the program.
Monitor& menuMonitor(bool hostile);
// A monitor before its first reading.
Monitor& waitingMonitor();
// The settings the pictures read, and a configuration with every module in
// the menu (or none).
SettingsStore& menuSettings();
MenuBarConfiguration& menuConfiguration(bool noCards);

} // namespace tavrick::render
