#include "TrafficProducer.h"

#include "Support/Clock.h"
#include "Support/Text.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <charconv>
#include <unordered_map>

namespace tavrick {

namespace {

std::optional<std::int32_t> pidOf(const std::string& name) {
    std::int32_t pid = 0;
    auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (name.empty() || ec != std::errc() || ptr != name.data() + name.size() || pid <= 0) return std::nullopt;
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
    std::uint64_t start = 0;
    auto f = fields[19];
    auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), start);
    if (ec != std::errc()) return std::nullopt;
    return start;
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

TrafficProducer& TrafficProducer::shared() {
    static TrafficProducer producer;
    return producer;
}

std::optional<std::map<TrafficProducer::ProcessKey, TrafficProducer::ProcessInfo>> TrafficProducer::holders(
    const std::vector<SocketRecord>& sockets) const {
    std::unordered_map<std::uint64_t, const SocketRecord*> byInode;
    for (const auto& s : sockets)
        if (s.inode) byInode.emplace(s.inode, &s);

    const double deadline = bootTimeSeconds() + deadlineSeconds_;
    std::map<ProcessKey, ProcessInfo> out;
    std::unordered_map<std::uint64_t, bool> claimed;
    for (const auto& entry : root_.list("/proc")) {
        auto pid = pidOf(entry);
        if (!pid) continue;
        if (bootTimeSeconds() > deadline) return std::nullopt;
        const std::string base = "/proc/" + entry;
        std::vector<SocketRecord> held;
        for (const auto& fd : root_.list(base + "/fd")) {
            auto target = root_.readLink(base + "/fd/" + fd);
            if (!target || !startsWith(*target, "socket:[")) continue;
            std::uint64_t inode = 0;
            auto digits = std::string_view(*target).substr(8);
            std::from_chars(digits.data(), digits.data() + digits.size(), inode);
            auto it = byInode.find(inode);
            // A socket shared after a fork is charged to one process only.
            if (it == byInode.end() || claimed[inode]) continue;
            claimed[inode] = true;
            held.push_back(*it->second);
        }
        if (held.empty()) continue;
        auto start = startTime(root_, *pid);
        if (!start) continue;
        out.emplace(ProcessKey{*pid, *start}, ProcessInfo{shortName(root_, *pid), std::move(held)});
    }
    return out;
}

std::string TrafficProducer::processLine(const std::string& name, std::int32_t pid, const Totals& total,
                                         bool connections) {
    // With the state column a process row carries an empty state.
    return name + "." + std::to_string(pid) + "," + std::to_string(total.in) + "," + std::to_string(total.out) +
           (connections ? ",,\n" : ",\n");
}

std::optional<std::string> TrafficProducer::table(bool connections) {
    auto sockets = sockets_();
    if (!sockets) return std::nullopt;
    auto processes = holders(*sockets);
    if (!processes) return std::nullopt;

    std::lock_guard guard(lock_);
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> seen;
    std::map<ProcessKey, Totals> totals;
    std::string text = connections ? ",bytes_in,bytes_out,state,\n" : ",bytes_in,bytes_out,\n";
    for (auto& [key, info] : *processes) {
        Totals total;
        if (auto it = totals_.find(key); it != totals_.end()) total = it->second;
        for (const auto& s : info.sockets) {
            const std::uint64_t id = s.cookie ? s.cookie : s.inode;
            auto last = lastSocketCounts_.find(id);
            std::uint64_t lastIn = last == lastSocketCounts_.end() ? 0 : last->second.first;
            std::uint64_t lastOut = last == lastSocketCounts_.end() ? 0 : last->second.second;
            // Only increases count: a counter that went back adds nothing.
            if (s.bytesIn > lastIn) total.in += s.bytesIn - lastIn;
            if (s.bytesOut > lastOut) total.out += s.bytesOut - lastOut;
            seen[id] = {std::max(s.bytesIn, lastIn), std::max(s.bytesOut, lastOut)};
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
    lastSocketCounts_ = std::move(seen);
    totals_ = std::move(totals);
    return text;
}

} // namespace tavrick
