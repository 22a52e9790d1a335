#pragma once

#include "History/HistorySlice.h"
#include "Support/Date.h"

#include <QString>

#include <vector>

namespace tavrick {

// What a looked-back slice lacks: the stretches inside the span, after its
// recording began and before now, where no series has a point, and the days
// whose files are there but could not be read.
struct MissingHistory {
    // Each from the end of the bucket before it to the start of the bucket
    // after it, ascending; only stretches of at least `shortest` seconds.
    std::vector<DateInterval> gaps;
    std::size_t unreadableDays = 0;

    // Shorter holes are a sample or two lost, not history missing.
    static double shortest(double step);
    double total() const;
    bool isEmpty() const { return gaps.empty() && unreadableDays == 0; }
};
MissingHistory missingHistory(const HistorySlice& slice, Date now);

// The line a look-back page shows under its title about what is missing:
// empty when nothing is.
QString missingHistoryText(const MissingHistory& missing, const HistorySlice& slice);

} // namespace tavrick
