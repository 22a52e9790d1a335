#pragma once

#include "App/Monitor/Monitor.h"
#include "App/Settings/SettingsStore.h"
#include "App/Sleep/SleepHistory.h"
#include "Models/FanBoostModel.h"
#include "Models/HelperClient.h"
#include "Readings/SystemReading.h"

#include <QObject>

#include <memory>
#include <vector>

namespace tavrick::render {

// The machines the power, sleep, sensor and fan views are drawn for.
enum class Machine {
    // Discharging since 09:12 with a day of history and three draining apps.
    laptop,
    // On the mains: six fans, forty sensors on six chips, chip power moving.
    desktop,
    // No battery, no fans, no sensors, no chip power.
    bare,
    // NaN and infinite watts, a 250 % battery, a fan at -1 rpm, a sensor at
    // 10,000 °C, 500 accessories, names with control characters.
    hostile,
};

// The reading of a machine at `fixtureNow()`.
SystemReading machineReading(Machine machine);

// A monitor holding the machine's reading, its day of history and its apps,
// owned by `parent`.
Monitor* machineMonitor(Machine machine, QObject* parent);

// The machine's sleeps of the last two days, read once, owned by `parent`.
SleepHistory* machineSleeps(Machine machine, QObject* parent);

// A helper client that reports `state` and never connects, owned by `parent`.
HelperClient* helperInState(HelperService::State state, QObject* parent);

// A Fan Boost model over a helper that answers with two fans held (no helper
// call goes out); the settings are a file in a fresh temporary folder.
struct FanBoostFixture {
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<FanBoostHelper> helper;
    std::unique_ptr<FanBoostModel> model;
};
std::shared_ptr<FanBoostFixture> fanBoostFixture(FanBoostModel::Level level, bool fahrenheit, QObject* parent);

// A settings store in a temporary file, owned by `parent`.
SettingsStore* fixtureSettings(bool fahrenheit, QObject* parent);

} // namespace tavrick::render
