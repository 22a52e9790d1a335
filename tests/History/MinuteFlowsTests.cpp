/*
 * Checks how cumulative byte counters of sockets become traffic per app and remote address for one
 * minute. ConnectionFlows remembers the counters of its last call under a key per connection and
 * returns the differences at the next, so nearly every test first makes a call that sets the
 * baseline and then looks at the second. Sizes are merged by app, address and port, sorted with
 * the largest first and cut to a fixed number. The last test runs the whole path instead: a
 * made-up /proc and socket list go through TrafficProducer and NetTop::parse into both
 * ConnectionFlows and NetworkTotals.
 */
#include "History/Network/ConnectionFlows.h"
#include "History/Network/NetworkTotals.h"
#include "NetworkDiagnostics/NetTop.h"
#include "NetworkDiagnostics/TrafficProducer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace tavrick {
namespace {

using Flow = ConnectionFlow;

// Builds a TCP socket that counts as connected unless a test passes another state or none at all.
NetTopConnection tcp(std::optional<std::string> local, std::optional<std::uint16_t> localPort,
                     std::optional<std::string> remote, std::optional<std::uint16_t> remotePort, std::uint64_t in,
                     std::uint64_t out, std::optional<std::string> state = "Established") {
    NetTopConnection c;
    c.transport = TransportProtocol::tcp;
    // A colon in the local address marks IPv6. This has to come before the next line, which moves
    // the string away.
    c.ipv6 = local && local->find(':') != std::string::npos;
    c.local = {std::move(local), localPort};
    c.remote = {std::move(remote), remotePort};
    c.state = std::move(state);
    c.bytesIn = in;
    c.bytesOut = out;
    return c;
}

// The two zeros after the pid stay unused by these tests, which put their bytes on the
// connections.
NetTopProcess flowProcess(std::int32_t pid, std::string name, std::vector<NetTopConnection> connections) {
    return NetTopProcess{std::move(name), pid, 0, 0, std::move(connections)};
}

// Knows no host for any address, so the flows it leads to carry std::nullopt as host.
const ConnectionFlows::HostNaming noHosts = [](const std::string&) { return std::nullopt; };

// The keys remembered from the last call. Before the first call previous is empty, which gives an
// empty set just as a call without sockets does.
std::set<std::string> keys(const ConnectionFlows& flows) {
    std::set<std::string> out;
    if (flows.previous)
        for (const auto& [key, counters] : *flows.previous) out.insert(key);
    return out;
}

// The first call has nothing to compare with, so it returns no flows even though the socket
// already shows 5000 and 700 bytes. It does store them under a key made of pid, protocol and both
// ends.
TEST(MinuteFlows, FirstCallOnlyRecordsThenCountsTheMinute) {
    ConnectionFlows flows;
    const CulpritRanking::Apps apps = {{812, {"firefox", "/usr/lib/firefox/firefox"}}};
    auto first = flows.minute({flowProcess(812, "firefox", {tcp("192.168.1.5", 52144, "203.0.113.7", 443, 5000, 700)})},
                              apps, noHosts);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(keys(flows), (std::set<std::string>{"812 tcp4 192.168.1.5:52144>203.0.113.7:443"}));

    auto second = flows.minute({flowProcess(812, "firefox", {tcp("192.168.1.5", 52144, "203.0.113.7", 443, 8000, 900)})},
                               apps, noHosts);
    // 8000 − 5000 bytes came in and 900 − 700 went out. The port is the remote one; the local port
    // serves just to tell connections apart.
    EXPECT_EQ(second, (std::vector<Flow>{{"firefox", "203.0.113.7", 443, std::nullopt, 3000, 200}}));

    // Nothing moved: no flow.
    auto third = flows.minute({flowProcess(812, "firefox", {tcp("192.168.1.5", 52144, "203.0.113.7", 443, 8000, 900)})},
                              apps, noHosts);
    EXPECT_TRUE(third.empty());
}

// Loopback is also recognised when written as IPv6 or as an IPv4 address mapped into IPv6. The
// state is compared exactly: "Listen" is left out, "listen" is counted.
TEST(MinuteFlows, LeavesOutListenersLoopbackAndSocketsWithoutPeer) {
    ConnectionFlows flows;
    const std::vector<NetTopConnection> sockets = {
        tcp("192.168.1.5", 22, "203.0.113.7", 50000, 10, 10, "Listen"),
        tcp(std::nullopt, 22, std::nullopt, std::nullopt, 10, 10, "Listen"),
        tcp("127.0.0.1", 40000, "127.0.0.1", 8080, 10, 10),
        tcp("::1", 40000, "::1", 8080, 10, 10),
        tcp("::ffff:127.0.0.1", 40000, "::ffff:127.0.0.1", 8080, 10, 10),
        tcp("0.0.0.0", 40000, "0.0.0.0", 8080, 10, 10),
        tcp("192.168.1.5", 40001, std::nullopt, 443, 10, 10),
        // Counted: no state, a state that only looks like listening, a LAN peer.
        tcp("192.168.1.5", 40002, "198.51.100.1", 443, 10, 10, std::nullopt),
        tcp("192.168.1.5", 40003, "198.51.100.2", 443, 10, 10, "listen"),
        tcp("fe80::1%eth0", 40004, "fe80::2%eth0", 5000, 10, 10),
    };
    // A baseline without sockets. In the next call every socket is new and counts with its full 10
    // bytes each way, so one missing from the result was left out by the filter and not for lack
    // of traffic.
    flows.minute({flowProcess(1, "app", {})}, {}, noHosts);
    auto result = flows.minute({flowProcess(1, "app", sockets)}, {}, noHosts);
    const std::vector<Flow> expected = {
        {"app", "198.51.100.1", 443, std::nullopt, 10, 10},
        {"app", "198.51.100.2", 443, std::nullopt, 10, 10},
        {"app", "fe80::2%eth0", 5000, std::nullopt, 10, 10},
    };
    EXPECT_EQ(result, expected);
}

// Sockets of one process with the same two ends would share a key and overwrite each other's
// counters. Repeats get #1, #2 and so on; the pid in the key keeps process 8 apart without a
// suffix.
TEST(MinuteFlows, IdenticalConnectionsOfOneProcessAreToldApart) {
    ConnectionFlows flows;
    // Sockets that differ in nothing but their incoming bytes.
    auto c = [](std::uint64_t in) { return tcp("10.0.0.2", 5000, "203.0.113.7", 443, in, 0); };
    // The three sockets of process 7 are listed in the same order in both calls, so each suffix
    // stands for the same socket again.
    flows.minute({flowProcess(7, "app", {c(100), c(1000), c(50)}), flowProcess(8, "app", {c(9)})}, {}, noHosts);
    EXPECT_EQ(keys(flows), (std::set<std::string>{
                               "7 tcp4 10.0.0.2:5000>203.0.113.7:443",
                               "7 tcp4 10.0.0.2:5000>203.0.113.7:443#1",
                               "7 tcp4 10.0.0.2:5000>203.0.113.7:443#2",
                               "8 tcp4 10.0.0.2:5000>203.0.113.7:443",
                           }));
    // Each compared with its own earlier counter: 10 + 20 + 30 + 1.
    auto result = flows.minute({flowProcess(7, "app", {c(110), c(1020), c(80)}), flowProcess(8, "app", {c(10)})}, {}, noHosts);
    EXPECT_EQ(result, (std::vector<Flow>{{"app", "203.0.113.7", 443, std::nullopt, 61, 0}}));
}

// A counter below its earlier value cannot be a continuation, and subtracting would wrap around in
// unsigned arithmetic. What it shows now is taken as the minute's traffic.
TEST(MinuteFlows, CountersThatWentDownCountWhole) {
    ConnectionFlows flows;
    // The first socket's outgoing bytes stay at 5000 throughout, which shows that each direction
    // is judged on its own.
    auto sockets = [](std::uint64_t a, std::uint64_t b) {
        return std::vector<NetTopConnection>{tcp("10.0.0.2", 1, "203.0.113.1", 443, a, 5000),
                                             tcp("10.0.0.2", 2, "203.0.113.2", 443, b, 0)};
    };
    flows.minute({flowProcess(1, "app", sockets(5000, 5000))}, {}, noHosts);
    // The first fell from 5000 to 300 (a fresh counter); the second stayed.
    auto result = flows.minute({flowProcess(1, "app", sockets(300, 5000))}, {}, noHosts);
    // In: 300 is below 5000, so all 300 count. Out: 5000 − 5000 gives 0. The second socket did not
    // move and yields no flow.
    EXPECT_EQ(result, (std::vector<Flow>{{"app", "203.0.113.1", 443, std::nullopt, 300, 0}}));
}

// Each call replaces the remembered counters instead of adding to them. One minute without the
// socket is enough to forget it, and its return counts all 700 and 70 bytes, not the difference of
// zero.
TEST(MinuteFlows, AConnectionSeenAgainAfterAGapCountsWhole) {
    ConnectionFlows flows;
    const auto s = tcp("10.0.0.2", 1, "203.0.113.1", 443, 700, 70);
    flows.minute({flowProcess(1, "app", {s})}, {}, noHosts);
    flows.minute({flowProcess(1, "app", {})}, {}, noHosts);
    EXPECT_TRUE(keys(flows).empty());
    auto result = flows.minute({flowProcess(1, "app", {s})}, {}, noHosts);
    EXPECT_EQ(result, (std::vector<Flow>{{"app", "203.0.113.1", 443, std::nullopt, 700, 70}}));
}

TEST(MinuteFlows, MergesByAppAddressAndPort) {
    ConnectionFlows flows;
    // Two pids that belong to the same app by name and path. The table decides over the process's
    // own name, so "Web Content" is counted as firefox.
    const CulpritRanking::Apps apps = {
        {10, {"firefox", "/usr/lib/firefox/firefox"}},
        {11, {"firefox", "/usr/lib/firefox/firefox"}},
    };
    // All counters grow with n, so calling with 0 and then 100 makes the traffic of each socket
    // 100 or 200 bytes.
    auto minute = [&](std::uint64_t n) {
        return std::vector<NetTopProcess>{
            flowProcess(10, "firefox",
                    {tcp("10.0.0.2", 50001, "203.0.113.7", 443, n, n), tcp("10.0.0.2", 50002, "203.0.113.7", 443, n, 0),
                     tcp("10.0.0.2", 50003, "203.0.113.7", 80, n, 0)}),
            // Another process of the same app.
            flowProcess(11, "Web Content", {tcp("10.0.0.2", 50004, "203.0.113.7", 443, 2 * n, 0)}),
            // Not in the app table: its own name, another app.
            flowProcess(12, "curl", {tcp("10.0.0.2", 50005, "203.0.113.7", 443, n, 0)}),
        };
    };
    flows.minute(minute(0), apps, noHosts);
    auto result = flows.minute(minute(100), apps, noHosts);
    // For firefox on port 443, process 10 brings 100 + 100 and process 11 another 200, which makes
    // 400 in. Port 80 stays a flow of its own. The two flows of 100 bytes tie and are ordered by
    // app name.
    const std::vector<Flow> expected = {
        {"firefox", "203.0.113.7", 443, std::nullopt, 400, 100},
        {"curl", "203.0.113.7", 443, std::nullopt, 100, 0},
        {"firefox", "203.0.113.7", 80, std::nullopt, 100, 0},
    };
    EXPECT_EQ(result, expected);
}

// The 45 sockets move 1 to 45 bytes, each to its own address. The 40 largest are those from 45
// down to 6, so the last address kept ends in .6.
TEST(MinuteFlows, KeepsTheFortyLargest) {
    ConnectionFlows flows;
    auto minute = [](std::uint64_t scale) {
        std::vector<NetTopConnection> sockets;
        for (std::uint16_t i = 1; i <= 45; ++i)
            sockets.push_back(tcp("10.0.0.2", i, "203.0.113." + std::to_string(i), 443, scale * i, 0));
        return std::vector<NetTopProcess>{flowProcess(1, "app", sockets)};
    };
    // A scale of 0 sets the baseline; with 1 each socket then moves as many bytes as its number.
    flows.minute(minute(0), {}, noHosts);
    auto result = flows.minute(minute(1), {}, noHosts);
    ASSERT_EQ(result.size(), ConnectionFlows::kept);
    EXPECT_EQ(result.front().address, "203.0.113.45");
    EXPECT_EQ(result.back().address, "203.0.113.6");
}

TEST(MinuteFlows, NamesAddressesAndHostsAreMadePrintable) {
    ConnectionFlows flows;
    // 10 + 100 = 110 characters, more than the 64 a flow keeps of an address.
    const std::string longAddress = "2001:db8::" + std::string(100, 'a');
    std::vector<std::string> asked;
    // Gives the three kinds of answer: no host, a host with control characters that is far too
    // long, and an empty string. The flow has to keep an empty string and std::nullopt apart.
    ConnectionFlows::HostNaming host = [&](const std::string& address) -> std::optional<std::string> {
        asked.push_back(address);
        if (address == "203.0.113.9") return std::nullopt;
        if (address == "203.0.113.8") return std::string("ho\nst,\"x\"\u202E.example") + std::string(300, 'h');
        return std::string();
    };
    // The line end, the bell, the escape character and the invisible direction mark have to go;
    // the comma and the quotes are printable and stay.
    const std::string evilName = "mail,\"client\"\n\x07\x1b\u2066x";
    auto minute = [&](std::uint64_t n) {
        return std::vector<NetTopProcess>{
            flowProcess(5, evilName,
                    {tcp("10.0.0.2", 1, "203.0.113.8", 443, n, 0), tcp("10.0.0.2", 2, "203.0.113.9", 443, n, 0),
                     tcp("10.0.0.2", 3, "203.0.\n113.10\u202E", 443, n, 0), tcp("10.0.0.2", 4, longAddress, 443, n, 0)}),
        };
    };
    flows.minute(minute(0), {}, host);
    EXPECT_TRUE(asked.empty()); // the first call names nothing
    // Every socket moves 10 bytes, so the sizes tie and the order below comes from the text alone.
    auto result = flows.minute(minute(10), {}, host);
    // The naming function is given the address as read.
    EXPECT_EQ(asked, (std::vector<std::string>{"203.0.113.8", "203.0.113.9", "203.0.\n113.10\u202E", longAddress}));

    const std::string app = "mail,\"client\"x";
    // Once cleaned, the host begins with 16 characters, host,"x".example, and is cut at 253 in
    // all, which leaves room for 237 of the 300 letters h. Addresses are ordered as text, so .10
    // comes before .8.
    std::vector<Flow> expected = {
        // Equal sizes in ascending order of app, address and port.
        {app, longAddress.substr(0, 64), 443, "", 10, 0},
        {app, "203.0.113.10", 443, "", 10, 0},
        {app, "203.0.113.8", 443, "host,\"x\".example" + std::string(253 - 16, 'h'), 10, 0},
        {app, "203.0.113.9", 443, std::nullopt, 10, 0},
    };
    EXPECT_EQ(result, expected);
}

// A fake machine for the traffic table: processes holding socket
// descriptors, with names as hostile as a process can choose.
struct FakeMachine {
    // Writes the parts of /proc that tie a socket to a process: the name in comm and stat, and a
    // link in fd for each inode.
    void addProcess(int pid, const std::string& comm, std::vector<int> inodes) {
        const std::string base = "/proc/" + std::to_string(pid);
        dir.write(base + "/comm", comm + "\n");
        std::string stat = std::to_string(pid) + " (" + comm + ") S";
        // Pid, name and state are the first three fields, so these zeros fill fields 4 to 21 and
        // the start time lands in field 22, where Linux puts it. It differs from process to
        // process.
        for (int field = 4; field <= 21; ++field) stat += " 0";
        stat += " " + std::to_string(1000 + pid) + " 0 0\n";
        dir.write(base + "/stat", stat);
        dir.mkdir(base + "/fd");
        int fd = 3;
        // The link targets exist nowhere and need not: as in the real /proc, the inode is read
        // from the link's text.
        for (int inode : inodes)
            std::filesystem::create_symlink("socket:[" + std::to_string(inode) + "]",
                                            dir.path() / ("proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd++)));
    }
    // Port, inode and cookie all follow from one number, so a socket built again with the same
    // number and new byte counts is the same connection to the code under test.
    static SocketRecord socket(std::uint64_t inode, std::uint8_t peer, std::uint64_t in, std::uint64_t out) {
        SocketRecord s;
        s.state = 1;
        s.localAddress = {192, 168, 1, 20};
        s.remoteAddress = {203, 0, 113, peer};
        s.localPort = static_cast<std::uint16_t>(50000 + inode);
        s.remotePort = 443;
        s.inode = inode;
        s.cookie = inode;
        s.bytesIn = in;
        s.bytesOut = out;
        return s;
    }
    test::TempDir dir;
    // What the kernel would report right now. A test replaces the list between two samples to let
    // time pass.
    std::vector<SocketRecord> sockets;
};

TEST(MinuteFlows, HostileProcessNamesSurviveTheTableAndTheParser) {
    // In the first name below the literal is split before the c, because \x07c would be read as
    // one longer escape.
    FakeMachine m;
    // A comma and quotes, a line end and a bell, and a name that reads like
    // a socket row of the table.
    m.addProcess(100, "a,\"b\"\n\x07" "c", {1});
    m.addProcess(200, "tcp6 x.1<->y", {2});
    m.addProcess(300, "plain", {3});
    // The reader captures m by reference and copies its sockets at each call, so a list assigned
    // later shows up in the next table.
    TrafficProducer producer(FileSystemRoot(m.dir.path()), [&] { return std::optional(m.sockets); });
    const FileSystemRoot root(m.dir.path());
    // One round from the fake machine to parsed rows. The names come from kernelName(), looked up
    // by pid below the same root, so what the table prints for them need not be readable back.
    auto sample = [&] {
        auto text = producer.table(true);
        // An ASSERT cannot be used in a lambda that returns a value; value_or() keeps the next
        // line defined if there is no text.
        EXPECT_TRUE(text);
        return NetTop::parse(text.value_or(""), true, [&](std::int32_t pid) { return NetTop::kernelName(pid, root); });
    };

    ConnectionFlows flows;
    NetworkTotals totals;
    const Date t0{7.5e8};
    m.sockets = {FakeMachine::socket(1, 1, 100, 10), FakeMachine::socket(2, 2, 200, 20),
                 FakeMachine::socket(3, 3, 300, 30)};
    auto rows = sample();
    ASSERT_EQ(rows.size(), 3u);
    // Both consumers get their baseline from the same rows, and neither result is looked at.
    flows.minute(rows, {}, noHosts);
    totals.rates(rows, {}, t0);

    // Each socket received 600 bytes more than before and sent nothing new.
    m.sockets = {FakeMachine::socket(1, 1, 700, 10), FakeMachine::socket(2, 2, 800, 20),
                 FakeMachine::socket(3, 3, 900, 30)};
    rows = sample();
    ASSERT_EQ(rows.size(), 3u);
    // The name that looks like a socket row must not have become a connection of its own or have
    // taken one from its neighbour.
    for (const auto& row : rows) EXPECT_EQ(row.connections.size(), 1u) << row.name;

    const std::vector<Flow> expected = {
        {"a,\"b\"c", "203.0.113.1", 443, std::nullopt, 600, 0},
        {"plain", "203.0.113.3", 443, std::nullopt, 600, 0},
        {"tcp6 x.1<->y", "203.0.113.2", 443, std::nullopt, 600, 0},
    };
    EXPECT_EQ(flows.minute(rows, {}, noHosts), expected);
    // 600 bytes over the 60 s between the two calls make 10 bytes a second.
    const CulpritRanking::Values rates = {
        {{"a,\"b\"c", std::nullopt}, 10},
        {{"plain", std::nullopt}, 10},
        {{"tcp6 x.1<->y", std::nullopt}, 10},
    };
    EXPECT_EQ(totals.rates(rows, {}, t0.adding(60)), rates);
}

} // namespace
} // namespace tavrick
