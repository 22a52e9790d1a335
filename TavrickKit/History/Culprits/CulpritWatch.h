#pragma once

#include "History/Culprits/CulpritHistory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The questions the per-app alerts ask of the culprit history after each
// minute: which apps have kept the CPU busy for a long stretch, and which
// apps' memory keeps growing. Only the stored minute lists count; deciding
// whether and how often to notify is the caller's.
struct CulpritWatch {
    // An app that stayed busy up to the newest minute.
    struct Busy {
        std::string name;
        // Average cores over the minutes of the stretch that list it.
        double cores = 0;
        // From the stretch's first to its last minute, both counted.
        std::int64_t minutes = 0;

        bool operator==(const Busy&) const = default;
    };

    // An app whose memory grew over the window.
    struct Growth {
        std::string name;
        // Bytes in the window's first minute, when that minute lists the app.
        std::optional<double> from;
        // Bytes in the newest minute.
        double to = 0;
        // `to` less the baseline at the window's start.
        double grown = 0;

        bool operator==(const Growth&) const = default;
    };

    // Apps of the newest minute's CPU list at or above `cores` that stayed so
    // for at least `minutes` minutes back, through held minutes at most 120 s
    // apart; highest average first.
    static std::vector<Busy> busy(const CulpritHistory& history, double cores, std::int64_t minutes);

    // Apps of the newest minute's memory list that grew by at least `bytes`
    // since the minute `over` seconds before it, and by at least a quarter of
    // that since the minute half-way; largest growth first. Empty when either
    // of those minutes is not held.
    static std::vector<Growth> growing(const CulpritHistory& history, double bytes, double over);
};

} // namespace tavrick
