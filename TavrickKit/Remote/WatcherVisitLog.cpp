#include "Remote/WatcherVisitLog.h"

#include "Support/Log.h"

#include <algorithm>

namespace tavrick {

WatcherVisitLog::WatcherVisitLog(std::shared_ptr<const Clock> clock, Writer write)
    : clock_(std::move(clock)), write_(std::move(write)) {
    if (!write_) write_ = [](const std::string& line) { qCInfo(logRemote, "%s", line.c_str()); };
}

void WatcherVisitLog::connected(std::int64_t id, const std::string& address) {
    visit(address, "Watcher " + std::to_string(id) + " connected from " + address, true);
}

void WatcherVisitLog::left(std::int64_t id, const std::string& address) {
    visit(address, "Watcher " + std::to_string(id) + " left (" + address + ")", false);
}

void WatcherVisitLog::visit(const std::string& address, std::string line, bool connect) {
    const double now = clock_->monotonic();
    auto it = sources_.find(address);
    if (it == sources_.end()) {
        if (sources_.size() >= keptAtMost)
            std::erase_if(sources_, [&](const auto& entry) {
                return entry.second.connects + entry.second.leaves == 0 && due(entry.second, now);
            });
        it = sources_.emplace(address, Source{}).first;
    }
    Source& source = it->second;
    (connect ? source.connects : source.leaves) += 1;
    source.only = source.connects + source.leaves == 1 ? std::move(line) : std::string();
    if (due(source, now)) write(address, source, now);
}

void WatcherVisitLog::write(const std::string& address, Source& source, double now) {
    if (source.connects + source.leaves == 1) {
        write_(source.only);
    } else {
        write_("Watchers from " + address + ": " + std::to_string(source.connects) + " connected and " +
               std::to_string(source.leaves) + " left since the last line about them");
    }
    source.logged = now;
    source.everLogged = true;
    source.connects = 0;
    source.leaves = 0;
    source.only.clear();
}

std::optional<double> WatcherVisitLog::flush(bool everything) {
    const double now = clock_->monotonic();
    std::optional<double> next;
    for (auto& [address, source] : sources_) {
        if (source.connects + source.leaves == 0) continue;
        if (everything || due(source, now)) {
            write(address, source, now);
        } else {
            const double at = source.logged + seconds;
            next = next ? std::min(*next, at) : at;
        }
    }
    return next;
}

} // namespace tavrick
