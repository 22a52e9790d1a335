// The longest time the interface thread's event loop does not turn while the
// network probe of the watcher and of the connection checks looks the router
// up, on a machine whose routing table holds 200,000 routes (a router that
// carries a full internet table, a host with many tunnels or containers).
//
// The benchmark enters a network namespace of its own (root, or
// CAP_SYS_ADMIN and CAP_NET_ADMIN; it says so and stops otherwise), makes a
// veth pair with the router's address on the far end and a default route
// via it, and adds the host routes 10.0.0.0, 10.0.0.1, ... in bulk over
// rtnetlink. Then, on a Qt event loop, it runs the probe again and again,
// 50 ms apart (the router answers at once, so the probe is the lookup and one
// echo), while a precise 1 ms timer notes the time between its turns:
// `longest_gap_ms` is the longest, `p99_gap_ms` the 99th percentile.
// `lookup_ms` is how long a whole probe took, on average.
//
//   bench_RouterLookupStall  (TAVRICK_ROUTES: how many routes, default 200000;
//   TAVRICK_PROBES: how many probes, default 20)

#include "Models/Network/NetworkProbe.h"
#include "NetworkDiagnostics/NetlinkSocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tavrick;

int fromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool addHostRoutes(int count, int index, const char* gateway) {
    auto socket = NetlinkSocket::open(NETLINK_ROUTE);
    if (!socket) return false;
    in_addr via{};
    ::inet_pton(AF_INET, gateway, &via);
    std::vector<std::uint8_t> batch;
    auto flush = [&] {
        const ssize_t sent = ::send(socket->fd(), batch.data(), batch.size(), 0);
        const bool whole = sent == static_cast<ssize_t>(batch.size());
        batch.clear();
        socket->readPending();
        return whole;
    };
    for (int i = 0; i < count; ++i) {
        rtmsg route{};
        route.rtm_family = AF_INET;
        route.rtm_dst_len = 32;
        route.rtm_table = RT_TABLE_MAIN;
        route.rtm_protocol = RTPROT_STATIC;
        route.rtm_scope = RT_SCOPE_UNIVERSE;
        route.rtm_type = RTN_UNICAST;
        // Sized once and copied into, rather than grown by insert: GCC's
        // optimiser otherwise warns of a copy past the header it can't prove.
        std::vector<std::uint8_t> message(NLMSG_HDRLEN + NLMSG_ALIGN(sizeof route));
        std::memcpy(message.data() + NLMSG_HDRLEN, &route, sizeof route);
        const std::uint32_t destination = htonl(0x0a000000u + static_cast<std::uint32_t>(i));
        appendNetlinkAttribute(message, RTA_DST,
                               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&destination), 4));
        appendNetlinkAttribute(message, RTA_GATEWAY,
                               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&via), 4));
        appendNetlinkAttribute(message, RTA_OIF, static_cast<std::uint32_t>(index));
        nlmsghdr header{};
        header.nlmsg_len = static_cast<std::uint32_t>(message.size());
        header.nlmsg_type = RTM_NEWROUTE;
        header.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL;
        header.nlmsg_seq = static_cast<std::uint32_t>(i + 1);
        std::memcpy(message.data(), &header, sizeof header);
        batch.insert(batch.end(), message.begin(), message.end());
        if (batch.size() > 60000 && !flush()) return false;
    }
    return batch.empty() || flush();
}

// The namespace with its routes, made once for the whole program.
std::string prepared() {
    static const std::string failure = [] () -> std::string {
        if (::unshare(CLONE_NEWNET) != 0) return "no network namespace of our own (needs root)";
        if (!run("ip link set lo up && ip link add tb0 type veth peer name tb1 && ip link set tb0 up && "
                 "ip link set tb1 up && ip address add 192.0.2.10/24 dev tb0 && "
                 "ip address add 192.0.2.1/24 dev tb1 && ip route add default via 192.0.2.1 dev tb0"))
            return "cannot make the veth pair and its default route";
        const int index = static_cast<int>(::if_nametoindex("tb0"));
        if (!addHostRoutes(fromEnvironment("TAVRICK_ROUTES", 200000), index, "192.0.2.1"))
            return "cannot add the routes";
        return {};
    }();
    return failure;
}

void BM_RouterLookupStall(benchmark::State& state) {
    if (const std::string failure = prepared(); !failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const int probes = fromEnvironment("TAVRICK_PROBES", 20);
    std::vector<double> gaps;
    double probeSeconds = 0;
    bool found = true;
    for (auto _ : state) {
        gaps.clear();
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gaps.push_back(static_cast<double>(now - last) / 1e6);
            last = now;
        });
        tick.start();
        auto loop = [&]() -> QCoro::Task<void> {
            // A few turns first, so the timer has a gap to compare with.
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            for (int i = 0; i < probes; ++i) {
                QElapsedTimer one;
                one.start();
                const NetworkProbe::Result result = co_await NetworkProbe::run(false);
                probeSeconds += static_cast<double>(one.nsecsElapsed()) / 1e9;
                found = found && result.router == std::optional<std::string>("192.0.2.1");
                // Probes come seconds apart in the program: the loop turns
                // between them here too, so each gap is one probe's.
                co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            app.quit();
        };
        loop();
        app.exec();
        tick.stop();
    }
    if (!found) state.SkipWithError("the router was not found");
    std::sort(gaps.begin(), gaps.end());
    state.counters["longest_gap_ms"] = gaps.empty() ? 0 : gaps.back();
    state.counters["p99_gap_ms"] = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
    state.counters["lookup_ms"] = probeSeconds * 1000 / probes;
}

BENCHMARK(BM_RouterLookupStall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
