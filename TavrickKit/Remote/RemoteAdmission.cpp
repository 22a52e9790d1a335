#include "Remote/RemoteAdmission.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace tavrick {

RemoteAdmission::RemoteAdmission(RemoteServer::Limits limits) : limits_(limits) {}

Allowance& RemoteAdmission::allowanceOf(const std::string& key, double rateNow) {
    auto it = allowances_.find(key);
    if (it == allowances_.end()) {
        if (allowances_.size() >= addressesRemembered) forgetAllowances(rateNow);
        it = allowances_.emplace(key, Allowance::whole(double(limits_.handshakesPerAddress), rateNow)).first;
    }
    return it->second;
}

double RemoteAdmission::allowanceLeft(const std::string& key, double rateNow) const {
    auto it = allowances_.find(key);
    if (it == allowances_.end()) return double(limits_.handshakesPerAddress);
    return it->second.available(rateNow, limits_.handshakesPerAddress, limits_.handshakeRefillSeconds);
}

void RemoteAdmission::forgetAllowances(double rateNow) {
    // Whole ones are as good as unknown; past them, the nearest to whole
    // are forgotten (a forgotten address gets its whole allowance back,
    // which the overall allowance still bounds).
    std::erase_if(allowances_, [&](const auto& entry) {
        return entry.second.available(rateNow, limits_.handshakesPerAddress, limits_.handshakeRefillSeconds) >=
               limits_.handshakesPerAddress;
    });
    if (allowances_.size() < addressesRemembered) return;
    std::vector<std::pair<double, std::string>> byLeft;
    byLeft.reserve(allowances_.size());
    for (const auto& [key, allowance] : allowances_)
        byLeft.emplace_back(
            allowance.available(rateNow, limits_.handshakesPerAddress, limits_.handshakeRefillSeconds), key);
    const std::size_t forget = allowances_.size() - addressesRemembered * 3 / 4;
    std::nth_element(byLeft.begin(), byLeft.begin() + std::ptrdiff_t(forget), byLeft.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < forget; ++i) allowances_.erase(byLeft[i].second);
}

bool RemoteAdmission::mayTakeAPlace(const std::string& key) const {
    return handshaking_ > 0 || watcherVictim(key).has_value();
}

RemoteAdmission::Arrival RemoteAdmission::arrive(std::int64_t id, const std::string& key, double now, double rateNow,
                                                 const std::function<bool(std::int64_t)>& helloCame) {
    Arrival arrival;
    const auto holding = holdings_.find(key);
    const int held = holding == holdings_.end() ? 0 : holding->second.connections();
    const int waiting = holding == holdings_.end() ? 0 : holding->second.waiting;
    // Cheap refusals first: nothing is let go for a newcomer that could
    // not go on anyway.
    if (held >= limits_.connectionsPerAddress) {
        arrival.refusal = Refusal::addressFull;
        return arrival;
    }
    // Only hellos already whole count against what the address may start:
    // silent connections from it are not charged.
    if (allowanceLeft(key, rateNow) < 1 + waiting) {
        arrival.refusal = Refusal::allowanceSpent;
        return arrival;
    }
    if (handshaking_ + ready_ >= limits_.connections && !mayTakeAPlace(key)) {
        arrival.refusal = Refusal::full;
        return arrival;
    }
    while (inRoom_ >= std::size_t(std::max(1, limits_.waitingRoom))) {
        auto victim = roomVictim(key, rateNow, helloCame);
        if (!victim) break;
        arrival.letGo.push_back(*victim);
        remove(*victim);
    }
    entries_[id] = Entry{key, Stage::bare, now, now};
    holdings_[key].room.push_back(id);
    ++inRoom_;
    return arrival;
}

std::optional<std::int64_t> RemoteAdmission::roomVictim(const std::string& key, double rateNow,
                                                        const std::function<bool(std::int64_t)>& helloCame) {
    // The addresses holding the most of the room, the newcomer's counted
    // with it (so a churner displaces itself first).
    std::size_t most = 0;
    for (const auto& [k, h] : holdings_) most = std::max(most, h.room.size() + (k == key ? 1 : 0));
    if (most == 0) return std::nullopt;
    std::vector<const std::string*> keys;
    for (const auto& [k, h] : holdings_)
        if (!h.room.empty() && h.room.size() + (k == key ? 1 : 0) == most) keys.push_back(&k);
    // Of theirs, a connection whose hello has not come, the newcomer's own
    // address first, then the oldest; each looked at once more before it
    // goes.
    std::stable_sort(keys.begin(), keys.end(), [&](const std::string* a, const std::string* b) {
        return std::tuple(*a != key, holdings_.at(*a).room.front()) < std::tuple(*b != key, holdings_.at(*b).room.front());
    });
    for (const std::string* k : keys) {
        const std::deque<std::int64_t> room = holdings_.at(*k).room;
        for (std::int64_t candidate : room) {
            if (entries_.at(candidate).stage != Stage::bare) continue;
            if (helloCame && helloCame(candidate)) {
                heard(candidate);
                continue;
            }
            return candidate;
        }
    }
    // Only whole hellos left: the one that would go on last.
    std::optional<std::int64_t> last;
    std::tuple<bool, double, double, std::int64_t> lastOrder;
    for (const std::string* k : keys)
        for (std::int64_t candidate : holdings_.at(*k).room) {
            const Entry& entry = entries_.at(candidate);
            const auto order = std::tuple(holdings_.at(*k).connections() > 0, -allowanceLeft(*k, rateNow), entry.came,
                                          candidate);
            if (!last || lastOrder < order) {
                last = candidate;
                lastOrder = order;
            }
        }
    return last;
}

void RemoteAdmission::heard(std::int64_t id) {
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.stage != Stage::bare) return;
    it->second.stage = Stage::waiting;
    ++holdings_[it->second.key].waiting;
    ++waiting_;
}

std::optional<std::int64_t> RemoteAdmission::handshakeVictim(const std::string* key, double now, double rateNow,
                                                             std::optional<double>& graceEnds) const {
    std::optional<std::int64_t> victim;
    std::tuple<int, double, double> victimRank;
    for (const auto& [id, entry] : entries_) {
        if (entry.stage != Stage::handshaking || (key && entry.key != *key)) continue;
        const double ends = entry.since + limits_.handshakeGraceSeconds;
        if (now < ends) {
            graceEnds = graceEnds ? std::min(*graceEnds, ends) : ends;
            continue;
        }
        // Smallest first: the most handshakes, the least allowance, the oldest.
        const auto rank = std::tuple(-holdings_.at(entry.key).handshaking, allowanceLeft(entry.key, rateNow), entry.since);
        if (!victim || rank < victimRank) {
            victim = id;
            victimRank = rank;
        }
    }
    return victim;
}

std::optional<std::int64_t> RemoteAdmission::watcherVictim(const std::string& key) const {
    const auto own = holdings_.find(key);
    const int held = own == holdings_.end() ? 0 : own->second.connections();
    const std::string* mostKey = nullptr;
    int most = 0;
    for (const auto& [k, h] : holdings_)
        if (k != key && h.ready > 0 && h.connections() > most) {
            most = h.connections();
            mostKey = &k;
        }
    if (!mostKey || most < held + 2) return std::nullopt;
    // Of the addresses holding that many, the newest watcher of all: the one
    // least likely to be someone who has watched for long.
    std::optional<std::int64_t> newest;
    double newestSince = -std::numeric_limits<double>::infinity();
    for (const auto& [id, entry] : entries_) {
        if (entry.stage != Stage::ready || holdings_.at(entry.key).connections() != most || entry.key == key) continue;
        if (!newest || entry.since > newestSince || (entry.since == newestSince && id > *newest)) {
            newest = id;
            newestSince = entry.since;
        }
    }
    return newest;
}

RemoteAdmission::Admitted RemoteAdmission::admitWaiting(double now, double rateNow) {
    Admitted admitted;
    const double allSize = double(limits_.allHandshakes);
    if (!all_) all_ = Allowance::whole(allSize, rateNow);
    for (;;) {
        if (waiting_ == 0) return admitted;
        std::vector<std::int64_t> waiting;
        for (const auto& [id, entry] : entries_)
            if (entry.stage == Stage::waiting) waiting.push_back(id);
        if (waiting.empty()) return admitted;
        if (all_->available(rateNow, allSize, limits_.allHandshakeRefillSeconds) < 1) {
            admitted.wakeIn = all_->secondsToNext(rateNow, allSize, limits_.allHandshakeRefillSeconds);
            return admitted;
        }
        auto order = [&](std::int64_t id) {
            const Entry& entry = entries_.at(id);
            return std::tuple(holdings_.at(entry.key).connections() > 0, -allowanceLeft(entry.key, rateNow), entry.came,
                              id);
        };
        std::sort(waiting.begin(), waiting.end(), [&](auto a, auto b) { return order(a) < order(b); });

        std::optional<double> graceEnds;
        bool changed = false;
        for (std::int64_t id : waiting) {
            const std::string key = entries_.at(id).key;
            const Holding& holding = holdings_.at(key);
            if (allowanceLeft(key, rateNow) < 1) {
                admitted.refused.emplace_back(id, Refusal::allowanceSpent);
                remove(id);
                changed = true;
                break;
            }
            if (holding.connections() >= limits_.connectionsPerAddress) {
                admitted.refused.emplace_back(id, Refusal::addressFull);
                remove(id);
                changed = true;
                break;
            }
            Start start{id, {}};
            if (holding.handshaking >= limits_.handshakingPerAddress) {
                auto victim = handshakeVictim(&key, now, rateNow, graceEnds);
                if (!victim) continue;
                start.letGo.push_back(*victim);
            } else if (handshaking_ >= limits_.handshaking) {
                auto victim = handshakeVictim(nullptr, now, rateNow, graceEnds);
                if (!victim) continue;
                start.letGo.push_back(*victim);
            }
            if (handshaking_ + ready_ - int(start.letGo.size()) >= limits_.connections) {
                // Every place taken: a handshake past its grace gives its
                // place first, then a watcher as the rule says; while a
                // handshake in its grace may yet give one, the hello waits.
                std::optional<std::int64_t> victim;
                if (start.letGo.empty()) victim = handshakeVictim(nullptr, now, rateNow, graceEnds);
                if (!victim) victim = watcherVictim(key);
                if (!victim && handshaking_ - int(start.letGo.size()) > 0) continue;
                if (!victim) {
                    admitted.refused.emplace_back(id, Refusal::full);
                    remove(id);
                    changed = true;
                    break;
                }
                start.letGo.push_back(*victim);
            }
            for (std::int64_t victim : start.letGo) remove(victim);
            allowanceOf(key, rateNow).take(rateNow, limits_.handshakesPerAddress, limits_.handshakeRefillSeconds);
            all_->take(rateNow, allSize, limits_.allHandshakeRefillSeconds);
            Entry& entry = entries_.at(id);
            Holding& mine = holdings_.at(key);
            std::erase(mine.room, id);
            --inRoom_;
            --mine.waiting;
            --waiting_;
            ++mine.handshaking;
            ++handshaking_;
            entry.stage = Stage::handshaking;
            entry.since = now;
            admitted.starts.push_back(std::move(start));
            changed = true;
            break;
        }
        if (!changed) {
            if (graceEnds) admitted.wakeIn = std::max(0.0, *graceEnds - now);
            return admitted;
        }
    }
}

void RemoteAdmission::ready(std::int64_t id, double now) {
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.stage != Stage::handshaking) return;
    Holding& holding = holdings_.at(it->second.key);
    --holding.handshaking;
    ++holding.ready;
    --handshaking_;
    ++ready_;
    it->second.stage = Stage::ready;
    it->second.since = now;
}

void RemoteAdmission::gone(std::int64_t id) { remove(id); }

void RemoteAdmission::remove(std::int64_t id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    auto holding = holdings_.find(it->second.key);
    switch (it->second.stage) {
    case Stage::waiting:
        --holding->second.waiting;
        --waiting_;
        [[fallthrough]];
    case Stage::bare:
        std::erase(holding->second.room, id);
        --inRoom_;
        break;
    case Stage::handshaking:
        --holding->second.handshaking;
        --handshaking_;
        break;
    case Stage::ready:
        --holding->second.ready;
        --ready_;
        break;
    }
    if (holding->second.empty()) holdings_.erase(holding);
    entries_.erase(it);
}

double RemoteAdmission::dueAt(const Entry& entry) const {
    switch (entry.stage) {
    case Stage::bare: return entry.came + std::min(limits_.helloSeconds, limits_.handshakeSeconds);
    case Stage::waiting: return entry.came + limits_.handshakeSeconds;
    // One that waited long still has its grace to finish.
    case Stage::handshaking:
        return std::max(entry.came + limits_.handshakeSeconds, entry.since + limits_.handshakeGraceSeconds);
    case Stage::ready: break;
    }
    return std::numeric_limits<double>::infinity();
}

std::vector<std::int64_t> RemoteAdmission::overdue(double now) const {
    std::vector<std::int64_t> late;
    for (const auto& [id, entry] : entries_)
        if (now >= dueAt(entry)) late.push_back(id);
    return late;
}

std::optional<double> RemoteAdmission::nextDue() const {
    std::optional<double> next;
    for (const auto& [id, entry] : entries_) {
        if (entry.stage == Stage::ready) continue;
        const double due = dueAt(entry);
        next = next ? std::min(*next, due) : due;
    }
    return next;
}

std::optional<RemoteAdmission::Stage> RemoteAdmission::stage(std::int64_t id) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second.stage;
}

} // namespace tavrick
