#pragma once

#include "Remote/RemoteServer.h"
#include "Support/Allowance.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <set>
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
//                waits for a handshake.
//   handshaking  the TLS handshake is under way: the costly stage.
//   ready        a watcher.
//
// Handshakes go by one of two lanes:
//
// - The proven lane: an address from which a handshake with the code
//   finished lately (the whole address, IPv6 too: the lane is earned by
//   proof, not by a prefix) has places of its own. Its hellos go at once,
//   never behind strangers'; a handshake of the lane that fails (someone
//   without the code behind the same address: a NAT, another user of the
//   machine) spends that address's allowance of failures, never what its
//   watcher needs, and one that finishes gives it back. At its places, a
//   hello of the address may take the place of its own handshake past its
//   grace, so one that stalls holds a place no longer. The table of proven
//   addresses is bounded; the least lately proven is forgotten first.
// - The open lane, for everyone else: as many handshakes as its allowance
//   lets start, an allowance sized from what a handshake costs, so that what
//   strangers can make this side spend is a small share of one core,
//   whatever their rate or number of addresses; failing, stalling and
//   finishing handshakes cost it alike. Waiting hellos are taken at random,
//   each address with an equal chance (then each of its hellos), never the
//   oldest first: a backlog, however long, decides nothing, and a watcher's
//   hello is as likely to go next as any attacker's address. An address's
//   places in the lane are a share while other addresses' hellos wait for
//   it; alone, its hellos take what the lane has.
//
// Handshakes that finish are counted per address and for all addresses
// together, and only those: a peer that knows the code and reconnects in a
// loop is turned away before any TLS work once they are spent; a peer
// without the code never spends them. The places and finished handshakes
// need the code and go by the whole address (the watchers of an IPv6
// network all share its /64); the room, the open lane's draw and its
// places per address go by the key (an IPv6 peer's /64, which a stranger
// may fill with addresses of its own).
//
// The waiting room: when full, a newcomer whose whole hello did not come
// with it (silent where the kernel can't keep silent peers out, or a part
// of a hello) from a stranger's address that already holds its share of
// the room (the room over the addresses in it) is turned away at once,
// three times in four, before anything is kept of it: churning such
// connections costs this side an accept and a close. A watcher's hello
// comes with its connection (it is the data that makes the connection);
// when it somehow doesn't, the fourth time, and a proven address always, goes
// on as below, so that a watcher behind a churner's address still gets in
// within a few tries. Otherwise the newcomer takes the place of a bare
// connection of the address holding the most places there (its own first
// on a tie), its oldest first; its hello is looked for before it goes, and
// one whose hello has come is kept. Where only whole hellos are left to go,
// one of those addresses' at random, a stranger's before a proven one's.
//
// Watchers: when every place is taken, a newcomer takes the place of the
// newest watcher of the (whole) address holding the most, if that address
// holds at least two more than the newcomer's; else it is turned away. A paired peer
// holding every place from as many addresses keeps them: it knows the code,
// and a new code ends it.
//
// Every table here is bounded: the connections by the room and the lanes,
// the allowances and proven addresses by `addressesRemembered`.
//
// Times: `now` is a monotonic clock for ages and deadlines, `rateNow` the
// server's clock for the allowances and proofs (a test's clock may stand
// still).
class RemoteAdmission {
public:
    enum class Stage { bare, waiting, handshaking, ready };
    enum class Lane { open, proven };

    enum class Refusal {
        none,
        // The address holds all the watchers one address may.
        addressFull,
        // The address has finished all the handshakes it may for now.
        allowanceSpent,
        // Every place is taken and none may be taken over.
        full,
        // The waiting room is full and the address holds its share of it.
        roomShare,
    };

    // Allowances and proven addresses remembered for this many addresses
    // at most.
    static constexpr std::size_t addressesRemembered = 1024;

    // `seed` for the random choices (a test may fix it).
    explicit RemoteAdmission(RemoteServer::Limits limits, std::uint64_t seed = std::random_device{}());

    struct Arrival {
        Refusal refusal = Refusal::none;
        // Bare or waiting connections that went to make room for it.
        std::vector<std::int64_t> letGo;
    };
    // A new connection `id` from `address`, counted under `key`; `spoke`
    // when its whole hello came with it.
    // `helloCame(id)` tells whether a bare connection's hello has come whole
    // since it was last looked at (before it is let go); one that has is
    // waiting from then on.
    Arrival arrive(std::int64_t id, const std::string& key, const std::string& address, bool spoke, double now,
                   double rateNow, const std::function<bool(std::int64_t)>& helloCame);

    // A bare connection's hello is whole.
    void heard(std::int64_t id);

    struct Start {
        std::int64_t id = 0;
        Lane lane = Lane::open;
        // Handshakes whose places it takes.
        std::vector<std::int64_t> letGo;
    };
    struct Admitted {
        std::vector<Start> starts;
        std::vector<std::pair<std::int64_t, Refusal>> refused;
        // Waiting connections found dead (the peer hung up) as their turn
        // came: gone, having spent nothing.
        std::vector<std::int64_t> dead;
        // Seconds until a waiting connection may go on (an allowance refills,
        // a handshake place's grace runs out), if any still waits.
        std::optional<double> wakeIn;
    };
    // Starts what may start of the waiting connections. `alive(id)` tells
    // whether a waiting peer is still there, asked just before its start.
    Admitted admitWaiting(double now, double rateNow, const std::function<bool(std::int64_t)>& alive);

    struct Finished {
        // False: every place is taken by watchers none of which may give way;
        // the connection is to go (it is gone from here already).
        bool admitted = true;
        // A watcher whose place it takes.
        std::optional<std::int64_t> letGo;
    };
    // A handshake finished: its address is proven from now on.
    Finished ready(std::int64_t id, double now, double rateNow);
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
    // Handshakes that may finish from `address` now, for reports.
    double allowanceLeft(const std::string& address, double rateNow) const;
    bool proven(const std::string& address, double rateNow) const;
    // Addresses proven lately, the most lately proven first, `most` at most.
    std::vector<std::string> provenAddresses(double rateNow, std::size_t most) const;

private:
    struct Entry {
        std::string key;
        std::string address;
        Stage stage = Stage::bare;
        Lane lane = Lane::open;
        double came = 0;
        // When its handshake started, or it became ready.
        double since = 0;
        // When it is overdue (infinite when ready), as kept in `dues_`.
        double due = 0;
        // Its place in its holding's `bare` or `heard`, while in the room.
        std::list<std::int64_t>::iterator inRoom;
    };
    struct Holding {
        // Its bare and its waiting connections, each oldest first: taking
        // one in or letting one go costs the same however full the room.
        std::list<std::int64_t> bare;
        std::list<std::int64_t> heard;
        int waiting = 0;
        int handshaking = 0;
        int openHandshaking = 0;
        int ready = 0;
        std::size_t room() const { return bare.size() + heard.size(); }
        bool empty() const { return room() == 0 && handshaking == 0 && ready == 0; }
    };
    using Holdings = std::map<std::string, Holding>;
    // What one whole address holds of the places and handshakes. Places
    // and finished handshakes need the code, so they go by the whole
    // address, IPv6 too: the watchers of one IPv6 network share its /64
    // (link-local addresses all of fe80::/64), and each has its own.
    struct Peer {
        int ready = 0;
        int handshaking = 0;
        int provenHandshaking = 0;
        bool empty() const { return ready == 0 && handshaking == 0; }
    };

    // The connection to let go for a newcomer from `key` when the room is
    // full; none when the room holds nothing.
    std::optional<std::int64_t> roomVictim(const std::string& key, double rateNow,
                                           const std::function<bool(std::int64_t)>& helloCame);
    // A handshake of `lane` (and of `key`, if given: the key in the open
    // lane, the whole address in the proven one) whose grace is over
    // (the oldest), with the earliest end of a grace in the way noted in
    // `graceEnds`.
    std::optional<std::int64_t> handshakeVictim(Lane lane, const std::string* key, double now,
                                                std::optional<double>& graceEnds) const;
    // The newest watcher of the address holding the most, when that holds
    // at least two more than `address`.
    std::optional<std::int64_t> watcherVictim(const std::string& address) const;
    // Whether a handshake from `address` may start as far as finished
    // handshakes go: one left over the `underWay` that may finish too, and
    // one left for all.
    bool mayFinish(const std::string& address, int underWay, double rateNow) const;
    // Watchers from `address`.
    int readyFrom(const std::string& address) const;
    // Moves a waiting connection into its handshake.
    void start(std::int64_t id, Lane lane, double now);
    double dueAt(const Entry& entry) const;
    void remove(std::int64_t id);
    // Keeps `roomIndex_` in step with a holding whose room held `before`.
    void indexRoom(Holdings::iterator holding, std::size_t before);
    // Keeps `dues_` in step with an entry whose stage or times changed.
    void setDue(std::int64_t id, Entry& entry);
    Allowance& allowanceOf(const std::string& address, double rateNow);
    Allowance& failuresOf(const std::string& address, double rateNow);
    void prove(const std::string& address, double rateNow);
    // Picks one of `byAddress`'s keys at random, then one of its ids.
    template <typename Map>
    std::int64_t pick(const Map& byAddress);

    RemoteServer::Limits limits_;
    std::mt19937_64 random_;
    std::map<std::int64_t, Entry> entries_;
    Holdings holdings_;
    std::map<std::string, Peer> peers_;
    // The holdings with connections in the room, by how many: who holds the
    // most is known without looking at every address.
    std::set<std::pair<std::size_t, const std::string*>> roomIndex_;
    // Every connection not yet ready, by when it is overdue.
    std::set<std::pair<double, std::int64_t>> dues_;
    std::size_t inRoom_ = 0;
    int waiting_ = 0;
    int openHandshaking_ = 0;
    int provenHandshaking_ = 0;
    int ready_ = 0;
    // Handshakes that may finish, per address and for all.
    std::map<std::string, Allowance> allowances_;
    std::optional<Allowance> all_;
    // What the open lane may start.
    std::optional<Allowance> open_;
    // Proven addresses: when each last proved the code, and its allowance
    // of failures in the proven lane.
    std::map<std::string, double> proven_;
    std::map<std::string, Allowance> failures_;
};

} // namespace tavrick
