#pragma once

#include "NetworkDiagnostics/SocketDiagnostics.h"
#include "NetworkDiagnostics/TrafficClosedSocket.h"
#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavrick {

// Produces the per-process traffic table that NetTop parses, from the
// kernel's socket table: sockets are charged to the processes that hold
// them (through the socket inodes in /proc/PID/fd).
//
// A process's counters only grow: each socket's last counts are kept and
// only their increase is added to its process, so a socket that closes
// takes none of its bytes away from the process total. The bytes a TCP
// socket moved between its last sample and its close come with the final
// counts the kernel reports when it destroys the socket (only root hears
// those: the helper relays them, see addClosed()); they are charged to the
// process that held the socket when it was last seen. Without them those
// bytes go uncounted, as do those of a socket that opened and closed
// between two samples. UDP sockets carry no byte counts on Linux, and
// sockets of other users have no process unless this program runs as root.
//
// Which sockets each process holds is kept between samples: a process's
// descriptors are read again only when it is new or its descriptor count
// changed, and every process's only when the table holds a socket that no
// process is known to hold (a descriptor replaced by another one), once per
// such socket.
class TrafficProducer {
public:
    using SocketSource = std::function<std::optional<std::vector<SocketRecord>>()>;

    using ClosedSocket = ClosedTCPSocket;

    explicit TrafficProducer(FileSystemRoot root = FileSystemRoot(), SocketSource sockets = readSocketTable,
                             double deadlineSeconds = 5);
    ~TrafficProducer();
    TrafficProducer(const TrafficProducer&) = delete;
    TrafficProducer& operator=(const TrafficProducer&) = delete;

    // The one producer of the process, shared by every sampler.
    static TrafficProducer& shared();

    // The table's text: a header line, then a line per process holding
    // sockets ("name.pid,in,out,"), followed, when `connections` is true, by
    // a line per socket of that process ("tcp4 a:1<->b:2,in,out,State,").
    // Nothing when the socket table cannot be read or the walk over the
    // processes misses its deadline. Any thread.
    std::optional<std::string> table(bool connections);

    // Charges the final counts of closed sockets to the processes that held
    // them at the last sample (or the one before: a closure can be reported
    // after the sample that no longer found the socket). Each delivery ends
    // a round: sockets gone for two rounds are forgotten. Any thread, and it
    // never waits for a table being made: the delivery is kept and charged
    // when the next table begins.
    void addClosed(const std::vector<ClosedSocket>& closed);

    // How many process descriptor folders were read so far (for tests and
    // benchmarks of the cache).
    std::uint64_t descriptorScans() const { return descriptorScans_; }

private:
    struct ProcessKey {
        std::int32_t pid;
        std::uint64_t start;
        auto operator<=>(const ProcessKey&) const = default;
    };
    struct Totals {
        std::uint64_t in = 0;
        std::uint64_t out = 0;
    };
    // What a process's descriptor folder said when it was last read.
    struct Descriptors {
        std::int32_t pid = 0;
        // The folder's size: the number of open descriptors (0 on kernels
        // before 6.2, where a changed set is found through unknown sockets).
        std::int64_t count = -1;
        std::vector<std::uint64_t> sockets;
        // Read when it held sockets.
        std::optional<std::uint64_t> start;
        std::string name;
    };
    // A socket of the table and the process holding it: indices into the
    // table and into descriptors_.
    struct Held {
        std::uint32_t process;
        std::uint32_t socket;
        auto operator<=>(const Held&) const = default;
    };
    // One socket's last counts and the process they were charged to, keyed
    // by the socket's cookie (its inode when the kernel gives no cookie).
    struct SocketState {
        std::uint64_t in = 0;
        std::uint64_t out = 0;
        ProcessKey owner{};
        // Its final counts were charged: nothing more is.
        bool closed = false;
    };
    // A socket no longer in the table, kept for a closure reported late.
    struct Departed {
        SocketState state;
        // The deliveries of closures seen when it left the table.
        std::uint64_t delivery = 0;
    };
    // Charges what the socket moved beyond `state`'s counts to its owner.
    void charge(SocketState& state, std::uint64_t in, std::uint64_t out);
    // Charges one delivery of closures and ends its round.
    void chargeClosed(const std::vector<ClosedSocket>& closed);
    // The running totals of a process, or null.
    Totals* totalsOf(const ProcessKey& key);

    static void appendProcessLine(std::string& text, std::string_view name, std::int32_t pid, const Totals& total,
                                  bool connections);
    // Finds the holder of every socket of the table: fills held_, sorted by
    // process then socket, from descriptors_. False when the walk over the
    // processes missed its deadline.
    bool holders(const std::vector<SocketRecord>& sockets);
    // Reads the process's descriptors into `entry`; false when they cannot be read.
    bool scan(Descriptors& entry);

    FileSystemRoot root_;
    SocketSource sockets_;
    double deadlineSeconds_;
    // Held by whoever makes a table, over the walk through the processes:
    // only pool threads take it. Everything below is its.
    std::mutex lock_;
    // Deliveries of closures not charged yet, oldest first.
    std::mutex pendingLock_;
    std::vector<std::vector<ClosedSocket>> pending_;
    int proc_ = -1;
    std::vector<char> listing_;
    std::vector<std::int32_t> pids_;
    // Every process of the last walk that could be looked at, by pid.
    std::vector<Descriptors> descriptors_;
    std::vector<Descriptors> nextDescriptors_;
    std::vector<Held> held_;
    // Sockets every process was searched for without finding a holder.
    std::unordered_set<std::uint64_t> unowned_;
    std::uint64_t descriptorScans_ = 0;
    std::unordered_map<std::uint64_t, SocketState> socketStates_;
    std::map<std::uint64_t, Departed> departed_;
    std::uint64_t deliveries_ = 0;
    // By process, in order.
    std::vector<std::pair<ProcessKey, Totals>> totals_;
};

// The socket line's label, "tcp4 192.168.1.20:52100<->203.0.113.10:443".
std::string connectionLabel(const SocketRecord& socket);
// "Established", "Listen" … for a TCP state number; empty for UDP.
std::string stateName(const SocketRecord& socket);

} // namespace tavrick
