#pragma once

#include "History/Culprits/Culprit.h"
#include "History/HistoryEvent.h"
#include "History/HistorySlice.h"
#include "Support/Date.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

class HistoryArchive;

// The figures of a weekly report, condensed from a span of the archive read
// at a one-minute step.
struct WeekSummary {
    struct WakeCause {
        std::string cause;
        std::int64_t count = 0;
        bool operator==(const WakeCause&) const = default;
    };
    struct Hottest {
        double celsius = 0;
        Date date;
        bool operator==(const Hottest&) const = default;
    };
    // A value at the first and at the last point of the span.
    struct Change {
        double from = 0;
        double to = 0;
        bool operator==(const Change&) const = default;
    };
    struct AppOpened {
        std::string app;
        std::int64_t count = 0;
        bool operator==(const AppOpened&) const = default;
    };

    // Apps kept per kind.
    static constexpr std::size_t busiestKept = 5;
    // Apps kept in `appsOpened`.
    static constexpr std::size_t appsOpenedKept = 5;

    Date start;
    Date end;
    // Minutes of history covered.
    std::int64_t minutes = 0;
    // Every kind has an entry, at most five apps each.
    std::map<CulpritKind, std::vector<Culprit>> busiest;
    // The path of each app named in `busiest`, where known.
    std::map<std::string, std::string> paths;
    // Seconds asleep.
    double asleep = 0;
    std::int64_t sleeps = 0;
    // Dark-wake causes, most frequent first.
    std::vector<WakeCause> wakeCauses;
    std::optional<Hottest> hottest;
    // Seconds with the thermal level at 2 or more.
    double slowed = 0;
    // Bytes.
    double received = 0;
    double sent = 0;
    std::int64_t outages = 0;
    // Seconds without internet.
    double offline = 0;
    std::optional<Change> health;
    std::optional<Change> cycles;
    std::optional<Change> startupSpace;
    std::vector<AppOpened> appsOpened;
    std::vector<HistoryEvent> alerts;

    bool isEmpty() const { return minutes == 0; }
    bool operator==(const WeekSummary&) const = default;

    // The summary of [from, to] read from the archive at a one-minute step
    // in a time zone (an IANA name). A stopped read gives what it had read:
    // the caller that stopped it drops it.
    static WeekSummary make(HistoryArchive& archive, Date from, Date to, std::string_view timeZone,
                            std::stop_token stop = {});
    // The summary of a slice; reads nothing else.
    static WeekSummary make(const HistorySlice& slice);
};

} // namespace tavrick
