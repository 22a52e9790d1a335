/*
 * Finds the latest stretch on battery by walking backwards through the plugged-in points of the
 * last day, then fills in charge, energy and apps for that stretch. The order matters: start and
 * end are settled first, because the charge lookups and the app totals are both taken at those
 * dates.
 */
#include "App/BatteryStory.h"

#include <cmath>

namespace tavrick {

namespace {

bool pluggedIn(const HistoryPoint& point) { return point.value >= 0.5; }

// The value of the point nearest in time; of two as near, the older.
std::optional<double> nearest(const std::vector<HistoryPoint>& points, Date date) {
    std::optional<double> value;
    double best = 0;
    for (const HistoryPoint& point : points) {
        const double distance = std::fabs(point.date.secondsSince(date));
        if (!value || distance < best) {
            value = point.value;
            best = distance;
        }
    }
    return value;
}

} // namespace

std::optional<BatteryStory> BatteryStory::make(const History& history, const CulpritHistory& culprits,
                                               const BatteryReading& battery, Date now) {
    const std::vector<HistoryPoint> plugged = history.recent(Metric::batteryPlugged(), window, now);
    const std::vector<HistoryPoint> charge = history.recent(Metric::batteryCharge(), window, now);
    if (plugged.empty()) return std::nullopt;

    BatteryStory story;
    story.start = plugged.front().date;
    // Signed, so that the backward search can count down past 0 and answer -1.
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(plugged.size());
    // The date of the point after `index`, or now after the newest.
    const auto after = [&](std::ptrdiff_t index) { return index + 1 < count ? plugged[index + 1].date : now; };
    // The newest point before `below` that is (or is not) plugged in; -1 when none.
    const auto newest = [&](bool wantPlugged, std::ptrdiff_t below) {
        for (std::ptrdiff_t i = below - 1; i >= 0; --i)
            if (pluggedIn(plugged[i]) == wantPlugged) return i;
        return std::ptrdiff_t{-1};
    };

    // On external power the stretch is already over. With points 10:00 plugged, 10:01 and 10:02 on
    // battery, 10:03 plugged, the last on battery is 10:02, so the end is 10:03; the newest
    // plugged point before it is 10:00, so the start is 10:01.
    if (battery.externalPower) {
        const std::ptrdiff_t lastOnBattery = newest(false, count);
        if (lastOnBattery < 0) return std::nullopt;
        story.end = after(lastOnBattery);
        if (const std::ptrdiff_t unplug = newest(true, lastOnBattery); unplug >= 0) {
            story.start = after(unplug);
            story.startIsUnplug = true;
        }
    } else if (const std::ptrdiff_t unplug = newest(true, count); unplug >= 0) {
        story.start = after(unplug);
        story.startIsUnplug = true;
    }

    // Without charge history both ends fall back to the present charge, so no fall is seen and the
    // energy stays absent.
    story.chargeThen = nearest(charge, story.start).value_or(battery.charge);
    story.chargeNow = story.end ? nearest(charge, *story.end).value_or(battery.charge) : battery.charge;
    // The product is in thousandths of a watt-hour: a fall from 0.9 to 0.5 with capacity 5000 and
    // voltage 11.4 gives 0.4 * 5000 * 11.4 / 1000 = 22.8.
    if (battery.maxCapacity && battery.voltage && story.chargeNow < story.chargeThen) {
        const double energy = (story.chargeThen - story.chargeNow) * static_cast<double>(*battery.maxCapacity) *
                              *battery.voltage / 1000;
        if (std::isfinite(energy)) story.energy = energy;
    }
    story.apps = culprits.totals(CulpritKind::energy, story.start, story.end).culprits;
    return story;
}

double BatteryStory::appsEnergy() const {
    double total = 0;
    for (const Culprit& app : apps) total += app.value;
    return total;
}

} // namespace tavrick
