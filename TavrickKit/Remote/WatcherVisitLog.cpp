/*
 * Counts what watchers do per source key and turns the counts into log lines at a bounded rate.
 * The public events go through count(), which either writes at once or returns the monotonic time
 * at which flush() is due; nothing here sets a timer, so without that call a pending summary stays
 * unwritten. Lines the shared allowance refuses, and events from keys beyond the table's limit,
 * end up in others_, which has its own line. No lock is taken, so calls must not overlap.
 */
#include "Remote/WatcherVisitLog.h"

#include "Support/Log.h"

#include <algorithm>

namespace tavrick {

void WatcherVisitLog::Counts::add(const Counts& other) {
    connects += other.connects;
    leaves += other.leaves;
    letGo += other.letGo;
    refused += other.refused;
    demands += other.demands;
}

WatcherVisitLog::WatcherVisitLog(std::shared_ptr<const Clock> clock, Writer write)
    : clock_(std::move(clock)), write_(std::move(write)) {
    if (!write_) write_ = [](const std::string& line) { qCInfo(logRemote, "%s", line.c_str()); };
    // Reads the member clock_, because the parameter was moved from in the initialiser list.
    lines_ = Allowance::whole(linesPerMinute, clock_->monotonic());
}

std::optional<double> WatcherVisitLog::connected(std::int64_t id, const std::string& address,
                                                 const std::string& key) {
    return count(key.empty() ? address : key, Kind::connect,
                 "Watcher " + std::to_string(id) + " connected from " + address);
}

std::optional<double> WatcherVisitLog::left(std::int64_t id, const std::string& address, const std::string& key) {
    return count(key.empty() ? address : key, Kind::leave, "Watcher " + std::to_string(id) + " left (" + address + ")");
}

// This and the two events below pass no line text, so even a single one is written as a summary
// and waits for flush().
std::optional<double> WatcherVisitLog::letGo(const std::string& key) { return count(key, Kind::letGo); }

std::optional<double> WatcherVisitLog::refused(const std::string& key) { return count(key, Kind::refused); }

std::optional<double> WatcherVisitLog::demanded(const std::string& key) { return count(key, Kind::demand); }

std::optional<double> WatcherVisitLog::count(const std::string& key, Kind kind, std::string line) {
    const double now = clock_->monotonic();
    auto it = sources_.find(key);
    if (it == sources_.end()) {
        // Sweeping loses nothing: an entry without counts that is quiet behaves exactly like a key
        // never seen, since quiet() accepts both. Sources still counting, or logged within the
        // minute, stay.
        if (sources_.size() >= keptAtMost)
            std::erase_if(sources_, [&](const auto& entry) {
                return entry.second.counts.total() == 0 && quiet(entry.second, now);
            });
        if (sources_.size() >= keptAtMost) {
            // Too many at once to count one by one.
            Counts counted;
            switch (kind) {
            case Kind::connect: counted.connects = 1; break;
            case Kind::leave: counted.leaves = 1; break;
            case Kind::letGo: counted.letGo = 1; break;
            case Kind::refused: counted.refused = 1; break;
            case Kind::demand: counted.demands = 1; break;
            }
            others_.add(counted);
            return othersEverLogged_ ? std::max(now, othersLogged_ + seconds) : now + seconds;
        }
        it = sources_.emplace(key, Source{}).first;
    }
    Source& source = it->second;
    Counts& counts = source.counts;
    // Marks the start of a batch, which dueAt() uses only while the source has never been logged.
    // Turned away at 130 and never logged, it is due at 190; logged at 100 and turned away at 130,
    // it is due at 160.
    if (counts.total() == 0) source.counting = now;
    switch (kind) {
    case Kind::connect: ++counts.connects; break;
    case Kind::leave: ++counts.leaves; break;
    case Kind::letGo: ++counts.letGo; break;
    case Kind::refused: ++counts.refused; break;
    case Kind::demand: ++counts.demands; break;
    }
    // A second event clears the text, so write() falls back to a summary that covers both.
    source.only = counts.total() == 1 ? std::move(line) : std::string();
    const bool visit = kind == Kind::connect || kind == Kind::leave;
    if (visit && quiet(source, now)) {
        write(key, source, now);
        // Past the handful of lines it went to the line about others.
        if (others_.total() == 0) return std::nullopt;
        return othersEverLogged_ ? std::max(now, othersLogged_ + seconds) : now;
    }
    // The rest waits for the minute's summary.
    return std::max(now, dueAt(source));
}

std::string WatcherVisitLog::summary(const std::string& who, const Counts& counts) {
    std::string line = "Watchers from " + who + ": " + std::to_string(counts.connects) + " connected and " +
                       std::to_string(counts.leaves) + " left";
    if (counts.letGo > 0) line += ", " + std::to_string(counts.letGo) + " let go";
    if (counts.refused > 0) line += ", " + std::to_string(counts.refused) + " turned away";
    if (counts.demands > 0) line += ", " + std::to_string(counts.demands) + " changes of what they ask for";
    return line + " since the last line about them";
}

void WatcherVisitLog::write(const std::string& key, Source& source, double now) {
    if (lines_.take(now, linesPerMinute, seconds / linesPerMinute)) {
        write_(source.counts.total() == 1 && !source.only.empty() ? source.only : summary(key, source.counts));
    } else {
        // The counts move to others_, yet the source is still marked as logged below, so its
        // minute starts over and nothing is counted twice.
        others_.add(source.counts);
    }
    source.logged = now;
    source.everLogged = true;
    source.counts = Counts{};
    source.only.clear();
}

void WatcherVisitLog::writeOthers(double now) {
    write_(summary("other addresses", others_));
    others_ = Counts{};
    othersLogged_ = now;
    othersEverLogged_ = true;
}

std::optional<double> WatcherVisitLog::flush(bool everything) {
    const double now = clock_->monotonic();
    std::optional<double> next;
    auto later = [&](double at) { next = next ? std::min(*next, at) : at; };
    // Sources go first, because write() may push counts into others_, and the check after this
    // loop can then put them out in the same call. That is how flush(true) leaves nothing counted.
    for (auto& [key, source] : sources_) {
        if (source.counts.total() == 0) continue;
        if (everything || now >= dueAt(source)) {
            write(key, source, now);
        } else {
            later(dueAt(source));
        }
    }
    if (others_.total() > 0) {
        if (everything || !othersEverLogged_ || now - othersLogged_ >= seconds) {
            writeOthers(now);
        } else {
            later(othersLogged_ + seconds);
        }
    }
    return next;
}

} // namespace tavrick
