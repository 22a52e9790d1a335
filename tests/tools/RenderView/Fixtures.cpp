/*
 * Builds history, events, processes and an empty page widget in memory, the same on every run, for
 * the pictures to draw. The variation comes from `noise`, a hash of a seed and an index, and from
 * sine waves, so no state is kept between calls. `fixtureNow` sets the end that the series,
 * slices, culprits and events count back from. `daySlice` passes `dayOfMinutes` through `buckets`
 * for its curves and samples `minuteOf` for its culprits, while `dayOfCulprits` restores a history
 * from consecutive `minuteOf` records.
 */
#include "Fixtures.h"

#include "Style/ThemeColor.h"
#include "History/Culprits/HourCulprits.h"
#include "History/GregorianCalendar.h"
#include "History/Metric.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavrick::render {

namespace {

// A small deterministic noise source.
double noise(int seed, int index) {
    std::uint32_t x = static_cast<std::uint32_t>(seed) * 2654435761u ^ static_cast<std::uint32_t>(index) * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // The remainder keeps the result between 0 and 0.9999, never 1.
    return (x % 10000) / 10000.0;
}

// `index` drives one wave that takes about 565 minutes a turn (2 pi times 90), so Firefox's CPU
// figure swings between 0.2 and 1.8 and is 1.0 at index 0.
MinuteCulprits minuteOf(Date date, int index) {
    MinuteCulprits minute(date);
    const double wave = 0.5 + 0.5 * std::sin(index / 90.0);
    minute.cpu = {{"Firefox", 1.6 * wave + 0.2}, {"Terminal", 0.45}, {"Files", 0.2 + 0.1 * noise(3, index)}};
    minute.memory = {{"Firefox", 2.1e9}, {"Code", 1.2e9}, {"Terminal", 3.1e8}};
    minute.energy = {{"Firefox", 3.2 * wave + 0.4}, {"Code", 1.1}, {"Terminal", 0.3}};
    minute.disk = {{"Backups", 2.4e6 * wave}, {"Firefox", 4.5e5}};
    minute.network = {{"Firefox", 1.8e6 * wave + 1e4}, {"Mail", 2.5e4}};
    return minute;
}

} // namespace

Date fixtureNow() {
    // 13 Oct 2026 15:00 in the picture's zone.
    const GregorianCalendar calendar;
    // The instant is 11:00 UTC, which is still 13 October in zones from UTC-11 to UTC+12; the hour
    // is then set in the local zone.
    return calendar.date(Date::fromUnix(1791889200), 15);
}

std::vector<HistoryPoint> dayOfMinutes(int seed, double scale, double floor) {
    std::vector<HistoryPoint> points;
    const Date end = fixtureNow();
    points.reserve(1440);
    for (int i = 0; i < 1440; ++i) {
        // Quiet at night, busy through the day, with spikes.
        const double hour = i / 60.0;
        const double day = std::max(0.0, std::sin((hour - 6) / 24 * 2 * M_PI * 1.0));
        // The weights add up to 1, so a value stays between `floor` and `floor + scale`. The
        // integer division holds one noise value for seven minutes, under a finer one that changes
        // every minute.
        double value = floor + scale * (0.15 + 0.45 * day + 0.25 * noise(seed, i / 7) + 0.15 * noise(seed + 1, i));
        // `i / 20` makes a spike last a whole block of 20 minutes, at 80 to 100 percent of `scale`
        // above the floor.
        if (noise(seed + 2, i / 20) > 0.93) value = floor + scale * (0.8 + 0.2 * noise(seed, i));
        points.push_back({end.adding(-(1440 - i) * 60.0), value});
    }
    return points;
}

// Needs points in time order and a `step` above zero. Buckets are counted from the first point,
// not from the clock, and one without points gets no entry.
std::vector<HistoryPoint> buckets(const std::vector<HistoryPoint>& minutes, double step, bool peaks) {
    std::vector<HistoryPoint> result;
    if (minutes.empty()) return result;
    const Date start = minutes.front().date;
    std::size_t i = 0;
    while (i < minutes.size()) {
        const double bucket = std::floor(minutes[i].date.secondsSince(start) / step);
        double sum = 0;
        double largest = 0;
        int count = 0;
        // The first pass always matches, as it repeats the sum that gave `bucket`, so `count` is
        // at least 1 when the mean is taken.
        while (i < minutes.size() && std::floor(minutes[i].date.secondsSince(start) / step) == bucket) {
            sum += minutes[i].value;
            largest = std::max(largest, minutes[i].value);
            ++count;
            ++i;
        }
        // Dated at the middle of the bucket: with a step of 300, the minutes at 0 to 240 seconds
        // become one point at 150.
        result.push_back({start.adding(bucket * step + step / 2), peaks ? largest : sum / count});
    }
    return result;
}

std::shared_ptr<HistorySlice> daySlice(double step) {
    const Date end = fixtureNow();
    auto slice = std::make_shared<HistorySlice>(end.adding(-86400), end, step);
    slice->values[Metric::cpuUser()] = buckets(dayOfMinutes(1, 0.35), step, false);
    slice->values[Metric::cpuSystem()] = buckets(dayOfMinutes(2, 0.12), step, false);
    slice->maxima[Metric::cpuUser()] = buckets(dayOfMinutes(1, 0.35), step, true);
    // At least 1, since 0 would keep the loop below from advancing. A step of 300 gives 5, and so
    // 288 records.
    const int bucketMinutes = std::max(1, static_cast<int>(step / 60));
    for (int minute = 0; minute < 1440; minute += bucketMinutes) {
        const Date date = end.adding(-86400 + minute * 60.0);
        // Only the first minute of each bucket is sampled, not the sum over it, hence the count of
        // 1.
        HourCulprits record = HourCulprits::rollUp({minuteOf(date, minute)}, date);
        record.minutes = 1;
        slice->culprits.push_back(record);
    }
    slice->paths = {{"Firefox", "/usr/lib/firefox/firefox"}, {"Terminal", "/usr/bin/gnome-terminal"},
                    {"Code", "/usr/share/code/code"}};
    return slice;
}

std::shared_ptr<CulpritHistory> dayOfCulprits() {
    auto history = std::make_shared<CulpritHistory>();
    const Date end = fixtureNow();
    std::vector<MinuteCulprits> minutes;
    // The last 150 minutes, oldest first, ending one minute before `end`.
    for (int i = 0; i < 150; ++i) minutes.push_back(minuteOf(end.adding(-(150 - i) * 60.0), i));
    history->restore(minutes,
                     {{"Firefox", "/usr/lib/firefox/firefox"},
                      {"Terminal", "/usr/bin/gnome-terminal"},
                      {"Code", "/usr/share/code/code"}},
                     end);
    return history;
}

std::vector<HistoryEvent> dayOfEvents() {
    using Kind = HistoryEvent::Kind;
    const Date end = fixtureNow();
    // Larger numbers lie further back, so the list runs oldest first. 11.0, 10.99 and 10.97 put
    // three events within 108 seconds, and the 720.0 on `internetBack` is the 0.2 hours since
    // `internetLost`.
    const auto at = [end](double hoursBack) { return end.adding(-hoursBack * 3600); };
    return {
        {at(23.5), Kind::tavrickStarted, std::nullopt, std::string("0.1.0")},
        {at(22.0), Kind::slept, std::string("Idle Sleep"), std::string("person"), 7500.0},
        {at(14.2), Kind::adapterDisconnected},
        {at(11.0), Kind::appLaunched, std::string("Firefox")},
        {at(10.99), Kind::processStarted, std::string("tracker-miner"), std::nullopt, std::nullopt, std::nullopt, 25},
        {at(10.97), Kind::networkChanged, std::string("wlan0"), std::string("192.168.1.20")},
        {at(8.5), Kind::thermal, std::nullopt, std::nullopt, 2.0},
        {at(8.0), Kind::thermal, std::nullopt, std::nullopt, 1.0},
        {at(6.2), Kind::internetLost, std::string("router")},
        {at(6.0), Kind::internetBack, std::nullopt, std::nullopt, 720.0},
        {at(4.0), Kind::speedTest, std::nullopt, std::nullopt, 4.8e8, 4.2e7},
        {at(2.5), Kind::alert, std::nullopt, std::string("Memory is running short")},
        {at(1.0), Kind::adapterConnected},
        {at(0.4), Kind::appQuit, std::string("Files")},
    };
}

ProcessesReading processes() {
    ProcessesReading reading;
    reading.count = 412;
    const auto add = [&reading](std::int32_t pid, const char* name, const char* path, double cpu, std::uint64_t memory,
                                std::optional<double> watts, std::optional<double> read, std::optional<double> write,
                                std::optional<double> gpu, bool exact = true) {
        ProcessUsage process;
        process.pid = pid;
        process.name = name;
        // A null `path` leaves the field unset; making a string from a null pointer would be
        // undefined.
        if (path) process.path = std::string(path);
        process.cpu = cpu;
        process.memory = memory;
        process.watts = watts;
        process.diskReadPerSecond = read;
        process.diskWritePerSecond = write;
        process.gpu = gpu;
        process.isExact = exact;
        reading.processes.push_back(process);
    };
    add(1201, "firefox", "/usr/lib/firefox/firefox", 0.734, 2'100'000'000, 3.42, 12000.0, 350000.0, 0.12);
    add(1388, "Isolated Web Content", "/usr/lib/firefox/firefox", 0.412, 640'000'000, 1.2, std::nullopt, 2000.0, 0.04);
    add(2210, "gnome-shell", "/usr/bin/gnome-shell", 0.186, 420'000'000, 0.9, std::nullopt, std::nullopt, 0.21);
    add(3012, "code", "/usr/share/code/code", 0.095, 1'200'000'000, 0.4, 2.5e6, 1.2e6, std::nullopt);
    add(455, "systemd-journald", "/usr/lib/systemd/systemd-journald", 0.012, 48'000'000, std::nullopt, std::nullopt,
        48000.0, std::nullopt);
    add(3301, "a-very-long-process-name-that-will-not-fit-in-its-row", nullptr, 0.008, 12'000'000, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, false);
    add(1, "systemd", "/usr/lib/systemd/systemd", 0.001, 14'000'000, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt);
    return reading;
}

// `owner` takes the new widget and destroys the one it held. The returned pointer owns nothing and
// is good only while `owner` keeps the widget, which in turn owns the layout.
QWidget* page(std::unique_ptr<QWidget>& owner, int width, int spacing) {
    owner = std::make_unique<QWidget>();
    owner->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(owner.get());
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(spacing);
    owner->setFixedWidth(width);
    return owner.get();
}

} // namespace tavrick::render
