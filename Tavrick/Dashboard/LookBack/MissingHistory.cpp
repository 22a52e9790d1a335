#include "Dashboard/LookBack/MissingHistory.h"

#include "Components/Formatting/DateText.h"
#include "Components/Formatting/DurationFormat.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tavrick {
namespace {

// A date of a gap, as precise as the slice's buckets: the day alone at a
// day's step, the time alone within a day and a half, else both.
QString edgeText(Date date, const HistorySlice& slice) {
    if (slice.step >= 86400) return formatDate(date, "MMMd");
    if (slice.end.secondsSince(slice.start) <= 129600) return formatDate(date, "jmm");
    return formatDate(date, "MMMdjmm");
}

QString lengthText(double seconds) {
    if (seconds >= 86400) {
        const int days = static_cast<int>(std::min(std::round(seconds / 86400), 1e6));
        //: How much of a looked-back span has no history, in days
        return QCoreApplication::translate("LookBack", "%n days", nullptr, days);
    }
    return formatDuration(seconds);
}

} // namespace

double MissingHistory::shortest(double step) { return std::max(step, 600.0); }

double MissingHistory::total() const {
    double sum = 0;
    for (const auto& gap : gaps) sum += gap.duration();
    return sum;
}

MissingHistory missingHistory(const HistorySlice& slice, Date now) {
    MissingHistory missing;
    missing.unreadableDays = slice.unreadableDays.size();
    const double step = std::isfinite(slice.step) && slice.step >= 60 ? slice.step : 60;
    const Date limit = std::isfinite(now.sinceReferenceDate) ? std::min(slice.end, now) : slice.end;
    if (!std::isfinite(slice.start.sinceReferenceDate) || !std::isfinite(limit.sinceReferenceDate)) return missing;

    // Every bucket that holds a point of any series, by its middle. The
    // series mostly share their buckets: each is merged in only where it
    // differs, in one pass, rather than all of them sorted together.
    std::vector<double> middles;
    std::vector<double> one;
    std::vector<double> merged;
    for (const auto& [metric, points] : slice.values) {
        one.clear();
        for (const auto& point : points)
            if (std::isfinite(point.date.sinceReferenceDate)) one.push_back(point.date.sinceReferenceDate);
        if (!std::is_sorted(one.begin(), one.end())) std::sort(one.begin(), one.end());
        one.erase(std::unique(one.begin(), one.end()), one.end());
        if (one == middles) continue;
        merged.clear();
        std::set_union(middles.begin(), middles.end(), one.begin(), one.end(), std::back_inserter(merged));
        middles.swap(merged);
    }
    if (middles.empty()) return missing;

    // Local buckets of a calendar step run an hour short or long across a
    // change of the clocks: half a step more between neighbours is no hole.
    const double shortest = MissingHistory::shortest(step);
    auto add = [&](double from, double to) {
        from = std::max(from, slice.start.sinceReferenceDate);
        to = std::min(to, limit.sinceReferenceDate);
        if (to - from >= shortest) missing.gaps.push_back({Date{from}, Date{to}});
    };
    for (std::size_t i = 1; i < middles.size(); ++i)
        if (middles[i] - middles[i - 1] > step * 1.5) add(middles[i - 1] + step / 2, middles[i] - step / 2);
    // The bucket in progress at the present has no point yet.
    const double after = middles.back() + step / 2;
    if (limit.sinceReferenceDate - after >= std::max(shortest, step * 2))
        add(after, limit.sinceReferenceDate);
    return missing;
}

QString missingHistoryText(const MissingHistory& missing, const HistorySlice& slice) {
    QStringList parts;
    if (missing.gaps.size() == 1) {
        const auto& gap = missing.gaps.front();
        //: Under a look-back page's title: %1 and %2 the ends of the stretch without history
        parts << QCoreApplication::translate("LookBack", "No history from %1 to %2.")
                     .arg(edgeText(gap.start, slice), edgeText(gap.end, slice));
    } else if (missing.gaps.size() > 1) {
        const auto longest = std::max_element(missing.gaps.begin(), missing.gaps.end(),
                                              [](const auto& a, const auto& b) { return a.duration() < b.duration(); });
        //: Under a look-back page's title: %1 how long in all, such as "95 days"; %2 and %3 the ends of the longest stretch
        parts << QCoreApplication::translate("LookBack",
                                             "No history for %1 of this span, the longest stretch from %2 to %3.")
                     .arg(lengthText(missing.total()), edgeText(longest->start, slice), edgeText(longest->end, slice));
    }
    if (missing.unreadableDays > 0) {
        const int days = static_cast<int>(std::min<std::size_t>(missing.unreadableDays, 1000000));
        //: Under a look-back page's title: days of the archive whose files are damaged
        parts << QCoreApplication::translate("LookBack", "%n days of history could not be read.", nullptr, days);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace tavrick
