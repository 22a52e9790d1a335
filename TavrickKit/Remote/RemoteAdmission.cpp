#include "Remote/RemoteAdmission.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <tuple>

namespace tavrick {

namespace {

// Forgets entries of a table past `most`: those `stale` says may go first,
// then those `rank` puts lowest, down to three quarters of `most`.
template <typename Table, typename Stale, typename Rank>
void forgetPast(Table& table, std::size_t most, Stale stale, Rank rank) {
    if (table.size() < most) return;
    std::erase_if(table, [&](const auto& entry) { return stale(entry.second); });
    if (table.size() < most) return;
    std::vector<std::pair<double, typename Table::key_type>> ranked;
    ranked.reserve(table.size());
    for (const auto& [key, value] : table) ranked.emplace_back(rank(value), key);
    const std::size_t forget = table.size() - most * 3 / 4;
    std::nth_element(ranked.begin(), ranked.begin() + std::ptrdiff_t(forget), ranked.end());
    for (std::size_t i = 0; i < forget; ++i) table.erase(ranked[i].second);
}

} // namespace

RemoteAdmission::RemoteAdmission(RemoteServer::Limits limits, std::uint64_t seed) : limits_(limits), random_(seed) {}

Allowance& RemoteAdmission::allowanceOf(const std::string& key, double rateNow) {
    auto it = allowances_.find(key);
    if (it == allowances_.end()) {
        // Whole ones are as good as unknown; past them, those nearest to
        // whole go (a forgotten address gets its whole allowance back,
        // which the allowance for all still bounds).
        const double size = limits_.handshakesPerAddress, refill = limits_.handshakeRefillSeconds;
        forgetPast(
            allowances_, addressesRemembered,
            [&](const Allowance& a) { return a.available(rateNow, size, refill) >= size; },
            [&](const Allowance& a) { return -a.available(rateNow, size, refill); });
        it = allowances_.emplace(key, Allowance::whole(size, rateNow)).first;
    }
    return it->second;
}

Allowance& RemoteAdmission::failuresOf(const std::string& address, double rateNow) {
    auto it = failures_.find(address);
    if (it == failures_.end()) {
        const double size = limits_.provenFailures, refill = limits_.provenFailureRefillSeconds;
        forgetPast(
            failures_, addressesRemembered,
            [&](const Allowance& a) { return a.available(rateNow, size, refill) >= size; },
            [&](const Allowance& a) { return -a.available(rateNow, size, refill); });
        it = failures_.emplace(address, Allowance::whole(size, rateNow)).first;
    }
    return it->second;
}

double RemoteAdmission::allowanceLeft(const std::string& key, double rateNow) const {
    auto it = allowances_.find(key);
    if (it == allowances_.end()) return double(limits_.handshakesPerAddress);
    return it->second.available(rateNow, limits_.handshakesPerAddress, limits_.handshakeRefillSeconds);
}

bool RemoteAdmission::proven(const std::string& address, double rateNow) const {
    auto it = proven_.find(address);
    return it != proven_.end() && rateNow - it->second < limits_.provenSeconds;
}

std::vector<std::string> RemoteAdmission::provenAddresses(double rateNow, std::size_t most) const {
    std::vector<std::pair<double, const std::string*>> lately;
    for (const auto& [address, at] : proven_)
        if (rateNow - at < limits_.provenSeconds) lately.emplace_back(at, &address);
    const std::size_t kept = std::min(most, lately.size());
    std::partial_sort(lately.begin(), lately.begin() + std::ptrdiff_t(kept), lately.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < kept; ++i) addresses.push_back(*lately[i].second);
    return addresses;
}

void RemoteAdmission::prove(const std::string& address, double rateNow) {
    if (!proven_.contains(address)) {
        // The least lately proven go first; those past their time before.
        forgetPast(
            proven_, addressesRemembered, [&](double at) { return rateNow - at >= limits_.provenSeconds; },
            [](double at) { return at; });
    }
    proven_[address] = rateNow;
}

bool RemoteAdmission::mayFinish(const std::string& address, int underWay, double rateNow) const {
    if (allowanceLeft(address, rateNow) < 1 + underWay) return false;
    return !all_ || all_->available(rateNow, limits_.allHandshakes, limits_.allHandshakeRefillSeconds) >= 1;
}

int RemoteAdmission::readyFrom(const std::string& address) const {
    const auto peer = peers_.find(address);
    return peer == peers_.end() ? 0 : peer->second.ready;
}

RemoteAdmission::Arrival RemoteAdmission::arrive(std::int64_t id, const std::string& key, const std::string& address,
                                                 bool spoke, double now, double rateNow,
                                                 const std::function<bool(std::int64_t)>& helloCame) {
    Arrival arrival;
    const auto holding = holdings_.find(key);
    const std::size_t room = std::size_t(std::max(1, limits_.waitingRoom));
    // A newcomer whose whole hello did not come with it, of an address at
    // its share of a full room: mostly turned away before anything is kept,
    // however fast it churns. Now and
    // then, and always when proven, it may take the place of its own oldest
    // (below).
    if (!spoke && inRoom_ >= room && holding != holdings_.end() && holding->second.room() > 0) {
        const std::size_t share = std::max<std::size_t>(1, room / roomIndex_.size());
        if (holding->second.room() >= share && !proven(address, rateNow) &&
            std::uniform_int_distribution<int>(0, 3)(random_) != 0) {
            arrival.refusal = Refusal::roomShare;
            return arrival;
        }
    }
    // Cheap refusals first: nothing is let go for a newcomer that could
    // not go on anyway.
    if (readyFrom(address) >= limits_.connectionsPerAddress) {
        arrival.refusal = Refusal::addressFull;
        return arrival;
    }
    if (allowanceLeft(address, rateNow) < 1) {
        arrival.refusal = Refusal::allowanceSpent;
        return arrival;
    }
    if (ready_ >= limits_.connections && !watcherVictim(address)) {
        arrival.refusal = Refusal::full;
        return arrival;
    }
    while (inRoom_ >= room) {
        auto victim = roomVictim(key, rateNow, helloCame);
        if (!victim) break;
        arrival.letGo.push_back(*victim);
        remove(*victim);
    }
    Entry& entry = entries_[id] = Entry{key, address, Stage::bare, Lane::open, now, now, 0, {}};
    const auto mine = holdings_.try_emplace(key).first;
    const std::size_t before = mine->second.room();
    entry.inRoom = mine->second.bare.insert(mine->second.bare.end(), id);
    indexRoom(mine, before);
    ++inRoom_;
    setDue(id, entry);
    return arrival;
}

void RemoteAdmission::indexRoom(Holdings::iterator holding, std::size_t before) {
    const std::size_t after = holding->second.room();
    if (before == after) return;
    if (before > 0) roomIndex_.erase(std::pair(before, &holding->first));
    if (after > 0) roomIndex_.emplace(after, &holding->first);
}

void RemoteAdmission::setDue(std::int64_t id, Entry& entry) {
    dues_.erase(std::pair(entry.due, id));
    entry.due = dueAt(entry);
    if (entry.stage != Stage::ready) dues_.emplace(entry.due, id);
}

std::optional<std::int64_t> RemoteAdmission::roomVictim(const std::string& key, double rateNow,
                                                        const std::function<bool(std::int64_t)>& helloCame) {
    if (roomIndex_.empty()) return std::nullopt;
    // The addresses holding the most of the room, the newcomer's counted
    // with it (so a churner displaces itself first), found from the index.
    const auto own = holdings_.find(key);
    const std::size_t ownRoom = own == holdings_.end() ? 0 : own->second.room();
    const std::size_t most = std::max(roomIndex_.rbegin()->first, ownRoom + 1);
    std::vector<Holdings::iterator> keys;
    if (ownRoom > 0 && ownRoom + 1 == most) keys.push_back(own);
    for (auto it = roomIndex_.rbegin(); it != roomIndex_.rend() && it->first == most; ++it)
        if (*it->second != key) keys.push_back(holdings_.find(*it->second));
    // Of theirs, a connection whose hello has not come, the newcomer's own
    // address first, then the oldest; each looked at once more before it
    // goes (which changes its stage, never the room).
    for (auto holding : keys) {
        while (!holding->second.bare.empty()) {
            const std::int64_t candidate = holding->second.bare.front();
            if (helloCame && helloCame(candidate)) {
                heard(candidate);
                continue;
            }
            return candidate;
        }
    }
    // Only whole hellos left: one at random, a stranger's before one from a
    // proven address. However many addresses fill the room, a watcher's
    // hello is no likelier to go than any other.
    std::vector<std::int64_t> strangers, provenOnes;
    for (auto holding : keys)
        for (std::int64_t candidate : holding->second.heard)
            (proven(entries_.at(candidate).address, rateNow) ? provenOnes : strangers).push_back(candidate);
    const auto& from = strangers.empty() ? provenOnes : strangers;
    if (from.empty()) return std::nullopt;
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_)];
}

void RemoteAdmission::heard(std::int64_t id) {
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.stage != Stage::bare) return;
    it->second.stage = Stage::waiting;
    Holding& holding = holdings_.at(it->second.key);
    holding.heard.splice(holding.heard.end(), holding.bare, it->second.inRoom);
    ++holding.waiting;
    ++waiting_;
    setDue(id, it->second);
}

std::optional<std::int64_t> RemoteAdmission::handshakeVictim(Lane lane, const std::string* key, double now,
                                                             std::optional<double>& graceEnds) const {
    std::optional<std::int64_t> victim;
    double victimSince = 0;
    for (const auto& [id, entry] : entries_) {
        if (entry.stage != Stage::handshaking || entry.lane != lane) continue;
        if (key && (lane == Lane::proven ? entry.address : entry.key) != *key) continue;
        const double ends = entry.since + limits_.handshakeGraceSeconds;
        if (now < ends) {
            graceEnds = graceEnds ? std::min(*graceEnds, ends) : ends;
            continue;
        }
        if (!victim || entry.since < victimSince) {
            victim = id;
            victimSince = entry.since;
        }
    }
    return victim;
}

std::optional<std::int64_t> RemoteAdmission::watcherVictim(const std::string& address) const {
    const int held = readyFrom(address);
    const std::string* mostAddress = nullptr;
    int most = 0;
    for (const auto& [a, peer] : peers_)
        if (a != address && peer.ready > most) {
            most = peer.ready;
            mostAddress = &a;
        }
    if (!mostAddress || most < held + 2) return std::nullopt;
    // Of the addresses holding that many, the newest watcher of all: the one
    // least likely to be someone who has watched for long.
    std::optional<std::int64_t> newest;
    double newestSince = -std::numeric_limits<double>::infinity();
    for (const auto& [id, entry] : entries_) {
        if (entry.stage != Stage::ready || entry.address == address || peers_.at(entry.address).ready != most)
            continue;
        if (!newest || entry.since > newestSince || (entry.since == newestSince && id > *newest)) {
            newest = id;
            newestSince = entry.since;
        }
    }
    return newest;
}

template <typename Map>
std::int64_t RemoteAdmission::pick(const Map& byAddress) {
    auto address = byAddress.begin();
    std::advance(address, std::ptrdiff_t(std::uniform_int_distribution<std::size_t>(0, byAddress.size() - 1)(random_)));
    const auto& ids = address->second;
    return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random_)];
}

void RemoteAdmission::start(std::int64_t id, Lane lane, double now) {
    Entry& entry = entries_.at(id);
    const auto holding = holdings_.find(entry.key);
    Holding& mine = holding->second;
    const std::size_t before = mine.room();
    mine.heard.erase(entry.inRoom);
    indexRoom(holding, before);
    --inRoom_;
    --mine.waiting;
    --waiting_;
    ++mine.handshaking;
    Peer& peer = peers_[entry.address];
    ++peer.handshaking;
    if (lane == Lane::open) {
        ++mine.openHandshaking;
        ++openHandshaking_;
    } else {
        ++peer.provenHandshaking;
        ++provenHandshaking_;
    }
    entry.stage = Stage::handshaking;
    entry.lane = lane;
    entry.since = now;
    setDue(id, entry);
}

RemoteAdmission::Admitted RemoteAdmission::admitWaiting(double now, double rateNow,
                                                        const std::function<bool(std::int64_t)>& alive) {
    Admitted admitted;
    if (!all_) all_ = Allowance::whole(double(limits_.allHandshakes), rateNow);
    if (!open_) open_ = Allowance::whole(double(limits_.openHandshakes), rateNow);
    auto wakeAt = [&](double seconds) {
        admitted.wakeIn = admitted.wakeIn ? std::min(*admitted.wakeIn, seconds) : seconds;
    };
    for (;;) {
        if (waiting_ == 0) return admitted;
        // Refusals first, then the candidates of each lane by address.
        std::optional<std::pair<std::int64_t, Refusal>> refuse;
        std::optional<double> graceEnds;
        std::map<std::string, std::vector<std::int64_t>> provenLane, openLane;
        // Of an address at its share of the open lane, its own handshake past
        // its grace, which a hello of the address may take the place of.
        std::map<std::string, std::optional<std::int64_t>> ownVictims;
        // Hellos of addresses at their share of the open lane: they may go
        // on when no other address's hello waits for it, so that an
        // address alone (a first-time watcher behind an attacker's
        // address among them) has the whole lane's rate, while any other
        // address that comes still has its share first.
        std::map<std::string, std::vector<std::int64_t>> pastShare;
        // The same in the proven lane, by the whole address.
        std::map<std::string, std::optional<std::int64_t>> ownProvenVictims;
        // Handshakes under way that may yet finish, per address: those
        // within their grace (a watcher's takes milliseconds), all and of
        // the proven lane. One that stalls past it holds back nobody's
        // allowance.
        // A hello held back by them only is looked at again when the first
        // of them comes of age.
        struct Young {
            int all = 0;
            int proven = 0;
            double firstEnds = std::numeric_limits<double>::infinity();
        };
        std::map<std::string, Young> young;
        for (const auto& [id, entry] : entries_) {
            const double ends = entry.since + limits_.handshakeGraceSeconds;
            if (entry.stage == Stage::handshaking && now < ends) {
                Young& of = young[entry.address];
                ++of.all;
                if (entry.lane == Lane::proven) ++of.proven;
                of.firstEnds = std::min(of.firstEnds, ends);
            }
        }
        auto youngFrom = [&](const std::string& address) {
            const auto it = young.find(address);
            return it == young.end() ? Young{} : it->second;
        };
        auto mayFinishOver = [&](const std::string& address, int underWay, double firstEnds) {
            if (mayFinish(address, underWay, rateNow)) return true;
            if (underWay > 0 && allowanceLeft(address, rateNow) >= 1)
                graceEnds = graceEnds ? std::min(*graceEnds, firstEnds) : firstEnds;
            return false;
        };
        for (const auto& [id, entry] : entries_) {
            if (entry.stage != Stage::waiting) continue;
            const Holding& holding = holdings_.at(entry.key);
            if (allowanceLeft(entry.address, rateNow) < 1) {
                refuse = std::pair(id, Refusal::allowanceSpent);
                break;
            }
            if (readyFrom(entry.address) >= limits_.connectionsPerAddress) {
                refuse = std::pair(id, Refusal::addressFull);
                break;
            }
            if (ready_ >= limits_.connections && !watcherVictim(entry.address)) {
                refuse = std::pair(id, Refusal::full);
                break;
            }
            if (proven(entry.address, rateNow) &&
                failuresOf(entry.address, rateNow)
                        .available(rateNow, limits_.provenFailures, limits_.provenFailureRefillSeconds) >= 1) {
                // At its places, it may take the place of its own handshake
                // past its grace: one that stalls (someone without the code
                // behind the same address) holds a place only that long.
                // Only the lane's own handshakes under way count against what
                // it may finish: strangers' from the same address never hold
                // its watcher back.
                const auto peer = peers_.find(entry.address);
                const int places = peer == peers_.end() ? 0 : peer->second.provenHandshaking;
                std::optional<std::int64_t> own;
                if (places >= limits_.handshakingPerAddress) {
                    auto cached = ownProvenVictims.find(entry.address);
                    if (cached == ownProvenVictims.end())
                        cached = ownProvenVictims
                                     .emplace(entry.address,
                                              handshakeVictim(Lane::proven, &entry.address, now, graceEnds))
                                     .first;
                    own = cached->second;
                }
                const Young of = youngFrom(entry.address);
                if ((places < limits_.handshakingPerAddress || own) &&
                    mayFinishOver(entry.address, of.proven, of.firstEnds))
                    provenLane[entry.address].push_back(id);
            }
            // At a proven address the watcher's own go by the proven lane;
            // the open lane's young ones there are most likely strangers'
            // behind the same address, and holding its hellos back for them
            // would let those keep the watcher out. Should more finish than
            // the address may (a paired peer's burst), its allowance is owed
            // and refills before another goes.
            if (const Young of = youngFrom(entry.address);
                !mayFinishOver(entry.address, proven(entry.address, rateNow) ? of.proven : of.all, of.firstEnds))
                continue;
            if (holding.openHandshaking >= limits_.handshakingPerAddress) {
                auto own = ownVictims.find(entry.key);
                if (own == ownVictims.end())
                    own = ownVictims.emplace(entry.key, handshakeVictim(Lane::open, &entry.key, now, graceEnds)).first;
                if (!own->second) {
                    pastShare[entry.key].push_back(id);
                    continue;
                }
            }
            openLane[entry.key].push_back(id);
        }
        if (refuse) {
            admitted.refused.push_back(*refuse);
            remove(refuse->first);
            continue;
        }
        if (all_->available(rateNow, limits_.allHandshakes, limits_.allHandshakeRefillSeconds) < 1)
            wakeAt(all_->secondsToNext(rateNow, limits_.allHandshakes, limits_.allHandshakeRefillSeconds));

        std::optional<Start> next;
        // The proven lane first: its places are its own.
        if (!provenLane.empty()) {
            const std::int64_t id = pick(provenLane);
            const Entry& entry = entries_.at(id);
            const auto own = ownProvenVictims.find(entry.address);
            std::optional<std::int64_t> victim;
            if (own != ownProvenVictims.end()) {
                victim = own->second;
            } else if (provenHandshaking_ >= limits_.provenHandshaking) {
                victim = handshakeVictim(Lane::proven, nullptr, now, graceEnds);
            }
            // Where the open lane has a free place for it, it goes there and
            // cuts nobody's handshake short (one that is slow on a busy
            // machine may be a watcher's).
            const auto inOpen = openLane.find(entry.key);
            const bool openIsFree =
                victim && inOpen != openLane.end() &&
                std::find(inOpen->second.begin(), inOpen->second.end(), id) != inOpen->second.end() &&
                holdings_.at(entry.key).openHandshaking < limits_.handshakingPerAddress &&
                openHandshaking_ < limits_.handshaking &&
                open_->available(rateNow, limits_.openHandshakes, limits_.openRefillSeconds) >= 1;
            if (openIsFree) {
                next = Start{id, Lane::open, {}};
            } else if (provenHandshaking_ < limits_.provenHandshaking || victim) {
                next = Start{id, Lane::proven, {}};
                if (victim) next->letGo.push_back(*victim);
            }
        }
        // Past their share, hellos take only a free place: never another
        // address's handshake.
        bool pastTheirShare = false;
        if (!next && openLane.empty() && !pastShare.empty()) {
            openLane = std::move(pastShare);
            pastTheirShare = true;
        }
        if (!next && !openLane.empty()) {
            if (open_->available(rateNow, limits_.openHandshakes, limits_.openRefillSeconds) < 1) {
                wakeAt(open_->secondsToNext(rateNow, limits_.openHandshakes, limits_.openRefillSeconds));
            } else {
                const std::int64_t id = pick(openLane);
                const auto own = ownVictims.find(entries_.at(id).key);
                std::optional<std::int64_t> victim;
                if (own != ownVictims.end() && own->second) {
                    victim = own->second;
                } else if (openHandshaking_ >= limits_.handshaking && !pastTheirShare) {
                    victim = handshakeVictim(Lane::open, nullptr, now, graceEnds);
                }
                if (openHandshaking_ < limits_.handshaking || victim) {
                    next = Start{id, Lane::open, {}};
                    if (victim) next->letGo.push_back(*victim);
                }
            }
        }
        if (!next) {
            if (graceEnds) wakeAt(std::max(0.0, *graceEnds - now));
            return admitted;
        }
        // A peer that hung up while it waited goes now, having spent nothing.
        if (alive && !alive(next->id)) {
            admitted.dead.push_back(next->id);
            remove(next->id);
            continue;
        }
        for (std::int64_t victim : next->letGo) remove(victim);
        const Entry& entry = entries_.at(next->id);
        if (next->lane == Lane::proven) {
            failuresOf(entry.address, rateNow)
                .take(rateNow, limits_.provenFailures, limits_.provenFailureRefillSeconds);
        } else {
            open_->take(rateNow, limits_.openHandshakes, limits_.openRefillSeconds);
        }
        start(next->id, next->lane, now);
        admitted.starts.push_back(std::move(*next));
    }
}

RemoteAdmission::Finished RemoteAdmission::ready(std::int64_t id, double now, double rateNow) {
    Finished finished;
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.stage != Stage::handshaking) return finished;
    Entry& entry = it->second;
    // Proof of the code: what it spent of the failures is given back, and
    // the finished handshake is what the address's allowance counts.
    if (entry.lane == Lane::proven)
        failuresOf(entry.address, rateNow).giveBack(rateNow, limits_.provenFailures, limits_.provenFailureRefillSeconds);
    allowanceOf(entry.address, rateNow).charge(rateNow, limits_.handshakesPerAddress, limits_.handshakeRefillSeconds);
    if (all_) all_->charge(rateNow, limits_.allHandshakes, limits_.allHandshakeRefillSeconds);
    prove(entry.address, rateNow);
    // Handshakes of one address that finished together may find its places
    // taken.
    if (readyFrom(entry.address) >= limits_.connectionsPerAddress) {
        finished.admitted = false;
        remove(id);
        return finished;
    }
    if (ready_ >= limits_.connections) {
        // Handshakes that finished together may find the places taken.
        finished.letGo = watcherVictim(entry.address);
        if (!finished.letGo) {
            finished.admitted = false;
            remove(id);
            return finished;
        }
        remove(*finished.letGo);
    }
    Holding& holding = holdings_.at(entry.key);
    Peer& peer = peers_.at(entry.address);
    --holding.handshaking;
    --peer.handshaking;
    if (entry.lane == Lane::open) {
        --holding.openHandshaking;
        --openHandshaking_;
    } else {
        --peer.provenHandshaking;
        --provenHandshaking_;
    }
    ++holding.ready;
    ++peer.ready;
    ++ready_;
    entry.stage = Stage::ready;
    entry.since = now;
    setDue(id, entry);
    return finished;
}

void RemoteAdmission::gone(std::int64_t id) { remove(id); }

void RemoteAdmission::remove(std::int64_t id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    auto holding = holdings_.find(it->second.key);
    switch (it->second.stage) {
    case Stage::waiting:
    case Stage::bare: {
        const std::size_t before = holding->second.room();
        if (it->second.stage == Stage::waiting) {
            --holding->second.waiting;
            --waiting_;
            holding->second.heard.erase(it->second.inRoom);
        } else {
            holding->second.bare.erase(it->second.inRoom);
        }
        indexRoom(holding, before);
        --inRoom_;
        break;
    }
    case Stage::handshaking: {
        Peer& peer = peers_.at(it->second.address);
        --holding->second.handshaking;
        --peer.handshaking;
        if (it->second.lane == Lane::open) {
            --holding->second.openHandshaking;
            --openHandshaking_;
        } else {
            --peer.provenHandshaking;
            --provenHandshaking_;
        }
        break;
    }
    case Stage::ready:
        --holding->second.ready;
        --peers_.at(it->second.address).ready;
        --ready_;
        break;
    }
    if (holding->second.empty()) holdings_.erase(holding);
    if (auto peer = peers_.find(it->second.address); peer != peers_.end() && peer->second.empty()) peers_.erase(peer);
    dues_.erase(std::pair(it->second.due, id));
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
    for (auto it = dues_.begin(); it != dues_.end() && now >= it->first; ++it) late.push_back(it->second);
    return late;
}

std::optional<double> RemoteAdmission::nextDue() const {
    if (dues_.empty()) return std::nullopt;
    return dues_.begin()->first;
}

std::optional<RemoteAdmission::Stage> RemoteAdmission::stage(std::int64_t id) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second.stage;
}

} // namespace tavrick
