#include "NetworkDiagnostics/TrafficProducer.h"

#include "Support/Clock.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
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

void appendNumber(std::string& text, std::uint64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

void appendEndpoint(std::string& text, const SocketRecord& s, bool local) {
    const auto& bytes = local ? s.localAddress : s.remoteAddress;
    const std::uint16_t port = local ? s.localPort : s.remotePort;
    bool wildcard = true;
    for (std::size_t i = 0; i < (s.ipv6 ? 16u : 4u); ++i)
        if (bytes[i]) wildcard = false;
    if (wildcard) {
        text += '*';
    } else if (!s.ipv6) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (i) text += '.';
            appendNumber(text, bytes[i]);
        }
    } else {
        char address[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, bytes.data(), address, sizeof address);
        text += address;
    }
    text += s.ipv6 ? '.' : ':';
    if (port)
        appendNumber(text, port);
    else
        text += '*';
}

std::string_view stateText(const SocketRecord& s) {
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

void appendConnectionLabel(std::string& text, const SocketRecord& s) {
    text += rawValue(s.transport);
    text += s.ipv6 ? "6 " : "4 ";
    appendEndpoint(text, s, true);
    text += "<->";
    appendEndpoint(text, s, false);
}

// A socket's key between samples: its cookie, or its inode on kernels that give none.
std::uint64_t socketID(const SocketRecord& s) { return s.cookie ? s.cookie : s.inode; }

// Far more sockets than a desktop closes between two deliveries of closures.
constexpr std::size_t mostDeparted = 65536;
// Far more deliveries than come between two tables (one comes before each).
constexpr std::size_t mostPendingDeliveries = 64;

constexpr std::uint32_t noHolder = ~std::uint32_t{0};

} // namespace

std::string stateName(const SocketRecord& s) { return std::string(stateText(s)); }

std::string connectionLabel(const SocketRecord& s) {
    std::string label;
    appendConnectionLabel(label, s);
    return label;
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

bool TrafficProducer::scan(Descriptors& entry) {
    ++descriptorScans_;
    char path[32];
    auto end = std::to_chars(path, path + 16, entry.pid).ptr;
    std::memcpy(end, "/fd", 4);
    entry.sockets.clear();
    entry.start.reset();
    entry.name.clear();
    const int folder = ::openat(proc_, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    forEachEntry(folder, listing_, [&](std::string_view name) {
        if (name.empty() || name.front() == '.') return;
        char target[64];
        // The entry's name is the kernel's NUL-terminated one.
        const ssize_t n = ::readlinkat(folder, name.data(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return;
        if (auto inode = socketInode(std::string_view(target, static_cast<std::size_t>(n))))
            entry.sockets.push_back(*inode);
    });
    ::close(folder);
    // The pid may belong to another process than at the last read.
    if (!entry.sockets.empty()) {
        entry.start = startTime(root_, entry.pid);
        entry.name = shortName(root_, entry.pid);
    }
    return true;
}

bool TrafficProducer::holders(const std::vector<SocketRecord>& sockets) {
    held_.clear();
    if (proc_ < 0) proc_ = ::open(root_.path("/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_ < 0 || ::lseek(proc_, 0, SEEK_SET) != 0) return true;
    pids_.clear();
    forEachEntry(proc_, listing_, [&](std::string_view name) {
        if (auto pid = pidOf(name)) pids_.push_back(*pid);
    });
    std::sort(pids_.begin(), pids_.end());

    const double deadline = bootTimeSeconds() + deadlineSeconds_;
    // A walk cut short leaves nothing to trust: the next one reads every process.
    auto late = [&] {
        if (bootTimeSeconds() <= deadline) return false;
        descriptors_.clear();
        nextDescriptors_.clear();
        return true;
    };
    // A process is read again when it is new or its descriptor count moved;
    // one whose descriptors are closed to this reader is remembered as such.
    // Both lists are in pid order, so the last walk's entry of a pid is found
    // by walking along.
    std::vector<Descriptors>& known = nextDescriptors_;
    known.clear();
    std::vector<std::uint32_t> unread;
    auto before = descriptors_.begin();
    for (const std::int32_t pid : pids_) {
        if (late()) return false;
        char path[32];
        auto end = std::to_chars(path, path + 16, pid).ptr;
        std::memcpy(end, "/fd", 4);
        struct stat folder {};
        if (::fstatat(proc_, path, &folder, 0) != 0) continue;
        const auto count = static_cast<std::int64_t>(folder.st_size);
        while (before != descriptors_.end() && before->pid < pid) ++before;
        if (before != descriptors_.end() && before->pid == pid && before->count == count) {
            unread.push_back(static_cast<std::uint32_t>(known.size()));
            known.push_back(std::move(*before));
        } else {
            Descriptors& entry = known.emplace_back();
            entry.pid = pid;
            entry.count = count;
            scan(entry);
        }
    }

    // Each socket goes to one process (a socket shared after a fork is
    // charged to the lowest pid that holds it): the table's inodes, each
    // with the first process in pid order that holds it.
    std::unordered_map<std::uint64_t, std::uint32_t> holder;
    holder.reserve(sockets.size());
    for (const auto& s : sockets)
        if (s.inode) holder.emplace(s.inode, noHolder);
    auto mapHolders = [&] {
        for (auto& [inode, process] : holder) process = noHolder;
        for (std::uint32_t process = 0; process < known.size(); ++process)
            for (std::uint64_t inode : known[process].sockets)
                if (auto at = holder.find(inode); at != holder.end() && at->second == noHolder)
                    at->second = process;
    };
    mapHolders();
    // A socket no process is known to hold: a descriptor was replaced while
    // the count stayed. Every process not read in this sample is read once;
    // a socket still without a holder then (another user's, for a reader
    // without root, or one no process holds) is not searched for again.
    const uid_t self = ::geteuid();
    bool unknown = false;
    for (const auto& s : sockets) {
        if (!s.inode || holder.find(s.inode)->second != noHolder || unowned_.count(s.inode)) continue;
        if (self != 0 && s.uid != self) continue;
        unknown = true;
        break;
    }
    if (unknown) {
        for (const std::uint32_t process : unread) {
            if (late()) return false;
            scan(known[process]);
        }
        mapHolders();
    }
    std::unordered_set<std::uint64_t> unowned;
    for (const auto& [inode, process] : holder)
        if (process == noHolder) unowned.insert(inode);
    unowned_ = std::move(unowned);

    for (std::uint32_t index = 0; index < sockets.size(); ++index) {
        const auto& s = sockets[index];
        if (!s.inode) continue;
        const std::uint32_t process = holder.find(s.inode)->second;
        if (process == noHolder || !known[process].start) continue;
        held_.push_back(Held{process, index});
    }
    // By process, each one's sockets in the table's order.
    std::sort(held_.begin(), held_.end());
    std::swap(descriptors_, nextDescriptors_);
    return true;
}

void TrafficProducer::appendProcessLine(std::string& text, std::string_view name, std::int32_t pid,
                                        const Totals& total, bool connections) {
    text += name;
    text += '.';
    appendNumber(text, static_cast<std::uint64_t>(pid));
    text += ',';
    appendNumber(text, total.in);
    text += ',';
    appendNumber(text, total.out);
    // With the state column a process row carries an empty state.
    text += connections ? ",,\n" : ",\n";
}

TrafficProducer::Totals* TrafficProducer::totalsOf(const ProcessKey& key) {
    auto at = std::lower_bound(totals_.begin(), totals_.end(), key,
                               [](const auto& entry, const ProcessKey& k) { return entry.first < k; });
    return at != totals_.end() && at->first == key ? &at->second : nullptr;
}

void TrafficProducer::charge(SocketState& state, std::uint64_t in, std::uint64_t out) {
    Totals* total = totalsOf(state.owner);
    // Only increases count: a counter that went back adds nothing.
    if (in > state.in) {
        if (total) total->in += in - state.in;
        state.in = in;
    }
    if (out > state.out) {
        if (total) total->out += out - state.out;
        state.out = out;
    }
}

void TrafficProducer::addClosed(const std::vector<ClosedSocket>& closed) {
    // The interface thread hands these over: it must not wait for a walk.
    std::lock_guard guard(pendingLock_);
    pending_.push_back(closed);
    if (pending_.size() > mostPendingDeliveries) pending_.erase(pending_.begin());
}

void TrafficProducer::chargeClosed(const std::vector<ClosedSocket>& closed) {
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
    auto table = sockets_();
    if (!table) return std::nullopt;
    const std::vector<SocketRecord>& sockets = *table;
    std::lock_guard guard(lock_);
    // The closures delivered since the last table, in the order they came.
    std::vector<std::vector<ClosedSocket>> delivered;
    {
        std::lock_guard pendingGuard(pendingLock_);
        delivered.swap(pending_);
    }
    for (const auto& closed : delivered) chargeClosed(closed);
    if (!holders(sockets)) return std::nullopt;

    std::unordered_set<std::uint64_t> held;
    held.reserve(held_.size());
    for (const Held& h : held_) held.insert(socketID(sockets[h.socket]));
    std::unordered_map<std::uint64_t, SocketState> seen;
    seen.reserve(sockets.size());
    // A socket its process closed stays in the table a while with no holder
    // (closing, or waiting out its time): what it still moves, and its final
    // counts, belong to the process that held it.
    for (const auto& s : sockets) {
        const std::uint64_t id = socketID(s);
        if (!id || held.count(id)) continue;
        auto last = socketStates_.find(id);
        if (last == socketStates_.end()) continue;
        SocketState state = last->second;
        if (!state.closed) charge(state, s.bytesIn, s.bytesOut);
        seen[id] = state;
    }

    std::vector<std::pair<ProcessKey, Totals>> totals;
    std::string text = connections ? ",bytes_in,bytes_out,state,\n" : ",bytes_in,bytes_out,\n";
    text.reserve(held_.size() * (connections ? 96 : 40) + 256);
    for (auto group = held_.begin(); group != held_.end();) {
        auto groupEnd = std::find_if(group, held_.end(), [&](const Held& h) { return h.process != group->process; });
        const Descriptors& entry = descriptors_[group->process];
        const ProcessKey key{entry.pid, *entry.start};
        Totals total;
        if (const Totals* last = totalsOf(key)) total = *last;
        for (auto h = group; h != groupEnd; ++h) {
            const SocketRecord& s = sockets[h->socket];
            const std::uint64_t id = socketID(s);
            auto last = socketStates_.find(id);
            const SocketState before = last == socketStates_.end() ? SocketState{} : last->second;
            // Only increases count: a counter that went back adds nothing.
            if (s.bytesIn > before.in) total.in += s.bytesIn - before.in;
            if (s.bytesOut > before.out) total.out += s.bytesOut - before.out;
            seen[id] = SocketState{std::max(s.bytesIn, before.in), std::max(s.bytesOut, before.out), key, before.closed};
        }
        totals.emplace_back(key, total);
        appendProcessLine(text, entry.name, key.pid, total, connections);
        if (connections) {
            for (auto h = group; h != groupEnd; ++h) {
                const SocketRecord& s = sockets[h->socket];
                appendConnectionLabel(text, s);
                text += ',';
                appendNumber(text, s.bytesIn);
                text += ',';
                appendNumber(text, s.bytesOut);
                text += ',';
                text += stateText(s);
                text += ",\n";
            }
        }
        group = groupEnd;
    }
    // Processes that hold no socket now keep their totals while they live.
    const auto holding = static_cast<std::ptrdiff_t>(totals.size());
    for (const auto& [key, total] : totals_) {
        const bool holds = std::binary_search(totals.begin(), totals.begin() + holding, std::pair(key, Totals{}),
                                              [](const auto& a, const auto& b) { return a.first < b.first; });
        if (holds) continue;
        auto start = startTime(root_, key.pid);
        if (!start || *start != key.start) continue;
        totals.emplace_back(key, total);
        appendProcessLine(text, shortName(root_, key.pid), key.pid, total, connections);
    }
    std::inplace_merge(totals.begin(), totals.begin() + holding, totals.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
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
