#include "NetworkDiagnostics/TrafficProducer.h"

#include "Support/Clock.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

namespace tavrick {

namespace {

// A pid as /proc names its folders: digits only.
std::optional<std::int32_t> pidOf(std::string_view name) {
    if (name.empty() || name.front() < '0' || name.front() > '9') return std::nullopt;
    auto pid = parseWholeNumber<std::int32_t>(name);
    if (!pid || *pid <= 0) return std::nullopt;
    return pid;
}

// The process's start time in clock ticks since boot (field 22 of stat), so
// a reused pid is a new process.
std::optional<std::uint64_t> startTime(const FileSystemRoot& root, std::int32_t pid) {
    auto stat = root.readText("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) return std::nullopt;
    // The name in parentheses may hold spaces and parentheses: fields start
    // after the last ")".
    auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    auto fields = splitWhitespace(std::string_view(*stat).substr(close + 1));
    // fields[0] is the state (field 3), so field 22 is fields[19].
    if (fields.size() < 20) return std::nullopt;
    return parseWholeNumber<std::uint64_t>(fields[19]);
}

// Calls `each` with the name of every entry of an open folder.
template <typename Each>
void forEachEntry(int folder, std::vector<char>& buffer, Each each) {
    if (buffer.size() < 16384) buffer.resize(16384);
    while (true) {
        const ssize_t n = ::getdents64(folder, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            if (entry->d_reclen == 0) return;
            at += entry->d_reclen;
            each(std::string_view(entry->d_name));
        }
    }
}

// The inode of a "socket:[12345]" link target.
std::optional<std::uint64_t> socketInode(std::string_view target) {
    constexpr std::string_view prefix = "socket:[";
    if (!startsWith(target, prefix) || target.back() != ']') return std::nullopt;
    return parseWholeNumber<std::uint64_t>(target.substr(prefix.size(), target.size() - prefix.size() - 1));
}

// The process's short name, cleaned so it can never break a row.
std::string shortName(const FileSystemRoot& root, std::int32_t pid) {
    auto comm = root.readText("/proc/" + std::to_string(pid) + "/comm", 64).value_or("");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    std::string name = printable(comm, 64);
    return name.empty() ? "(unknown)" : name;
}

std::string endpointText(const SocketRecord& s, bool local) {
    const auto& bytes = local ? s.localAddress : s.remoteAddress;
    const std::uint16_t port = local ? s.localPort : s.remotePort;
    std::string address;
    bool wildcard = true;
    for (std::size_t i = 0; i < (s.ipv6 ? 16u : 4u); ++i)
        if (bytes[i]) wildcard = false;
    if (wildcard) {
        address = "*";
    } else {
        char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = {};
        ::inet_ntop(s.ipv6 ? AF_INET6 : AF_INET, bytes.data(), text, INET6_ADDRSTRLEN);
        address = text;
    }
    return address + (s.ipv6 ? "." : ":") + (port ? std::to_string(port) : std::string("*"));
}

} // namespace

std::string stateName(const SocketRecord& s) {
    if (s.transport == TransportProtocol::udp) return {};
    switch (s.state) {
    case 1: return "Established";
    case 2: return "SynSent";
    case 3: return "SynReceived";
    case 4: return "FinWait1";
    case 5: return "FinWait2";
    case 6: return "TimeWait";
    case 7: return "Closed";
    case 8: return "CloseWait";
    case 9: return "LastAck";
    case 10: return "Listen";
    case 11: return "Closing";
    default: return {};
    }
}

std::string connectionLabel(const SocketRecord& s) {
    std::string label = rawValue(s.transport) + (s.ipv6 ? "6 " : "4 ");
    return label + endpointText(s, true) + "<->" + endpointText(s, false);
}

TrafficProducer::TrafficProducer(FileSystemRoot root, SocketSource sockets, double deadlineSeconds)
    : root_(std::move(root)), sockets_(std::move(sockets)), deadlineSeconds_(deadlineSeconds) {}

TrafficProducer::~TrafficProducer() {
    if (proc_ >= 0) ::close(proc_);
}

TrafficProducer& TrafficProducer::shared() {
    static TrafficProducer producer;
    return producer;
}

bool TrafficProducer::scan(std::int32_t pid, Descriptors& entry) {
    ++descriptorScans_;
    char path[32];
    auto end = std::to_chars(path, path + 16, pid).ptr;
    std::memcpy(end, "/fd", 4);
    entry.sockets.clear();
    entry.start.reset();
    entry.name.clear();
    const int folder = ::openat(proc_, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    std::vector<std::uint64_t> sockets;
    forEachEntry(folder, listing_, [&](std::string_view name) {
        if (name.empty() || name.front() == '.') return;
        char target[64];
        // The entry's name is the kernel's NUL-terminated one.
        const ssize_t n = ::readlinkat(folder, name.data(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return;
        if (auto inode = socketInode(std::string_view(target, static_cast<std::size_t>(n)))) sockets.push_back(*inode);
    });
    ::close(folder);
    entry.sockets = std::move(sockets);
    // The pid may belong to another process than at the last read.
    if (!entry.sockets.empty()) {
        entry.start = startTime(root_, pid);
        entry.name = shortName(root_, pid);
    }
    return true;
}

std::optional<std::map<TrafficProducer::ProcessKey, TrafficProducer::ProcessInfo>> TrafficProducer::holders(
    const std::vector<SocketRecord>& sockets) {
    std::unordered_map<std::uint64_t, const SocketRecord*> byInode;
    for (const auto& s : sockets)
        if (s.inode) byInode.emplace(s.inode, &s);

    if (proc_ < 0) proc_ = ::open(root_.path("/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_ < 0 || ::lseek(proc_, 0, SEEK_SET) != 0) return std::map<ProcessKey, ProcessInfo>{};
    std::vector<std::int32_t> pids;
    forEachEntry(proc_, listing_, [&](std::string_view name) {
        if (auto pid = pidOf(name)) pids.push_back(*pid);
    });
    std::sort(pids.begin(), pids.end());

    const double deadline = bootTimeSeconds() + deadlineSeconds_;
    std::map<std::int32_t, Descriptors> known;
    std::vector<std::int32_t> unread;
    // A walk cut short leaves nothing to trust: the next one reads every process.
    auto late = [&] {
        if (bootTimeSeconds() <= deadline) return false;
        descriptors_.clear();
        return true;
    };
    // A process is read again when it is new or its descriptor count moved;
    // one whose descriptors are closed to this reader is remembered as such.
    for (const std::int32_t pid : pids) {
        if (late()) return std::nullopt;
        char path[32];
        auto end = std::to_chars(path, path + 16, pid).ptr;
        std::memcpy(end, "/fd", 4);
        struct stat folder {};
        if (::fstatat(proc_, path, &folder, 0) != 0) continue;
        const auto count = static_cast<std::int64_t>(folder.st_size);
        auto before = descriptors_.find(pid);
        Descriptors entry;
        if (before != descriptors_.end() && before->second.count == count) {
            entry = std::move(before->second);
            unread.push_back(pid);
        } else {
            entry.count = count;
            scan(pid, entry);
        }
        known.emplace(pid, std::move(entry));
    }

    // Each socket goes to one process (a socket shared after a fork is
    // charged to the lowest pid that holds it).
    std::unordered_map<std::uint64_t, std::int32_t> holder;
    auto mapHolders = [&] {
        holder.clear();
        for (const auto& [pid, entry] : known)
            for (std::uint64_t inode : entry.sockets)
                if (byInode.count(inode)) holder.emplace(inode, pid);
    };
    mapHolders();
    // A socket no process is known to hold: a descriptor was replaced while
    // the count stayed. Every process not read in this sample is read once;
    // a socket still without a holder then (another user's, for a reader
    // without root, or one no process holds) is not searched for again.
    const uid_t self = ::geteuid();
    bool unknown = false;
    for (const auto& s : sockets) {
        if (!s.inode || holder.count(s.inode) || unowned_.count(s.inode)) continue;
        if (self != 0 && s.uid != self) continue;
        unknown = true;
        break;
    }
    if (unknown) {
        for (const std::int32_t pid : unread) {
            if (late()) return std::nullopt;
            scan(pid, known[pid]);
        }
        mapHolders();
    }
    std::unordered_set<std::uint64_t> unowned;
    for (const auto& s : sockets)
        if (s.inode && !holder.count(s.inode)) unowned.insert(s.inode);
    unowned_ = std::move(unowned);

    std::map<ProcessKey, ProcessInfo> out;
    for (const auto& s : sockets) {
        auto at = s.inode ? holder.find(s.inode) : holder.end();
        if (at == holder.end()) continue;
        const Descriptors& entry = known[at->second];
        if (!entry.start) continue;
        auto& info = out[ProcessKey{at->second, *entry.start}];
        if (info.name.empty()) info.name = entry.name;
        info.sockets.push_back(s);
    }
    descriptors_ = std::move(known);
    return out;
}

std::string TrafficProducer::processLine(const std::string& name, std::int32_t pid, const Totals& total,
                                         bool connections) {
    // With the state column a process row carries an empty state.
    return name + "." + std::to_string(pid) + "," + std::to_string(total.in) + "," + std::to_string(total.out) +
           (connections ? ",,\n" : ",\n");
}

namespace {

// A socket's key between samples: its cookie, or its inode on kernels that give none.
std::uint64_t socketID(const SocketRecord& s) { return s.cookie ? s.cookie : s.inode; }

// Far more sockets than a desktop closes between two deliveries of closures.
constexpr std::size_t mostDeparted = 65536;

} // namespace

void TrafficProducer::charge(SocketState& state, std::uint64_t in, std::uint64_t out) {
    auto total = totals_.find(state.owner);
    // Only increases count: a counter that went back adds nothing.
    if (in > state.in) {
        if (total != totals_.end()) total->second.in += in - state.in;
        state.in = in;
    }
    if (out > state.out) {
        if (total != totals_.end()) total->second.out += out - state.out;
        state.out = out;
    }
}

void TrafficProducer::addClosed(const std::vector<ClosedSocket>& closed) {
    std::lock_guard guard(lock_);
    for (const ClosedSocket& socket : closed) {
        if (!socket.cookie) continue;
        SocketState* state = nullptr;
        if (auto at = socketStates_.find(socket.cookie); at != socketStates_.end())
            state = &at->second;
        else if (auto gone = departed_.find(socket.cookie); gone != departed_.end())
            state = &gone->second.state;
        // A closure reported twice, or of a socket never seen held, adds nothing.
        if (!state || state->closed) continue;
        charge(*state, socket.bytesIn, socket.bytesOut);
        state->closed = true;
    }
    ++deliveries_;
    // A socket that left the table before the last delivery had its closure
    // reported by now, or it never will be.
    std::erase_if(departed_, [&](const auto& entry) { return entry.second.delivery + 2 <= deliveries_; });
}

std::optional<std::string> TrafficProducer::table(bool connections) {
    auto sockets = sockets_();
    if (!sockets) return std::nullopt;
    std::lock_guard guard(lock_);
    auto processes = holders(*sockets);
    if (!processes) return std::nullopt;

    std::unordered_set<std::uint64_t> held;
    for (const auto& [key, info] : *processes)
        for (const auto& s : info.sockets) held.insert(socketID(s));
    std::map<std::uint64_t, SocketState> seen;
    // A socket its process closed stays in the table a while with no holder
    // (closing, or waiting out its time): what it still moves, and its final
    // counts, belong to the process that held it.
    for (const auto& s : *sockets) {
        const std::uint64_t id = socketID(s);
        if (!id || held.count(id)) continue;
        auto last = socketStates_.find(id);
        if (last == socketStates_.end()) continue;
        SocketState state = last->second;
        if (!state.closed) charge(state, s.bytesIn, s.bytesOut);
        seen[id] = state;
    }

    std::map<ProcessKey, Totals> totals;
    std::string text = connections ? ",bytes_in,bytes_out,state,\n" : ",bytes_in,bytes_out,\n";
    for (auto& [key, info] : *processes) {
        Totals total;
        if (auto it = totals_.find(key); it != totals_.end()) total = it->second;
        for (const auto& s : info.sockets) {
            const std::uint64_t id = socketID(s);
            auto last = socketStates_.find(id);
            const SocketState before = last == socketStates_.end() ? SocketState{} : last->second;
            // Only increases count: a counter that went back adds nothing.
            if (s.bytesIn > before.in) total.in += s.bytesIn - before.in;
            if (s.bytesOut > before.out) total.out += s.bytesOut - before.out;
            seen[id] = SocketState{std::max(s.bytesIn, before.in), std::max(s.bytesOut, before.out), key, before.closed};
        }
        totals[key] = total;
        text += processLine(info.name, key.pid, total, connections);
        if (!connections) continue;
        for (const auto& s : info.sockets)
            text += connectionLabel(s) + "," + std::to_string(s.bytesIn) + "," + std::to_string(s.bytesOut) + "," +
                    stateName(s) + ",\n";
    }
    // Processes that hold no socket now keep their totals while they live.
    for (const auto& [key, total] : totals_) {
        if (totals.count(key)) continue;
        auto start = startTime(root_, key.pid);
        if (!start || *start != key.start) continue;
        totals[key] = total;
        text += processLine(shortName(root_, key.pid), key.pid, total, connections);
    }
    // Sockets that left the table wait for their closure, while closures come.
    if (deliveries_ > 0) {
        for (const auto& [id, state] : socketStates_)
            if (!seen.count(id) && !state.closed) departed_[id] = Departed{state, deliveries_};
        while (departed_.size() > mostDeparted) departed_.erase(departed_.begin());
    }
    socketStates_ = std::move(seen);
    totals_ = std::move(totals);
    return text;
}

} // namespace tavrick
