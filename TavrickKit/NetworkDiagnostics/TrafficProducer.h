#pragma once

#include "SocketDiagnostics.h"
#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrick {

// Produces the per-process traffic table that NetTop parses, from the
// kernel's socket table: sockets are charged to the processes that hold
// them (through the socket inodes in /proc/PID/fd).
//
// A process's counters only grow: each socket's last counts are kept and
// only their increase is added to its process, so a socket that closes
// takes none of its bytes away from the process total. Bytes a socket moved
// between two samples before it closed are not seen. UDP sockets carry no
// byte counts on Linux, and sockets of other users have no process unless
// this program runs as root.
class TrafficProducer {
public:
    using SocketSource = std::function<std::optional<std::vector<SocketRecord>>()>;

    explicit TrafficProducer(FileSystemRoot root = FileSystemRoot(), SocketSource sockets = readSocketTable,
                             double deadlineSeconds = 5);

    // The one producer of the process, shared by every sampler.
    static TrafficProducer& shared();

    // The table's text: a header line, then a line per process holding
    // sockets ("name.pid,in,out,"), followed, when `connections` is true, by
    // a line per socket of that process ("tcp4 a:1<->b:2,in,out,State,").
    // Nothing when the socket table cannot be read or the walk over the
    // processes misses its deadline. Any thread.
    std::optional<std::string> table(bool connections);

private:
    struct ProcessKey {
        std::int32_t pid;
        std::uint64_t start;
        auto operator<=>(const ProcessKey&) const = default;
    };
    struct ProcessInfo {
        std::string name;
        std::vector<SocketRecord> sockets;
    };
    struct Totals {
        std::uint64_t in = 0;
        std::uint64_t out = 0;
    };

    static std::string processLine(const std::string& name, std::int32_t pid, const Totals& total, bool connections);
    std::optional<std::map<ProcessKey, ProcessInfo>> holders(const std::vector<SocketRecord>& sockets) const;

    FileSystemRoot root_;
    SocketSource sockets_;
    double deadlineSeconds_;
    std::mutex lock_;
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> lastSocketCounts_;
    std::map<ProcessKey, Totals> totals_;
};

// The socket line's label, "tcp4 192.168.1.20:52100<->203.0.113.10:443".
std::string connectionLabel(const SocketRecord& socket);
// "Established", "Listen" … for a TCP state number; empty for UDP.
std::string stateName(const SocketRecord& socket);

} // namespace tavrick
