#pragma once

#include "History/Culprits/Culprit.h"
#include "History/Culprits/CulpritHistory.h"
#include "History/History.h"
#include "Readings/Power/BatteryReading.h"
#include "Support/Date.h"

#include <optional>
#include <vector>

namespace tavrick {

// The machine's latest stretch on battery, worked out from the last day of
// history: when it began and ended, the charge at both ends, the energy the
// battery gave and the apps that used the most of it. Nothing is stored.
struct BatteryStory {
    // How far back the history is looked at.
    static constexpr double window = 86400;

    // The first point after the unplug, or the oldest point looked at.
    Date start;
    // When external power came back; none while still on battery.
    std::optional<Date> end;
    bool startIsUnplug = false;
    // Fractions of the full charge.
    double chargeThen = 0;
    double chargeNow = 0;
    // Watt-hours; none without capacity or voltage, or when the charge did not fall.
    std::optional<double> energy;
    // Watt-hours per app, highest first.
    std::vector<Culprit> apps;

    // Nothing without a plugged-in series for the last day, and when the
    // machine is on external power and was plugged in at every point of it.
    static std::optional<BatteryStory> make(const History& history, const CulpritHistory& culprits,
                                            const BatteryReading& battery, Date now);

    // The energy of all `apps`.
    double appsEnergy() const;
};

} // namespace tavrick
