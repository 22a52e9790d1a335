/*
 * Keeps a bounded, date-ordered run of minute lists and answers lookups and totals from it. New
 * minutes enter at the back and push out the oldest, while a restore filters, sorts and trims a
 * whole set first. The lookup is a binary search and so depends on that order; totals scan every
 * held minute and work out each kind's unit only at the end.
 */
#include "History/Culprits/CulpritHistory.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "History/TextOrder.h"

namespace tavrick {

namespace {

// Highest value first; names of equal value in text order so the result
// does not depend on the order of a hash table. A value that is not a number
// sorts last.
bool higherFirst(const Culprit& a, const Culprit& b) {
    const bool aNaN = std::isnan(a.value);
    const bool bNaN = std::isnan(b.value);
    // Exactly one is not a number, and the other goes first. Comparing them with > would break the
    // strict ordering std::sort requires.
    if (aNaN != bNaN) return bNaN;
    if (!aNaN && a.value != b.value) return a.value > b.value;
    return compareText(a.name, b.name) < 0;
}

} // namespace

void CulpritHistory::append(MinuteCulprits minute, const std::map<std::string, std::string>& paths) {
    const std::size_t held = minutes_.size();
    minutes_.push_back(std::move(minute));
    // The count was taken before the push: with 1440 held, 1440 - 1439 = 1 minute goes and 1440
    // remain.
    if (held >= minutesKept)
        minutes_.erase(minutes_.begin(), minutes_.begin() + static_cast<std::ptrdiff_t>(held - (minutesKept - 1)));
    for (const auto& [name, path] : paths) paths_[name] = path;
    // Runs after the trim, so names listed only in dropped minutes lose their paths. The table may
    // stay above the limit if enough names are still listed.
    if (paths_.size() > pathsKept) {
        std::set<std::string> listed;
        for (const auto& stored : minutes_)
            for (CulpritKind kind : allCulpritKinds)
                for (const auto& culprit : stored[kind]) listed.insert(culprit.name);
        std::erase_if(paths_, [&](const auto& entry) { return !listed.contains(entry.first); });
    }
}

void CulpritHistory::restore(std::vector<MinuteCulprits> minutes, std::map<std::string, std::string> paths, Date now) {
    const double from = now.sinceReferenceDate - 86400;
    const double to = now.sinceReferenceDate;
    std::erase_if(minutes, [&](const MinuteCulprits& minute) {
        const double d = minute.date.sinceReferenceDate;
        // The negated form also drops a date that is not a number, which would upset the sort
        // below.
        return !(from <= d && d <= to);
    });
    std::stable_sort(minutes.begin(), minutes.end(), [](const MinuteCulprits& a, const MinuteCulprits& b) {
        return a.date.sinceReferenceDate < b.date.sinceReferenceDate;
    });
    if (minutes.size() > minutesKept)
        minutes.erase(minutes.begin(), minutes.begin() + static_cast<std::ptrdiff_t>(minutes.size() - minutesKept));
    minutes_ = std::move(minutes);
    // No pruning here: a table above the limit is discarded whole, and later appends fill it
    // again.
    if (paths.size() <= pathsKept) paths_ = std::move(paths);
    else paths_.clear();
}

std::optional<MinuteCulprits> CulpritHistory::minute(Date at) const {
    // Rounds down to the minute, so 125 looks for 120. The match below is exact: a stored minute
    // is found only if its date is a multiple of 60.
    const double t = std::floor(at.sinceReferenceDate / 60) * 60;
    auto it = std::lower_bound(minutes_.begin(), minutes_.end(), t, [](const MinuteCulprits& minute, double value) {
        return minute.date.sinceReferenceDate < value;
    });
    if (it != minutes_.end() && it->date.sinceReferenceDate == t) return *it;
    return std::nullopt;
}

CulpritHistory::Totals CulpritHistory::totals(CulpritKind kind, Date since, std::optional<Date> until) const {
    std::unordered_map<std::string, double> accumulated;
    std::int64_t selected = 0;
    for (const auto& minute : minutes_) {
        const double d = minute.date.sinceReferenceDate;
        if (!(d >= since.sinceReferenceDate)) continue;
        if (until && !(d < until->sinceReferenceDate)) continue;
        // Counts the minute even when its list for this kind is empty, which the cpu average
        // relies on.
        ++selected;
        for (const auto& culprit : minute[kind]) {
            auto [it, added] = accumulated.try_emplace(culprit.name, culprit.value);
            if (added) continue;
            if (kind == CulpritKind::memory) it->second = std::max(it->second, culprit.value);
            else it->second += culprit.value;
        }
    }
    Totals totals;
    totals.minutes = selected;
    for (auto& [name, value] : accumulated) {
        double total = value;
        switch (kind) {
        // Divides by all minutes in the window, not just those listing the app: 2 cores in one
        // minute of four gives 0.5. An app counts as zero where it is unlisted.
        case CulpritKind::cpu: total = value / static_cast<double>(selected > 1 ? selected : 1); break;
        case CulpritKind::memory: break;
        // Each value stands for 60 seconds of watts: 30 W over two minutes sums to 60, and 60 * 60
        // / 3600 = 1 Wh.
        case CulpritKind::energy: total = value * 60 / 3600; break;
        case CulpritKind::disk:
        // A per-second rate held for a minute: 1000 bytes per second becomes 60000 bytes.
        case CulpritKind::network: total = value * 60; break;
        }
        totals.culprits.push_back(Culprit{name, total});
    }
    std::sort(totals.culprits.begin(), totals.culprits.end(), higherFirst);
    return totals;
}

} // namespace tavrick
