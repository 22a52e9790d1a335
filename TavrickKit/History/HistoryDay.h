#pragma once

#include "History/Network/ConnectionFlow.h"
#include "History/HistoryEvent.h"
#include "History/HistoryHours.h"
#include "History/Metric.h"
#include "History/Culprits/MinuteCulprits.h"
#include "History/MinuteValue.h"
#include "Support/Date.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavrick {

// Events ordered by date, earliest first (a stable order, so events of one
// date keep theirs), with repeats removed: of equal events the first stays.
std::vector<HistoryEvent> sortedUniqueEvents(std::vector<HistoryEvent> events);

// One UTC day of history at minute resolution. Minute indices count from
// `start`, 0...1439; a series or minute without data has no entry.
struct HistoryDay {
    // Minutes in a day.
    static constexpr std::int64_t minutes = 1440;

    // The UTC midnight that opens the day.
    Date start;
    std::map<Metric, std::map<std::int64_t, MinuteValue>> values;
    std::map<std::int64_t, MinuteCulprits> culprits;
    // App name -> bundle path, for the apps named in `culprits`.
    std::map<std::string, std::string> paths;
    std::vector<HistoryEvent> events;
    std::map<std::int64_t, std::vector<ConnectionFlow>> connections;

    HistoryDay() = default;
    explicit HistoryDay(Date start) : start(start) {}

    // The UTC midnight at or before the date, whatever the local time zone.
    static Date startOf(Date date);
    // The minute index of a date in the day that begins at `dayStart`; not
    // clamped to the day (before it is negative, after it 1440 or more). A
    // date too far off to count in minutes gives the nearest 64-bit extreme,
    // one that is not a number the lowest.
    static std::int64_t minuteOf(Date date, Date dayStart);
    Date dateOfMinute(std::int64_t minute) const { return start.adding(static_cast<double>(minute) * 60); }

    // No values, culprits, events or connections (paths alone do not count).
    bool isEmpty() const;

    // Lays another record of the same day over this one: where both hold the
    // same minute, name or list, the other's wins whole.
    void merge(const HistoryDay& other);

    // The day rolled up into hours.
    HistoryHours hours() const;
};

} // namespace tavrick
