#pragma once

#include "History/Network/ConnectionFlow.h"
#include "History/Culprits/Culprit.h"
#include "History/GregorianCalendar.h"
#include "History/HistoryDay.h"
#include "History/HistoryEvent.h"
#include "History/HistoryHours.h"
#include "History/HistoryPoint.h"
#include "History/Culprits/HourCulprits.h"
#include "History/Metric.h"
#include "History/Culprits/MinuteCulprits.h"
#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// A span of time between two instants.
struct DateInterval {
    Date start;
    Date end;

    double duration() const { return end.secondsSince(start); }
    bool operator==(const DateInterval&) const = default;
};

// One bucket's culprit records joined: memory by its peak, every other kind
// summed; each list largest first and cut to `HourCulprits::kept`; the
// minutes summed; dated `date`.
HourCulprits combiningHourCulprits(const std::vector<HourCulprits>& records, Date date);

// The history read back over one span at one step: per series the bucket
// means and maxima, the busiest apps per bucket, the apps' paths, the span's
// events and its largest connections.
struct HistorySlice {
    // The steps that `stepFor` chooses from, in seconds.
    static constexpr std::array<double, 8> steps = {60, 300, 600, 1800, 3600, 10800, 21600, 86400};
    // Connections kept in a slice.
    static constexpr std::size_t connectionsKept = 500;
    // The largest step taken; a larger one (an infinite one included) is cut
    // to it. A century is far beyond any span the archive keeps.
    static constexpr double maxStep = 86400.0 * 36525;
    // Local days laid out at most when computing calendar buckets; a span
    // past that gets one last bucket for everything after it.
    static constexpr std::int64_t maxCalendarDays = 36525;

    // The `from` asked for, not moved to a bucket boundary.
    Date start;
    // The `to` asked for.
    Date end;
    // The bucket length in seconds actually used, at least 60.
    double step = 60;
    // Per bucket the mean of the stored means, dated at the bucket's start
    // plus half a step; ascending by date.
    std::map<Metric, std::vector<HistoryPoint>> values;
    // Per bucket the largest stored maximum, dated as in `values`.
    std::map<Metric, std::vector<HistoryPoint>> maxima;
    // One per bucket that had culprit records, dated at the bucket's start;
    // ascending by date.
    std::vector<HourCulprits> culprits;
    // App name -> path, the later day's winning.
    std::map<std::string, std::string> paths;
    // The span's events, ascending by date.
    std::vector<HistoryEvent> events;
    // The span's flows merged by app, address and port; largest first.
    std::vector<ConnectionFlow> connections;
    // The day starts the source lists as holding data but that gave none
    // (a damaged or foreign file), ascending.
    std::vector<Date> unreadableDays;

    HistorySlice() = default;
    HistorySlice(Date start, Date end, double step) : start(start), end(end), step(step) {}

    bool operator==(const HistorySlice&) const = default;

    // The step for a span in seconds: 60 up to 36 hours, then the first step
    // that gives at most 1100 buckets, else a day.
    static double stepFor(double span);

    // Whether a step gives local wall-clock buckets (10800 to 86400 s and
    // dividing a day exactly) rather than buckets counted from 1970 in UTC.
    static bool isCalendarStep(double step);

    // The bucket that holds a date, in the calendar's own time zone for a
    // calendar step.
    static DateInterval bucket(Date date, double step, const GregorianCalendar& calendar);

    // The busiest apps per minute of the bucket that holds the date: memory
    // as the peak, every other kind divided by the bucket's minutes. None
    // before the first bucket or a step or more after the last one.
    std::optional<MinuteCulprits> culpritsAt(Date date) const;

    struct Totals {
        // Largest first.
        std::vector<Culprit> culprits;
        // Minutes with culprit records in the window.
        std::int64_t minutes = 0;
    };
    // The busiest apps of one kind over the buckets dated in [from, to)
    // (open when absent): cpu as the average cores, memory as the peak,
    // energy in watt-hours, disk and network in bytes.
    Totals totals(CulpritKind kind, std::optional<Date> from = std::nullopt,
                  std::optional<Date> to = std::nullopt) const;

    // Where a slice reads its days from: the archive, or a test. The loaders
    // answer nothing for a day without data.
    struct Source {
        // The day starts with data from the UTC day holding the first date up
        // to the second, ascending.
        std::function<std::vector<Date>(Date from, Date to)> dayStarts;
        // The day at minute resolution (shared with the archive's cache).
        std::function<std::shared_ptr<const HistoryDay>(Date dayStart)> day;
        // The day at hour resolution. Its flows may come as `dayConnections`
        // only for a day wholly inside the span (its 24 hours from the
        // first bucket's start on and before the end): they count for no
        // other day.
        std::function<std::shared_ptr<const HistoryHours>(Date dayStart)> hours;
    };

    // Builds a slice of [from, to) at the step (raised to 60 when lower) in
    // the time zone (an IANA name). Minute data is read below an hour's
    // step, hour data from an hour on. A stop request is looked at before
    // each day; the slice then holds what was read before it. Dates that are
    // not finite give a slice without data.
    static HistorySlice make(Date from, Date to, double step, std::string_view timeZone, const Source& source,
                             std::stop_token stop = {});

    // Local bucket boundaries from the start of the local day holding `from`
    // to the first local day start at or after `to`: every day start and the
    // hours h, 2h, ... (h = the whole hours of the step) in between.
    static std::vector<Date> calendarBoundaries(Date from, Date to, const GregorianCalendar& calendar, double step,
                                                std::stop_token stop = {});
    // The start of the bucket holding the date: with no boundaries the epoch
    // bucket, else the last boundary at or before the date (the first one
    // for a date before it).
    static Date bucketStart(Date date, const std::vector<Date>& boundaries, double step);

    // {"start", "end", "step", "values", "maxima", "culprits", "paths",
    // "events", "connections"}, all required, and "unreadableDays" when
    // there are any (a peer that knows none sends none); "values" and
    // "maxima" are arrays alternating a metric and its points.
    Json toJson() const;
    static HistorySlice fromJson(const Json& json);
};

} // namespace tavrick
