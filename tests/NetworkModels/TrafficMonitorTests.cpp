/*
 * Drives TrafficMonitor with hand-written process tables, a manual clock and manual timers, so
 * that rates, socket identity, demands and signals can be checked to exact numbers. Tests of the
 * arithmetic hand a sample straight to apply and read the rows on return. Tests of scheduling
 * register a demand with require, and the monitor then pulls its samples from the fixture's queue,
 * where a gate can hold it. Those passes look up processes on another thread, so the tests wait
 * for passFinished before they read new rows. Executables are symlinks in a temporary /proc.
 */
#include "Models/Network/TrafficMonitor.h"

#include "Models/Network/TrafficSamplingModifier.h"

#include "EventLoopWait.h"
#include "NetworkModelFakes.h"
#include "PipeGate.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

namespace tavrick {
namespace {

namespace fs = std::filesystem;
using Connection = TrafficMonitor::Connection;

// Gives an established socket with both ports set. Tests that need a listener or a missing port
// change those fields on the result.
NetTopConnection tcp(std::string local, std::uint16_t localPort, std::string remote, std::uint16_t remotePort,
                     std::uint64_t in, std::uint64_t out, bool ipv6 = false) {
    NetTopConnection socket;
    socket.transport = TransportProtocol::tcp;
    socket.ipv6 = ipv6;
    socket.local = {std::move(local), localPort};
    socket.remote = {std::move(remote), remotePort};
    socket.state = "Established";
    socket.bytesIn = in;
    socket.bytesOut = out;
    return socket;
}

// Both endpoints keep their defaults. The monitor writes each as *:0 in the socket's id, takes the
// socket for a listener and gives it no scope.
NetTopConnection udpUnbound(std::uint64_t in = 0) {
    NetTopConnection socket;
    socket.transport = TransportProtocol::udp;
    socket.bytesIn = in;
    return socket;
}

// The totals are summed from the sockets, so a row cannot disagree with its own connections. The
// loop reads row.connections because the parameter has already been moved from.
NetTopProcess process(std::string name, std::int32_t pid, std::vector<NetTopConnection> sockets) {
    NetTopProcess row{std::move(name), pid, 0, 0, std::move(sockets)};
    for (const auto& socket : row.connections) {
        row.bytesIn += socket.bytesIn;
        row.bytesOut += socket.bytesOut;
    }
    return row;
}

// The environment's sampler holds a pointer to this fixture. A monitor made inside a test body
// goes before the fixture's members do, so the queue, gate and timers outlive it.
struct TrafficMonitorTest : ::testing::Test {
    test::TempDir root;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    test::ManualTimers timers;
    // What each pass samples, in turn; the last repeats. Nothing: the tool failed.
    std::deque<std::optional<std::vector<NetTopProcess>>> samples;
    // The argument of each sampling call, in order. Its size also tells how many passes have asked
    // for a sample.
    std::vector<bool> askedConnections;
    // When set, each sampling call awaits it, which lets a test act while a pass is under way.
    // When null, the sample comes back without a wait.
    test::Gate* gate = nullptr;
    int passes = 0;

    TrafficMonitorTest() {
        // By default pid 312 is the one process with an executable to read. Others, such as 400,
        // keep the name from the table and have no path.
        root.mkdir("/proc");
        exe(312, "/usr/bin/curl");
    }
    void exe(std::int32_t pid, const std::string& target) {
        const fs::path folder = root.mkdir("/proc/" + std::to_string(pid));
        // Creating a symlink fails where the name is taken, so an earlier link is removed first.
        // That lets a test give a pid a second program. The target need not exist, as only the
        // link's text matters here.
        fs::remove(folder / "exe");
        fs::create_symlink(target, folder / "exe");
    }

    // Counts the passes of `monitor`: a pass reads the processes' paths off
    // this thread, so the test waits for it to end.
    void countPasses(TrafficMonitor& monitor) {
        QObject::connect(&monitor, &TrafficMonitor::passFinished, [this] { ++passes; });
    }
    bool passed(int count) {
        return test::waitUntil([&] { return passes >= count; });
    }

    TrafficMonitor::Environment environment() {
        TrafficMonitor::Environment environment;
        environment.clock = clock;
        environment.makeTimer = timers.factory();
        environment.root = FileSystemRoot(root.path());
        environment.sample = [this](bool connections) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> {
            // Recorded before the gate, so a test can see that a pass has asked while its sample
            // is still held back.
            askedConnections.push_back(connections);
            if (gate) co_await gate->wait();
            // The queue must not be empty here, so a test that calls require fills it first. The
            // sample is picked after the wait: what the queue holds when the gate opens is what
            // the pass gets.
            auto sample = samples.front();
            if (samples.size() > 1) samples.pop_front();
            co_return sample;
        };
        return environment;
    }
};

TEST_F(TrafficMonitorTest, RatesComeFromSocketDeltasOverTheElapsedTime) {
    TrafficMonitor monitor(environment());
    // The first sample only sets the base: counters and first-seen times are stored, the rates are
    // 0 and updated stays empty.
    monitor.apply({process("curl", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 1000, 100),
                                         tcp("192.168.1.20", 52145, "203.0.113.5", 443, 5000, 500)}),
                   process("idle", 400, {})},
                  true);
    ASSERT_EQ(monitor.processes().size(), 2u);
    EXPECT_EQ(monitor.processes()[0].inPerSecond, 0); // nothing to compare with yet
    EXPECT_EQ(monitor.updated(), std::nullopt);

    // Two seconds divide every rate below. The first socket gives (3000 - 1000) / 2 = 1000 in and
    // (300 - 100) / 2 = 100 out. The second fell from 5000 to 400, so its delta is the whole 400,
    // giving 200. The third has no earlier count, so 800 / 2 = 400.
    clock->advance(2);
    monitor.apply({process("curl", 312,
                           {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 3000, 300), // moved 2000 / 200
                            tcp("192.168.1.20", 52145, "203.0.113.5", 443, 400, 40),   // went down: counts whole
                            tcp("192.168.1.20", 52146, "203.0.113.5", 443, 800, 80)}), // new: counts whole
                   process("idle", 400, {})},
                  true);
    const auto& curl = monitor.processes()[0];
    EXPECT_EQ(curl.pid, 312);
    EXPECT_EQ(curl.name, "curl");
    EXPECT_EQ(curl.path, "/usr/bin/curl");
    EXPECT_EQ(curl.responsiblePID, std::nullopt);
    EXPECT_EQ(curl.bytesIn, 4200u);
    ASSERT_EQ(curl.connections.size(), 3u);
    EXPECT_EQ(curl.connections[0].inPerSecond, 1000);
    EXPECT_EQ(curl.connections[0].outPerSecond, 100);
    EXPECT_EQ(curl.connections[1].inPerSecond, 200);
    EXPECT_EQ(curl.connections[2].inPerSecond, 400);
    // The process rate is the sum of its sockets' rates, 1000 + 200 + 400. It cannot come from the
    // process total, which fell from 6000 to 4200 when the second counter dropped.
    EXPECT_EQ(curl.inPerSecond, 1600);
    EXPECT_EQ(curl.outPerSecond, 160);
    // The first-seen time belongs to the socket: the new one gets the time of this pass, while the
    // one known before keeps its time of two seconds ago.
    EXPECT_EQ(curl.connections[2].firstSeen, clock->now());
    EXPECT_EQ(curl.connections[0].firstSeen, clock->now().adding(-2));
    EXPECT_EQ(curl.connections[0].scope, AddressScope::internet);
    const auto& idle = monitor.processes()[1];
    EXPECT_EQ(idle.name, "idle"); // no executable to read: the table's name
    EXPECT_EQ(idle.path, std::nullopt);
    EXPECT_EQ(idle.inPerSecond, 0);
    EXPECT_EQ(monitor.updated(), clock->now());
}

// An id is built from the pid, the transport with its IP version, and local>remote. Sockets that
// agree in all of these get #1, #2 and so on in table order, so ids stay unique within the
// process.
TEST_F(TrafficMonitorTest, IdenticalSocketsOfAProcessGetNumberedIds) {
    TrafficMonitor monitor(environment());
    monitor.apply({process("dns", 77, {udpUnbound(), udpUnbound(), udpUnbound(),
                                       tcp("fe80::1", 22, "fe80::2", 50000, 0, 0, true)})},
                  true);
    const auto& sockets = monitor.processes().at(0).connections;
    ASSERT_EQ(sockets.size(), 4u);
    EXPECT_EQ(sockets[0].id, "c77 udp4 *:0>*:0");
    EXPECT_EQ(sockets[1].id, "c77 udp4 *:0>*:0#1");
    EXPECT_EQ(sockets[2].id, "c77 udp4 *:0>*:0#2");
    // Addresses in ids carry no brackets, unlike the IPv6 addresses in remoteText.
    EXPECT_EQ(sockets[3].id, "c77 tcp6 fe80::1:22>fe80::2:50000");
    EXPECT_TRUE(sockets[0].isListener);
    EXPECT_EQ(sockets[0].scope, std::nullopt);
}

// What is known of a process is kept by pid until a sample lacks that pid. Only after such a gap
// do the same pid and the same socket addresses count as new.
TEST_F(TrafficMonitorTest, AnExitedProcessLosesItsIdentityAndSocketHistory) {
    TrafficMonitor monitor(environment());
    const auto curl = process("curl", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 1000, 100)});
    monitor.apply({curl}, true);
    const Date first = clock->now();
    exe(312, "/usr/bin/wget"); // the same pid, a new program
    clock->advance(2);
    monitor.apply({curl}, true);
    EXPECT_EQ(monitor.processes()[0].name, "curl"); // kept while the pid stays
    EXPECT_EQ(monitor.processes()[0].connections[0].firstSeen, first);
    clock->advance(2);
    const auto other = process("other", 500, {tcp("192.168.1.20", 40000, "203.0.113.9", 443, 10, 10)});
    // One sample without pid 312 is enough to drop its name and its socket counters.
    monitor.apply({other}, true); // gone
    ASSERT_EQ(monitor.processes().size(), 1u);
    clock->advance(2);
    monitor.apply({other, process("wget", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 1000, 100)})}, true);
    EXPECT_EQ(monitor.processes()[1].name, "wget");
    EXPECT_EQ(monitor.processes()[1].connections[0].firstSeen, clock->now());
    // 1000 bytes over two seconds. Had the old counters been kept, the unchanged 1000 would have
    // given a rate of 0.
    EXPECT_EQ(monitor.processes()[1].inPerSecond, 500); // counted whole, as a new socket
}

// The false flag only leaves the sockets out of the rows. Their counters are still compared
// between passes, so the process gets (3000 - 1000) / 2 = 1000.
TEST_F(TrafficMonitorTest, WithoutASocketDemandRowsHaveNoSocketsButStillMeasuredRates) {
    TrafficMonitor monitor(environment());
    monitor.apply({process("curl", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 1000, 100)})}, false);
    clock->advance(2);
    monitor.apply({process("curl", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 3000, 100)})}, false);
    EXPECT_TRUE(monitor.processes()[0].connections.empty());
    EXPECT_EQ(monitor.processes()[0].inPerSecond, 1000);
}

// Updated means a second sample was taken, whatever it held: on a machine
// where no process holds a socket the views leave their waiting state
// (rates need sockets of the sample before; a socket opened since counts
// from the next pass).
TEST_F(TrafficMonitorTest, ASecondSampleUpdatesEvenWithoutSockets) {
    TrafficMonitor monitor(environment());
    monitor.apply({}, true);
    EXPECT_EQ(monitor.updated(), std::nullopt);
    clock->advance(2);
    monitor.apply({}, true);
    EXPECT_EQ(monitor.updated(), clock->now());
    EXPECT_TRUE(monitor.processes().empty());
    clock->advance(2);
    // The sample before held no sockets at all, so curl's 800 bytes give 0 and not 400. This
    // differs from a new socket that joins a table which already had some, as that one is counted
    // whole. The next pass has a base again and gives (1800 - 800) / 2 = 500.
    monitor.apply({process("idle", 400, {}), process("curl", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 800, 80)})},
                  true);
    EXPECT_EQ(monitor.updated(), clock->now());
    EXPECT_EQ(monitor.processes()[1].inPerSecond, 0);
    clock->advance(2);
    monitor.apply({process("curl", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 1800, 80)})}, true);
    EXPECT_EQ(monitor.processes()[0].inPerSecond, 500);
}

// A new process's path and app scope are read on a pool thread: with that
// read held (its cgroup file is a pipe nobody writes yet), the interface
// thread goes on turning, and the pass ends once the read does, with the
// same rows a read on the spot would give.
TEST_F(TrafficMonitorTest, NewProcessesAreLookedUpOffTheInterfaceThread) {
    samples = {std::vector<NetTopProcess>{
        process("curl", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 1000, 100)})}};
    // The pipe has to be in place before the demand, because the first pass already opens this
    // file. The text names a plain session scope, for which the row has no responsiblePID.
    test::PipeGate lookup(root.path() / "proc/312/cgroup", "0::/user.slice/user-1000.slice/session-2.scope\n");
    ASSERT_TRUE(lookup.made());
    TrafficMonitor monitor(environment());
    countPasses(monitor);
    monitor.require(QUuid::createUuid(), true);
    ASSERT_TRUE(lookup.waitUntilReached());
    EXPECT_TRUE(test::eventLoopTurns());
    EXPECT_EQ(passes, 0);
    EXPECT_TRUE(monitor.processes().empty());
    lookup.release();
    ASSERT_TRUE(passed(1));
    // A read on this thread would block the test before it could call release, and the gate would
    // let go only at its own time limit. The pass would then still end with the right rows, so the
    // time limit has to be checked separately.
    EXPECT_FALSE(lookup.outwaited()) << "the interface thread read the process";
    ASSERT_EQ(monitor.processes().size(), 1u);
    EXPECT_EQ(monitor.processes()[0].name, "curl");
    EXPECT_EQ(monitor.processes()[0].path, "/usr/bin/curl");
    EXPECT_EQ(monitor.processes()[0].responsiblePID, std::nullopt);
}

// The two signals follow different rules. processesChanged needs a row that differs from before,
// while updatedChanged follows the time of the sample, which moves with every pass here from the
// second on. Three equal samples therefore give one and two signals.
TEST_F(TrafficMonitorTest, SignalsOnlyWhenSomethingDiffers) {
    TrafficMonitor monitor(environment());
    int processChanges = 0;
    int updatedChanges = 0;
    QObject::connect(&monitor, &TrafficMonitor::processesChanged, [&] { ++processChanges; });
    QObject::connect(&monitor, &TrafficMonitor::updatedChanged, [&] { ++updatedChanges; });
    const auto quiet = process("curl", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 1000, 100)});
    monitor.apply({quiet}, true);
    clock->advance(2);
    monitor.apply({quiet}, true); // rates appear (0 now, but measured): the rows are alike
    EXPECT_EQ(processChanges, 1);
    EXPECT_EQ(updatedChanges, 1);
    clock->advance(2);
    monitor.apply({quiet}, true);
    EXPECT_EQ(processChanges, 1);
    EXPECT_EQ(updatedChanges, 2);
}

// Follows one monitor from its first demand to its last release and back. Demands are kept by id:
// the first starts a pass at once, later ones join it, and the timer stays armed until none is
// left.
TEST_F(TrafficMonitorTest, SamplesOnlyWhileDemandedEveryTwoSecondsAfterAPass) {
    samples = {std::vector<NetTopProcess>{
        process("curl", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 1000, 100)})}};
    TrafficMonitor monitor(environment());
    countPasses(monitor);
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    monitor.require(a, false); // the first pass runs at once
    monitor.require(b, false); // no pass of its own
    // Neither demand wants sockets, yet the sampler is asked for them, because the rates are
    // worked out from socket counters.
    EXPECT_EQ(askedConnections, std::vector<bool>{true}); // always sampled with sockets
    ASSERT_TRUE(passed(1));
    EXPECT_EQ(monitor.processes().size(), 1u);
    EXPECT_TRUE(monitor.processes()[0].connections.empty());
    EXPECT_EQ(timers.armed(TrafficMonitor::passPeriod).size(), 1u);

    // Calling require again with a known id changes that demand and adds no second one, which is
    // why a single release of b ends it below.
    monitor.require(b, true); // wanted from the next pass on
    clock->advance(2);
    timers.fire(TrafficMonitor::passPeriod);
    ASSERT_TRUE(passed(2));
    EXPECT_EQ(monitor.processes()[0].connections.size(), 1u);
    EXPECT_TRUE(monitor.updated());

    monitor.release(a);
    EXPECT_TRUE(monitor.isRunning());
    monitor.release(b);
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_EQ(timers.armedCount(), 0u);
    EXPECT_EQ(monitor.processes().size(), 1u); // the rows stay
    // Gives anything still queued a chance to run, so that the count of two shows that no pass
    // started after the release.
    test::drainEvents();
    EXPECT_EQ(askedConnections.size(), 2u);

    // Shown again: no rows and no rates until the passes bring them.
    samples = {std::nullopt};
    // The gate holds the new pass between demand and sample. In that gap the old rows and the
    // update time must already be gone, so that stale figures are not shown as current.
    test::Gate pause;
    gate = &pause;
    monitor.require(a, false);
    EXPECT_TRUE(monitor.processes().empty());
    EXPECT_EQ(monitor.updated(), std::nullopt);
    // No wait is needed before the check: without a sample there are no processes to look up on
    // another thread, so the pass ends inside open.
    pause.open(); // the tool failed
    EXPECT_TRUE(monitor.failed());
    monitor.release(a);
}

// The wish for sockets is taken up when a pass starts. Here it is known before the first one, so
// no second pass is needed to show them.
TEST_F(TrafficMonitorTest, AFirstDemandForSocketsHasThemFromTheFirstPass) {
    samples = {std::vector<NetTopProcess>{
        process("curl", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 1000, 100)})}};
    TrafficMonitor monitor(environment());
    countPasses(monitor);
    const QUuid page = QUuid::createUuid();
    monitor.require(page, true);
    ASSERT_TRUE(passed(1));
    ASSERT_EQ(monitor.processes().size(), 1u);
    EXPECT_EQ(monitor.processes()[0].connections.size(), 1u);
    monitor.release(page);
}

TEST_F(TrafficMonitorTest, ASocketDemandDuringAPassCountsFromTheNextAndAFailureKeepsTheRows) {
    samples = {std::vector<NetTopProcess>{
                   process("curl", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 1000, 100)})},
               std::nullopt,
               std::vector<NetTopProcess>{
                   process("curl", 312, {tcp("192.168.1.20", 52144, "203.0.113.5", 443, 9000, 100)})}};
    test::Gate pass;
    // With the gate shut, the first pass is still waiting for its sample when the second demand
    // arrives, and it keeps the choice it started with.
    gate = &pass;
    TrafficMonitor monitor(environment());
    countPasses(monitor);
    const QUuid a = QUuid::createUuid();
    monitor.require(a, false);
    monitor.require(QUuid::createUuid(), true); // while the first pass runs
    pass.open();
    ASSERT_TRUE(passed(1));
    EXPECT_TRUE(monitor.processes()[0].connections.empty());

    clock->advance(2);
    timers.fire(TrafficMonitor::passPeriod);
    pass.open(); // the tool fails: the rows stay
    ASSERT_TRUE(passed(2));
    EXPECT_TRUE(monitor.failed());
    EXPECT_EQ(monitor.processes().size(), 1u);

    clock->advance(2);
    timers.fire(TrafficMonitor::passPeriod);
    pass.open(); // measured over the whole time since the last good pass
    ASSERT_TRUE(passed(3));
    EXPECT_FALSE(monitor.failed());
    ASSERT_EQ(monitor.processes()[0].connections.size(), 1u);
    // (9000 - 1000) / 4 = 2000. The failed pass changes neither the stored counters nor the time
    // they were taken, so the divisor is four seconds and not the two since the last attempt.
    EXPECT_EQ(monitor.processes()[0].inPerSecond, 2000);
}

struct EndpointCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    NetTopConnection socket;
    std::string remoteText;
    std::optional<std::string> service;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures. Without it the
// struct would be printed as bytes.
void PrintTo(const EndpointCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds GetParam to the existing fixture. TestWithParam would not do, as it
// brings a second Test base of its own.
class TrafficConnectionTexts : public TrafficMonitorTest, public ::testing::WithParamInterface<EndpointCase> {};

TEST_P(TrafficConnectionTexts, RemoteTextAndService) {
    const EndpointCase& c = GetParam();
    TrafficMonitor monitor(environment());
    monitor.apply({process("p", 9, {c.socket})}, true);
    const Connection& connection = monitor.processes().at(0).connections.at(0);
    EXPECT_EQ(connection.remoteText(), c.remoteText);
    EXPECT_EQ(connection.serviceName(), c.service);
}

// The remote endpoint is emptied altogether. Its text is then a dash, and the service is looked up
// from the local port, 22.
NetTopConnection listener() {
    NetTopConnection socket = tcp("0.0.0.0", 22, "", 0, 0, 0);
    socket.remote = {};
    socket.state = "Listen";
    return socket;
}
NetTopConnection noRemotePort() {
    NetTopConnection socket = tcp("192.168.1.20", 5000, "203.0.113.5", 0, 0, 0);
    // The helper takes a plain number, so the port is emptied afterwards. A missing port shows as
    // * and gives no service name.
    socket.remote.port.reset();
    return socket;
}

// An IPv6 address is put in brackets with its zone inside them, which keeps the colon before the
// port apart from those of the address.
INSTANTIATE_TEST_SUITE_P(
    Endpoints, TrafficConnectionTexts,
    ::testing::Values(
        EndpointCase{"IPv4", tcp("192.168.1.20", 52144, "203.0.113.5", 443, 0, 0), "203.0.113.5:443", "https"},
        EndpointCase{"IPv6WithZone", tcp("fe80::2", 50000, "fe80::1%en0", 443, 0, 0, true), "[fe80::1%en0]:443",
                     "https"},
        EndpointCase{"NoPort", noRemotePort(), "203.0.113.5:*", std::nullopt},
        EndpointCase{"ListenerUsesTheLocalPort", listener(), "\u2013", "ssh"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrafficMonitorTest, ActiveConnectionsLeaveOutListeners) {
    // This socket has a full remote endpoint and only its state says Listen, so it checks that the
    // state alone is enough to leave it out. The other two listeners have no remote endpoint.
    NetTopConnection listening = tcp("192.168.1.20", 8080, "203.0.113.5", 1, 0, 0);
    listening.state = "Listen";
    TrafficMonitor monitor(environment());
    monitor.apply({process("p", 9, {listener(), udpUnbound(), listening,
                                    tcp("192.168.1.20", 52144, "203.0.113.5", 443, 0, 0)})},
                  true);
    const auto active = monitor.processes()[0].activeConnections();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].remote.port, 443);
}

TEST_F(TrafficMonitorTest, AVisibleViewHoldsOneDemandAndANewOneEachTimeItShowsAgain) {
    samples = {std::vector<NetTopProcess>{}};
    TrafficMonitor monitor(environment());
    {
        // The last argument says whether the view wants sockets. The list does not and the page
        // does, so wantsConnections follows the page alone while isRunning follows both.
        TrafficSamplingModifier list(nullptr, monitor, false);
        TrafficSamplingModifier page(nullptr, monitor, true);
        list.setVisible(true);
        EXPECT_TRUE(monitor.isRunning());
        EXPECT_FALSE(monitor.wantsConnections());
        page.setVisible(true);
        page.setVisible(true); // no second demand
        EXPECT_TRUE(monitor.wantsConnections());
        // A copy, because the page's demand ends when it hides and a fresh id takes its place when
        // it shows again.
        const QUuid first = *page.demand();
        page.setVisible(false);
        EXPECT_FALSE(monitor.wantsConnections());
        page.setVisible(true);
        EXPECT_NE(*page.demand(), first);
        list.setVisible(false);
        EXPECT_TRUE(monitor.isRunning());
    } // the page goes away while visible: its demand goes with it
    EXPECT_FALSE(monitor.isRunning());
}

} // namespace
} // namespace tavrick
