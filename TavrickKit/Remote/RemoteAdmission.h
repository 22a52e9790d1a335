#pragma once

#include "Remote/RemoteServer.h"
#include "Support/Allowance.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// Who may come into a sharing server, and whom a newcomer takes the place
// of. A connection passes four stages:
//
//   bare         taken, its TLS hello not yet whole: a descriptor, no TLS
//                work. Bare and waiting connections share the waiting
//                room, which is large because they are cheap.
//   waiting      its hello is whole (still in the kernel's buffer): it
//                waits for a handshake place and for the allowances.
//   handshaking  the TLS handshake is under way: the costly stage, with few
//                places.
//   ready        a watcher.
//
// Per address (an IPv6 peer by its /64) and for all addresses together,
// handshakes started are what is charged, whether they then fail or not:
// a peer that never sends a whole hello costs no TLS work, so silence is
// not charged, and a watcher from the same address as a silent churner
// still has its allowance. The rules that keep anyone from keeping a
// watcher out:
//
// - The waiting room is full: the newcomer takes the place of a bare
//   connection of the address holding the most places there (its own
//   first on a tie), its oldest first; its hello is looked for before it
//   goes, and one whose hello has come is kept. A churning address thus
//   displaces its own connections, and a watcher from a quiet address, who
//   holds one place, is never the one to go; a watcher that shares an
//   address with a churner outlasts as many of its connections as the room
//   holds, far longer than a hello takes. Where only whole hellos are left
//   to go, the one that would go on last goes.
// - A waiting connection starts its handshake once the address's and the
//   overall allowances both have one, and a handshake place is free or held
//   by a handshake older than `handshakeGraceSeconds` (one younger is never
//   let go, so a genuine handshake always has the time to finish). Waiting
//   connections go in this order: from an address holding no connection
//   first, then the address with the most of its allowance left, then the
//   oldest. A peer spending allowance on stalled handshakes thus always
//   comes after a watcher that has spent none.
// - All places taken: a handshake past its grace gives its place first;
//   with watchers in every place, a newcomer takes the place of the newest
//   watcher of the address holding the most, if that address holds at least
//   two more than the newcomer's; else it is turned away. So a peer holding
//   every place from a few addresses cannot keep out a watcher from
//   another, and a watcher holding its one place is never the one to go.
//
// Every table here is bounded: the connections by the room and the places,
// the allowances of addresses by `addressesRemembered`.
//
// Times: `now` is a monotonic clock for ages and deadlines, `rateNow` the
// server's clock for the allowances (a test's clock may stand still).
class RemoteAdmission {
public:
    enum class Stage { bare, waiting, handshaking, ready };

    enum class Refusal {
        none,
        // The address holds all the connections one address may.
        addressFull,
        // The address has spent its allowance of handshakes.
        allowanceSpent,
        // Every place is taken and none may be taken over.
        full,
    };

    // Allowances remembered for this many addresses at most; past it, those
    // nearest to whole are forgotten first.
    static constexpr std::size_t addressesRemembered = 1024;

    explicit RemoteAdmission(RemoteServer::Limits limits);

    struct Arrival {
        Refusal refusal = Refusal::none;
        // Bare or waiting connections that went to make room for it.
        std::vector<std::int64_t> letGo;
    };
    // A new connection `id` from `key`. `helloCame(id)` tells whether a bare
    // connection's hello has come whole since it was last looked at (before
    // it is let go); one that has is waiting from then on.
    Arrival arrive(std::int64_t id, const std::string& key, double now, double rateNow,
                   const std::function<bool(std::int64_t)>& helloCame);

    // A bare connection's hello is whole.
    void heard(std::int64_t id);

    struct Start {
        std::int64_t id = 0;
        // Handshakes or watchers whose places it takes.
        std::vector<std::int64_t> letGo;
    };
    struct Admitted {
        std::vector<Start> starts;
        std::vector<std::pair<std::int64_t, Refusal>> refused;
        // Seconds until a waiting connection may go on (an allowance refills,
        // a handshake place's grace runs out), if any still waits.
        std::optional<double> wakeIn;
    };
    // Starts what may start of the waiting connections, in their order.
    Admitted admitWaiting(double now, double rateNow);

    void ready(std::int64_t id, double now);
    // A connection went, at any stage.
    void gone(std::int64_t id);

    // Connections past their time: a bare one `helloSeconds` after it came,
    // a waiting or handshaking one `handshakeSeconds` after (a handshake
    // that started late keeps its grace).
    std::vector<std::int64_t> overdue(double now) const;
    // When the next one is due, if any is not ready.
    std::optional<double> nextDue() const;

    std::optional<Stage> stage(std::int64_t id) const;
    int waiting() const { return waiting_; }
    // What an address may still start now, for reports.
    double allowanceLeft(const std::string& key, double rateNow) const;

private:
    struct Entry {
        std::string key;
        Stage stage = Stage::bare;
        double came = 0;
        // When its handshake started, or it became ready.
        double since = 0;
    };
    struct Holding {
        // Its bare and waiting connections, oldest first.
        std::deque<std::int64_t> room;
        int waiting = 0;
        int handshaking = 0;
        int ready = 0;
        int connections() const { return handshaking + ready; }
        bool empty() const { return room.empty() && handshaking == 0 && ready == 0; }
    };

    // The connection to let go for a newcomer from `key` when the room is
    // full; none when the room holds nothing.
    std::optional<std::int64_t> roomVictim(const std::string& key, double rateNow,
                                           const std::function<bool(std::int64_t)>& helloCame);
    // A handshake whose grace is over, of `key` only or of any address (the
    // address holding the most handshakes, then the one with the least of
    // its allowance left, then the oldest); with the earliest end of a grace
    // in the way noted in `graceEnds`.
    std::optional<std::int64_t> handshakeVictim(const std::string* key, double now, double rateNow,
                                                std::optional<double>& graceEnds) const;
    // The newest watcher of the address holding the most, when that holds
    // at least two more than `key`.
    std::optional<std::int64_t> watcherVictim(const std::string& key) const;
    bool mayTakeAPlace(const std::string& key) const;
    double dueAt(const Entry& entry) const;
    void remove(std::int64_t id);
    Allowance& allowanceOf(const std::string& key, double rateNow);
    void forgetAllowances(double rateNow);

    RemoteServer::Limits limits_;
    std::map<std::int64_t, Entry> entries_;
    std::map<std::string, Holding> holdings_;
    std::size_t inRoom_ = 0;
    int waiting_ = 0;
    int handshaking_ = 0;
    int ready_ = 0;
    std::map<std::string, Allowance> allowances_;
    std::optional<Allowance> all_;
};

} // namespace tavrick
