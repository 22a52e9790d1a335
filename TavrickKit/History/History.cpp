/*
 * Keeps the recent past of each series in two fixed-size rings, one of raw samples and one of
 * minute means, and answers queries with copies. A reading enters through record, which maps its
 * figures to series and passes them to append. There a value joins the raw ring and, if asked, the
 * series' open minute. That minute closes only when a value of another minute arrives; its mean
 * then enters the minute ring and, if closed minutes are kept, the list that takeClosed empties.
 * Restored points go straight into the minute ring, past the open minute.
 */
#include "History/History.h"

#include "Readings/SystemReading.h"
#include "Support/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrick {

namespace {

// A name that becomes part of an archive key must read back as the same
// series: valid UTF-8 always.
std::string keyName(std::string_view text) { return utf8Repaired(text); }

// An accessory name is cut from its part at a TAB in the archive key, so a
// TAB inside the name would make the key name another series.
std::string accessoryName(std::string_view text) {
    std::string name = utf8Repaired(text);
    // A TAB byte never occurs inside a multi-byte UTF-8 character, so replacing byte by byte keeps
    // the text valid.
    std::replace(name.begin(), name.end(), '\t', ' ');
    return name;
}

// Gives -1 for a character that is no hex digit, which volumePath uses to leave a malformed escape
// as it stands.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path text of a volume's location: a file URL is taken apart
// (percent escapes decoded), a plain path is used as it stands; the trailing
// slash of a directory is dropped, except for the root itself.
std::string volumePath(std::string_view location) {
    std::string path;
    constexpr std::string_view scheme = "file://";
    if (location.substr(0, scheme.size()) == scheme) {
        std::string_view rest = location.substr(scheme.size());
        auto slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
        for (std::size_t i = 0; i < rest.size(); ++i) {
            // Both digits must lie within the text, so a cut-off "%2" at the end is copied
            // literally. "%20" becomes 2 * 16 + 0 = 32, a space.
            if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
                path += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
                i += 2;
            } else {
                path += rest[i];
            }
        }
    } else {
        path = std::string(location);
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Repaired only after decoding, because an escape such as %FF can produce bytes that are not
    // valid UTF-8.
    return keyName(path);
}

} // namespace

// ---- ring ------------------------------------------------------------------

template <std::size_t Capacity>
void History::Ring<Capacity>::push(const HistoryPoint& point) {
    // While the ring fills, points lie in order from index 0 and head_ stays 0. From empty, the
    // room for 600 points grows 8, 16, 32 and so on to 512, then 600.
    if (items_.size() < Capacity) {
        // Grow in steps that end exactly at the capacity, so a full ring
        // holds no spare room.
        if (items_.size() == items_.capacity())
            items_.reserve(std::min(Capacity, std::max<std::size_t>(8, items_.capacity() * 2)));
        items_.push_back(point);
        return;
    }
    // The full ring overwrites its oldest point; the one after it then becomes the oldest,
    // wrapping to index 0 at the end.
    items_[head_] = point;
    head_ = (head_ + 1) % Capacity;
}

template <std::size_t Capacity>
void History::Ring<Capacity>::assign(const std::vector<HistoryPoint>& points) {
    // Points must come oldest first, since the last ones are kept unsorted: of 1500 points for a
    // ring of 1440, the first 60 are skipped.
    std::size_t from = points.size() > Capacity ? points.size() - Capacity : 0;
    items_.assign(points.begin() + static_cast<std::ptrdiff_t>(from), points.end());
    items_.shrink_to_fit();
    // The oldest point now lies at index 0. A head_ left from before would misplace the order once
    // the ring is full.
    head_ = 0;
}

template <std::size_t Capacity>
std::vector<HistoryPoint> History::Ring<Capacity>::toVector() const {
    std::vector<HistoryPoint> out;
    out.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) out.push_back((*this)[i]);
    return out;
}

// ---- reading ---------------------------------------------------------------

std::vector<HistoryPoint> History::operator[](const Metric& metric) const {
    auto it = entries_.find(metric);
    return it == entries_.end() ? std::vector<HistoryPoint>() : it->second.raw.toVector();
}

std::vector<HistoryPoint> History::lastPoints(const Metric& metric, std::size_t count) const {
    std::vector<HistoryPoint> out;
    auto it = entries_.find(metric);
    if (it == entries_.end()) return out;
    const auto& ring = it->second.raw;
    // A count above what is held gives the whole series, and the start index below cannot drop
    // under zero.
    const std::size_t n = std::min(count, ring.size());
    out.reserve(n);
    for (std::size_t i = ring.size() - n; i < ring.size(); ++i) out.push_back(ring[i]);
    return out;
}

History History::newest(std::size_t count) const {
    History kept;
    // Series with minute means but no raw points are left out. The keepsClosed_ setting and closed
    // minutes not yet taken are not carried over either.
    for (const auto& [metric, entry] : entries_)
        if (!entry.raw.empty()) kept.entries_[metric].raw.assign(lastPoints(metric, count));
    return kept;
}

std::vector<HistoryPoint> History::minuteSeries(const Metric& metric) const {
    auto it = entries_.find(metric);
    return it == entries_.end() ? std::vector<HistoryPoint>() : it->second.minutes.toVector();
}

std::map<Metric, std::vector<HistoryPoint>> History::series() const {
    std::map<Metric, std::vector<HistoryPoint>> out;
    for (const auto& [metric, entry] : entries_)
        if (!entry.raw.empty()) out.emplace(metric, entry.raw.toVector());
    return out;
}

std::map<Metric, std::vector<HistoryPoint>> History::minutes() const {
    std::map<Metric, std::vector<HistoryPoint>> out;
    // Tests the flag and not the ring's size: a series restored with no acceptable points is still
    // listed, with an empty vector.
    for (const auto& [metric, entry] : entries_)
        if (entry.hasMinutes) out.emplace(metric, entry.minutes.toVector());
    return out;
}

std::optional<History::Bucket> History::bucket(const Metric& metric) const {
    auto it = entries_.find(metric);
    return it == entries_.end() ? std::nullopt : it->second.bucket;
}

std::vector<HistoryPoint> History::recent(const Metric& metric, double window, Date now) const {
    std::vector<HistoryPoint> out;
    auto it = entries_.find(metric);
    if (it == entries_.end()) return out;
    const Entry& entry = it->second;
    const double start = now.sinceReferenceDate - window;
    // Minute means end where raw points begin, so no stretch is given twice. With now at 1000, a
    // window of 600 and the first raw point at 700, means dated from 400 up to but not including
    // 700 come first. Without raw points the means run up to now.
    const double rawStart = entry.raw.empty() ? now.sinceReferenceDate : entry.raw[0].date.sinceReferenceDate;
    for (std::size_t i = 0; i < entry.minutes.size(); ++i) {
        const HistoryPoint& point = entry.minutes[i];
        if (start <= point.date.sinceReferenceDate && point.date.sinceReferenceDate < rawStart) out.push_back(point);
    }
    std::size_t first = 0;
    while (first < entry.raw.size() && !(entry.raw[first].date.sinceReferenceDate >= start)) ++first;
    // Only leading points are skipped. After the first one inside the window everything is copied,
    // even a point dated earlier because the clock was set back.
    for (std::size_t i = first; i < entry.raw.size(); ++i) out.push_back(entry.raw[i]);
    return out;
}

// ---- changing --------------------------------------------------------------

void History::append(const Metric& metric, std::optional<double> value, Date at, bool minutes) {
    // A figure no machine measures (a wrapped counter, a broken sensor) is
    // kept out: it would scale every chart of the series to itself.
    if (!value || !isSensible(metric.quantity(), *value)) return;
    // A point without a finite date could be neither placed in a minute nor
    // written to any record.
    if (!std::isfinite(at.sinceReferenceDate)) return;
    // Looked up only after the checks above, so a rejected value never uses up one of the
    // maxSeries places.
    Entry* held = entry(metric);
    if (!held) return;
    Entry& entry = *held;
    entry.raw.push(HistoryPoint{at, *value});
    if (!minutes) return;

    // Rounds down to a whole minute, also before 2001: 125 gives 120, and -10 gives -60 where
    // truncation would give 0.
    const Date minute{std::floor(at.sinceReferenceDate / 60) * 60};
    // An earlier minute closes the open one just as a later one does, so after the clock is set
    // back the same minute can close more than once.
    if (entry.bucket && entry.bucket->minute != minute) {
        close(metric, entry);
        entry.bucket.reset();
    }
    // Starting from minus infinity lets the first value set the maximum even when it is negative.
    if (!entry.bucket) entry.bucket = Bucket{minute, 0, 0, -std::numeric_limits<double>::infinity()};
    Bucket& bucket = *entry.bucket;
    bucket.sum += *value;
    bucket.count += 1;
    if (bucket.max <= *value) bucket.max = *value;
}

// Needs an open bucket and leaves it in place; append resets it afterwards. Values 10, 20 and 60
// give a mean of 30 and a maximum of 60.
void History::close(const Metric& metric, Entry& entry) {
    const Bucket& bucket = *entry.bucket;
    if (bucket.count < 1) return;
    const double mean = bucket.sum / static_cast<double>(bucket.count);
    // The list grows until takeClosed is called, so whoever turns keepsClosed_ on must keep
    // collecting.
    if (keepsClosed_) closed_.push_back(ClosedMinute{metric, bucket.minute, MinuteValue{mean, bucket.max}});
    // The ring gets the mean alone, dated at the middle: the minute starting at 120 gives a point
    // at 150.
    entry.minutes.push(HistoryPoint{bucket.minute.adding(30), mean});
    entry.hasMinutes = true;
}

// Hands over the list and leaves an empty one. A minute still open is not in it, however long ago
// its last value came.
std::vector<ClosedMinute> History::takeClosed() {
    std::vector<ClosedMinute> out;
    out.swap(closed_);
    return out;
}

void History::restore(const std::map<Metric, std::vector<HistoryPoint>>& given, Date now) {
    const double from = now.sinceReferenceDate - restoreSpan;
    const double to = now.sinceReferenceDate;
    for (const auto& [metric, points] : given) {
        std::vector<HistoryPoint> kept;
        for (const HistoryPoint& point : points) {
            const double d = point.date.sinceReferenceDate;
            // Both ends count as inside. Written as a negation so that a date that is not a
            // number, which fails every comparison, is dropped too.
            if (!(from <= d && d <= to)) continue;
            // Points from another computer or a damaged file must not break the
            // rule that every kept value makes sense for its series.
            if (!isSensible(metric.quantity(), point.value)) continue;
            // Swap is a whole number of bytes: a value strictly between 0
            // and 1 is a fraction left by an older format.
            if (metric.kind() == Metric::Case::swapUsed && point.value > 0 && point.value < 1) continue;
            kept.push_back(point);
        }
        Entry* entry = this->entry(metric);
        if (!entry) continue;
        // Replaces what was there even when nothing was kept. Raw points and the open minute stay,
        // and minutes closing later are added behind the restored ones.
        entry->minutes.assign(kept);
        entry->hasMinutes = true;
    }
}

// With maxSeries reached, known series go on taking values while new ones are refused. The pointer
// stays valid when other series are added, as an unordered_map does not move its elements.
History::Entry* History::entry(const Metric& metric) {
    if (auto it = entries_.find(metric); it != entries_.end()) return &it->second;
    if (entries_.size() >= maxSeries) return nullptr;
    return &entries_[metric];
}

void History::record(const SystemReading& reading) {
    const Date at = reading.date;
    // Absent values may be passed on as they are, since append drops them.
    auto add = [&](const Metric& metric, std::optional<double> value) { append(metric, value, at, true); };

    if (reading.cpu) {
        const auto& cpu = *reading.cpu;
        add(Metric::cpuUser(), cpu.user);
        add(Metric::cpuSystem(), cpu.system);
        for (const auto& cluster : cpu.clusters) {
            std::string name = keyName(cluster.name);
            add(Metric::cluster(name), cluster.usage);
            // The delivered frequency is preferred, with the requested one standing in when it is
            // absent; both feed the same series.
            add(Metric::clusterFrequency(name), cluster.deliveredMHz ? cluster.deliveredMHz : cluster.requestedMHz);
        }
        for (const auto& core : cpu.cores) {
            // Core series keep raw points only: they never open a minute, so they reach neither
            // the minute ring nor the closed minutes.
            append(Metric::coreUser(core.id), core.user, at, false);
            append(Metric::coreSystem(core.id), core.system, at, false);
        }
    }
    if (reading.gpu) add(Metric::gpu(), reading.gpu->utilization);
    if (reading.memory) {
        const auto& memory = *reading.memory;
        // Pressure is the share not available: 0.3 available gives 0.7. The subtraction and the
        // casts below need a value, so absence is checked here.
        if (memory.available) add(Metric::memoryPressure(), 1 - *memory.available);
        add(Metric::memoryUsed(), static_cast<double>(memory.used));
        if (memory.swapUsed) add(Metric::swapUsed(), static_cast<double>(*memory.swapUsed));
    }
    // A rate needs elapsed time, so a reading without a positive interval adds no network points.
    if (reading.network && reading.interval > 0) {
        add(Metric::networkIn(), reading.network->receivedPerSecond());
        add(Metric::networkOut(), reading.network->sentPerSecond());
    }
    // All disks are summed into one pair of series. An empty list adds no point, where summing it
    // would record a false zero.
    if (reading.disks && !reading.disks->empty()) {
        double read = 0;
        double write = 0;
        for (const auto& disk : *reading.disks) {
            read += disk.readBytesPerSecond;
            write += disk.writeBytesPerSecond;
        }
        add(Metric::diskRead(), read);
        add(Metric::diskWrite(), write);
    }
    if (reading.power) {
        const auto& power = *reading.power;
        add(Metric::systemPower(), power.system);
        add(Metric::socPower(), power.soc);
        add(Metric::cpuPower(), power.cpu);
        add(Metric::gpuPower(), power.gpu);
        add(Metric::anePower(), power.ane);
    }
    if (reading.battery) {
        const auto& battery = *reading.battery;
        add(Metric::batteryCharge(), battery.charge);
        // As 1 or 0, the minute's mean is the share of samples on external power: 3 of 4 give
        // 0.75.
        add(Metric::batteryPlugged(), battery.externalPower ? 1.0 : 0.0);
        add(Metric::batteryPower(), battery.watts);
        add(Metric::batteryHealth(), battery.health);
        if (battery.cycles) add(Metric::batteryCycles(), static_cast<double>(*battery.cycles));
        if (battery.maxCapacity) add(Metric::batteryCapacity(), static_cast<double>(*battery.maxCapacity));
    }
    if (reading.volumes) {
        for (const auto& volume : *reading.volumes) {
            std::string path = volumePath(volume.url);
            add(Metric::volumeAvailable(path), static_cast<double>(volume.available));
            add(Metric::volumeTotal(path), static_cast<double>(volume.total));
        }
    }
    if (reading.accessories) {
        for (const auto& accessory : *reading.accessories) {
            std::string name = accessoryName(accessory.name);
            for (const auto& part : accessory.parts)
                add(Metric::accessoryCharge(name, keyName(part.id)), part.charge);
        }
    }
    if (reading.sensors) {
        // Each sensor group is one series that follows its hottest value, not one series per
        // sensor.
        for (const auto& group : reading.sensors->groups) add(Metric::temperature(group.group), group.maximum);
        for (const auto& fan : reading.sensors->fans) add(Metric::fan(fan.id), fan.rpm);
    }
}

} // namespace tavrick
