#pragma once

#include "History/HistoryPoint.h"
#include "History/Metric.h"
#include "History/MinuteValue.h"
#include "Support/Date.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tavrick {

struct SystemReading;

// One finished minute of one series, handed on to the archive.
struct ClosedMinute {
    Metric metric;
    // Start of the minute: a whole multiple of 60 s since 2001.
    Date minute;
    MinuteValue value;

    bool operator==(const ClosedMinute&) const = default;
};

// What the views need of the recent past, kept in memory: per series the last
// raw samples as they were taken, and the last day of per-minute means. A
// plain value: no clock of its own, no threads, no files.
class History {
public:
    // Raw points kept per series.
    static constexpr std::size_t capacity = 600;
    // Per-minute points kept per series (one day).
    static constexpr std::size_t minutesKept = 1440;
    // How far back `restore` accepts points.
    static constexpr double restoreSpan = 86400;
    // Series held at most; values and minutes of a series beyond them are
    // dropped. Well above what the largest machine names (a few hundred
    // cores with two series each), so a watched machine that names new
    // series at every reading or day cannot grow the history without end.
    static constexpr std::size_t maxSeries = 2048;

    // The open minute of one series.
    struct Bucket {
        Date minute;
        double sum = 0;
        std::int64_t count = 0;
        double max = 0;
        bool operator==(const Bucket&) const = default;
    };

    History() = default;

    // When set, every minute that closes is also kept for `takeClosed`.
    bool keepsClosed() const { return keepsClosed_; }
    void setKeepsClosed(bool keeps) { keepsClosed_ = keeps; }

    // The raw points of a series, oldest first; empty when there are none.
    std::vector<HistoryPoint> operator[](const Metric& metric) const;
    // The newest `count` raw points of a series, oldest first, copied
    // without the rest of the series.
    std::vector<HistoryPoint> lastPoints(const Metric& metric, std::size_t count) const;
    // The per-minute points of a series (dated mid-minute, valued with the
    // minute's mean), in the order they were added.
    std::vector<HistoryPoint> minuteSeries(const Metric& metric) const;
    // Every series with raw points, and every series with a per-minute entry.
    std::map<Metric, std::vector<HistoryPoint>> series() const;
    std::map<Metric, std::vector<HistoryPoint>> minutes() const;
    // The open minute of a series, if any.
    std::optional<Bucket> bucket(const Metric& metric) const;
    // A history of only the newest `count` raw points of each series: no
    // per-minute means, no open minutes.
    History newest(std::size_t count) const;

    // The points of the last `window` seconds before `now`: the per-minute
    // means from the window's start up to the first raw point, then the raw
    // points from the window's start on (with no upper bound at `now`).
    std::vector<HistoryPoint> recent(const Metric& metric, double window, Date now) const;

    // Appends one value. Absent values, and values outside the range of the
    // series' quantity (non-finite ones among them), are dropped. With
    // `minutes` the value also counts towards the series' open minute, and a
    // value of another minute closes it.
    void append(const Metric& metric, std::optional<double> value, Date at, bool minutes);

    // The minutes closed since the last call, in the order they closed.
    std::vector<ClosedMinute> takeClosed();

    // Replaces the per-minute series of every metric given with its points
    // of the last day before `now` (at most `minutesKept`, the newest).
    void restore(const std::map<Metric, std::vector<HistoryPoint>>& given, Date now);

    // Appends every value a reading yields.
    void record(const SystemReading& reading);

private:
    // A series of at most Capacity points kept in a ring, oldest first.
    template <std::size_t Capacity>
    class Ring {
    public:
        std::size_t size() const { return items_.size(); }
        bool empty() const { return items_.empty(); }
        const HistoryPoint& operator[](std::size_t i) const {
            return items_[items_.size() < Capacity ? i : (head_ + i) % Capacity];
        }
        void push(const HistoryPoint& point);
        // Replaces the content with the last Capacity points given.
        void assign(const std::vector<HistoryPoint>& points);
        std::vector<HistoryPoint> toVector() const;
        std::size_t bytes() const { return items_.capacity() * sizeof(HistoryPoint); }

    private:
        std::vector<HistoryPoint> items_;
        // Position of the oldest point once the ring is full.
        std::size_t head_ = 0;
    };

    struct Entry {
        Ring<capacity> raw;
        Ring<minutesKept> minutes;
        std::optional<Bucket> bucket;
        bool hasMinutes = false;
    };

    void close(const Metric& metric, Entry& entry);
    // The series' entry, made if there is room for another; none otherwise.
    Entry* entry(const Metric& metric);

    std::unordered_map<Metric, Entry> entries_;
    bool keepsClosed_ = false;
    std::vector<ClosedMinute> closed_;
};

} // namespace tavrick
