#include "NetworkDiagnostics/NetTop.h"
#include "NetworkDiagnostics/TrafficProducer.h"
#include "PipeGate.h"
#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace tavrick {
namespace {

SocketRecord tcp4(std::uint64_t inode, std::uint64_t in, std::uint64_t out, std::uint16_t localPort = 50000) {
    SocketRecord s;
    s.transport = TransportProtocol::tcp;
    s.state = 1;
    s.localAddress = {192, 168, 1, 20};
    s.remoteAddress = {203, 0, 113, 10};
    s.localPort = localPort;
    s.remotePort = 443;
    s.inode = inode;
    s.cookie = inode + 1000;
    s.uid = ::geteuid();
    s.bytesIn = in;
    s.bytesOut = out;
    return s;
}

// A fake machine: processes with socket descriptors, and a scripted socket table.
struct FakeMachine {
    FakeMachine() {
        addProcess(100, "browser", 5000, {11, 12});
        addProcess(200, "mail,\n\x1b[31mclient", 6000, {21});
    }
    void addProcess(int pid, const std::string& comm, int start, std::vector<int> inodes) {
        std::string base = "/proc/" + std::to_string(pid);
        dir.write(base + "/comm", comm + "\n");
        std::string stat = std::to_string(pid) + " (" + comm + ") S";
        for (int field = 4; field <= 21; ++field) stat += " 0";
        stat += " " + std::to_string(start) + " 0 0\n";
        dir.write(base + "/stat", stat);
        dir.mkdir(base + "/fd");
        int fd = 3;
        for (int inode : inodes) {
            auto link = dir.path() / ("proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd++));
            std::filesystem::create_symlink("socket:[" + std::to_string(inode) + "]", link);
        }
    }
    test::TempDir dir;
    std::vector<SocketRecord> sockets;
};

TEST(TrafficProducer, ProcessTotalsOnlyGrowAcrossClosedSockets) {
    FakeMachine m;
    TrafficProducer producer(FileSystemRoot(m.dir.path()), [&] { return std::optional(m.sockets); });
    auto totals = [&](bool connections) {
        auto text = producer.table(connections);
        EXPECT_TRUE(text);
        return NetTop::parse(text.value_or(""), connections, [](std::int32_t) { return std::nullopt; });
    };

    m.sockets = {tcp4(11, 100, 10), tcp4(12, 50, 5), tcp4(21, 7, 7)};
    auto rows = totals(false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (NetTopProcess{"browser", 100, 150, 15, {}}));
    // The name's comma survives; its line end and escape do not.
    EXPECT_EQ(rows[1].name, "mail,[31mclient");
    EXPECT_EQ(rows[1].bytesIn, 7u);

    // Socket 12 closes; 11 moves on. The browser's total keeps 12's bytes.
    m.sockets = {tcp4(11, 160, 20), tcp4(21, 7, 7)};
    rows = totals(false);
    EXPECT_EQ(rows[0].bytesIn, 210u);
    EXPECT_EQ(rows[0].bytesOut, 25u);

    // Every socket gone: the process still lives, so its row stays.
    m.sockets = {};
    rows = totals(true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].bytesIn, 210u);
    EXPECT_TRUE(rows[0].connections.empty());

    // A socket inode the producer has not seen starts from zero.
    m.sockets = {tcp4(12, 5, 5)};
    rows = totals(true);
    EXPECT_EQ(rows[0].bytesIn, 215u);
    ASSERT_EQ(rows[0].connections.size(), 1u);
    EXPECT_EQ(rows[0].connections[0].remote.port, 443);
    EXPECT_EQ(rows[0].connections[0].state, "Established");
}

// The final counts of a closed socket, as the helper relays them, go to the
// process that held it when it was last seen: once, and only while a sample
// or two can still name that process.
TEST(TrafficProducer, ClosedSocketsChargeTheirLastBytesToTheirLastHolder) {
    using Closed = TrafficProducer::ClosedSocket;
    struct Case {
        const char* name;
        // Tables taken (the browser's socket 11 is in the first, not after)
        // before the closure of socket 11 (cookie 1011) is delivered.
        int tablesBefore;
        // Deliveries of closures (without it) before its own.
        int emptyDeliveries;
        std::vector<Closed> closure;
        std::uint64_t browserIn;
        std::uint64_t browserOut;
    };
    const Case cases[] = {
        {"closed before the next table", 1, 0, {{1011, 1100, 40}}, 1150, 45},
        {"reported after the table that lost it", 2, 0, {{1011, 1100, 40}}, 1150, 45},
        {"reported twice", 1, 0, {{1011, 1100, 40}, {1011, 1100, 40}}, 1150, 45},
        {"one delivery late", 2, 1, {{1011, 1100, 40}}, 1150, 45},
        {"two deliveries late: forgotten", 2, 2, {{1011, 1100, 40}}, 150, 15},
        {"a socket never seen", 1, 0, {{4242, 5000, 5000}}, 150, 15},
        {"final counts below the last sample", 1, 0, {{1011, 90, 5}}, 150, 15},
    };
    for (const Case& c : cases) {
        FakeMachine m;
        TrafficProducer producer(FileSystemRoot(m.dir.path()), [&] { return std::optional(m.sockets); });
        const auto browser = [&] {
            auto rows = NetTop::parse(*producer.table(false), false, [](std::int32_t) { return std::nullopt; });
            for (auto& row : rows)
                if (row.pid == 100) return row;
            return NetTopProcess{};
        };
        // The first delivery starts the watching.
        producer.addClosed({});
        m.sockets = {tcp4(11, 100, 10), tcp4(12, 50, 5)};
        browser();
        m.sockets = {tcp4(12, 50, 5)};
        for (int i = 1; i < c.tablesBefore; ++i) browser();
        for (int i = 0; i < c.emptyDeliveries; ++i) {
            producer.addClosed({});
            browser();
        }
        producer.addClosed(c.closure);
        NetTopProcess row = browser();
        EXPECT_EQ(row.bytesIn, c.browserIn) << c.name;
        EXPECT_EQ(row.bytesOut, c.browserOut) << c.name;
        // Nothing more on later rounds.
        producer.addClosed(c.closure);
        row = browser();
        EXPECT_EQ(row.bytesIn, c.browserIn) << c.name;
        EXPECT_EQ(row.bytesOut, c.browserOut) << c.name;
    }
}

// A closed socket can still be in the table, holderless (closing, or waiting
// out its time), and a table read before a closure was delivered can be
// handled after it: neither counts the bytes twice.
TEST(TrafficProducer, AClosedSocketStillListedIsNotCountedTwice) {
    FakeMachine m;
    std::vector<SocketRecord> listed;
    TrafficProducer producer(FileSystemRoot(m.dir.path()), [&] { return std::optional(listed); });
    const auto browserIn = [&] {
        auto rows = NetTop::parse(*producer.table(false), false, [](std::int32_t) { return std::nullopt; });
        return rows.empty() || rows[0].pid != 100 ? 0 : rows[0].bytesIn;
    };
    producer.addClosed({});
    listed = {tcp4(11, 100, 10)};
    EXPECT_EQ(browserIn(), 100u);
    // The process let go of it; it still moves a little on its way out.
    SocketRecord closing = tcp4(11, 130, 10);
    closing.inode = 0;
    listed = {closing};
    EXPECT_EQ(browserIn(), 130u);
    producer.addClosed({{1011, 160, 10}});
    // The table read before the closure came, listing the old counts.
    listed = {tcp4(11, 150, 10)};
    EXPECT_EQ(browserIn(), 160u);
    listed = {};
    EXPECT_EQ(browserIn(), 160u);
}

// The interface thread hands the closures the helper reports to the
// producer while a pool thread walks through the processes: the hand-over
// returns while the walk is held in its middle, and the closure counts from
// the next table, once.
TEST(TrafficProducer, ClosuresHandedOverDuringAWalkDoNotWaitForIt) {
    FakeMachine m;
    m.sockets = {tcp4(11, 100, 10), tcp4(12, 50, 5), tcp4(21, 7, 7)};
    // A long deadline: the walk is held as long as the test wants.
    TrafficProducer producer(FileSystemRoot(m.dir.path()), [&] { return std::optional(m.sockets); }, 3600);
    const std::filesystem::path stat = m.dir.path() / "proc/200/stat";
    std::string statText = "200 (mail) S";
    for (int field = 4; field <= 21; ++field) statText += " 0";
    statText += " 6000 0 0\n";
    // The walk reads the second process's start time from this pipe.
    test::PipeGate walk(stat, statText);
    ASSERT_TRUE(walk.made());
    std::optional<std::string> first;
    std::thread sampler([&] { first = producer.table(false); });
    // Not an assertion: the sampler is let go and joined whatever happens.
    EXPECT_TRUE(walk.waitUntilReached());

    producer.addClosed({{1012, 60, 6}}); // socket 12 closed having moved 10 and 1 more
    walk.release();
    sampler.join();
    EXPECT_FALSE(walk.outwaited()) << "the hand-over waited for the walk";
    ASSERT_TRUE(first);
    auto rows = NetTop::parse(*first, false, [](std::int32_t) { return std::nullopt; });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (NetTopProcess{"browser", 100, 150, 15, {}}));

    m.sockets = {tcp4(11, 100, 10), tcp4(21, 7, 7)};
    rows = NetTop::parse(*producer.table(false), false, [](std::int32_t) { return std::nullopt; });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (NetTopProcess{"browser", 100, 160, 16, {}}));
    rows = NetTop::parse(*producer.table(false), false, [](std::int32_t) { return std::nullopt; });
    EXPECT_EQ(rows[0], (NetTopProcess{"browser", 100, 160, 16, {}}));
}

TEST(TrafficProducer, ReusedPidStartsAfresh) {
    FakeMachine m;
    TrafficProducer producer(FileSystemRoot(m.dir.path()), [&] { return std::optional(m.sockets); });
    m.sockets = {tcp4(21, 70, 70)};
    producer.table(false);
    // pid 200 ends and a new process with the same pid starts.
    std::filesystem::remove_all(m.dir.path() / "proc/200");
    m.addProcess(200, "other", 9999, {22});
    m.sockets = {tcp4(22, 1, 2)};
    auto rows = NetTop::parse(*producer.table(false), false, [](std::int32_t) { return std::nullopt; });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (NetTopProcess{"other", 200, 1, 2, {}}));
}

TEST(TrafficProducer, ProcessNamedLikeASocketKeepsItsOwnRow) {
    FakeMachine m;
    m.addProcess(300, "tcp6 x.1<-\a>y", 7000, {31});
    m.sockets = {tcp4(11, 1, 1), tcp4(31, 5, 6)};
    FileSystemRoot root(m.dir.path());
    TrafficProducer producer(root, [&] { return std::optional(m.sockets); });
    auto rows = NetTop::parse(*producer.table(true), true,
                              [&](std::int32_t pid) { return NetTop::kernelName(pid, root); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].pid, 100);
    EXPECT_EQ(rows[0].connections.size(), 1u);
    EXPECT_EQ(rows[1].name, "tcp6 x.1<->y");
    EXPECT_EQ(rows[1].pid, 300);
    EXPECT_EQ(rows[1].bytesOut, 6u);
}

// Rows come in pid order whatever the table's order, each process's sockets
// in the table's order; processes that hold no socket now come after those
// that do, and keep their totals when they hold one again.
TEST(TrafficProducer, RowsComeByPidWithEachProcessSocketsInTableOrder) {
    FakeMachine m;
    m.addProcess(300, "worker", 7000, {31, 32});
    TrafficProducer producer(FileSystemRoot(m.dir.path()), [&] { return std::optional(m.sockets); });
    struct Row {
        std::int32_t pid;
        std::uint64_t bytesIn;
        std::vector<std::uint16_t> ports;
        bool operator==(const Row&) const = default;
    };
    auto rows = [&] {
        std::vector<Row> out;
        for (const auto& row : NetTop::parse(*producer.table(true), true, [](std::int32_t) { return std::nullopt; })) {
            Row r{row.pid, row.bytesIn, {}};
            for (const auto& c : row.connections) r.ports.push_back(c.local.port.value_or(0));
            out.push_back(r);
        }
        return out;
    };
    // Each socket's local port is its inode, to tell them apart.
    auto socket = [](std::uint64_t inode, std::uint64_t in) { return tcp4(inode, in, 0, static_cast<std::uint16_t>(inode)); };

    m.sockets = {socket(32, 1), socket(21, 2), socket(12, 3), socket(31, 4), socket(11, 5)};
    EXPECT_EQ(rows(), (std::vector<Row>{{100, 8, {12, 11}}, {200, 2, {21}}, {300, 5, {32, 31}}}));

    // The browser's sockets leave the table; the worker's grow.
    m.sockets = {socket(31, 40), socket(21, 2), socket(32, 10)};
    EXPECT_EQ(rows(), (std::vector<Row>{{200, 2, {21}}, {300, 50, {31, 32}}, {100, 8, {}}}));

    // The browser takes a new socket: its total goes on from where it was.
    std::filesystem::create_symlink("socket:[13]", m.dir.path() / "proc/100/fd/5");
    m.sockets = {socket(13, 6), socket(31, 40), socket(21, 2), socket(32, 10)};
    EXPECT_EQ(rows(), (std::vector<Row>{{100, 14, {13}}, {200, 2, {21}}, {300, 50, {31, 32}}}));
}

TEST(TrafficProducer, DescriptorsAreReadAgainOnlyWhenTheyCanHaveChanged) {
    FakeMachine m;
    m.addProcess(300, "idle", 7000, {});
    TrafficProducer producer(FileSystemRoot(m.dir.path()), [&] { return std::optional(m.sockets); });
    auto rows = [&] { return NetTop::parse(*producer.table(false), false, [](std::int32_t) { return std::nullopt; }); };
    auto link = [&](int pid, int fd, const std::string& target) {
        const auto path = m.dir.path() / ("proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
        std::filesystem::remove(path);
        std::filesystem::create_symlink(target, path);
    };

    m.sockets = {tcp4(11, 10, 1), tcp4(12, 10, 1), tcp4(21, 5, 5)};
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(producer.descriptorScans(), 3u);

    // Nothing changed: no process's descriptors are read.
    m.sockets = {tcp4(11, 20, 1), tcp4(12, 10, 1), tcp4(21, 5, 5)};
    auto again = rows();
    EXPECT_EQ(producer.descriptorScans(), 3u);
    EXPECT_EQ(again[0].bytesIn, 30u);

    // A process that took another descriptor is read again, alone.
    link(300, 3, "socket:[31]");
    m.sockets.push_back(tcp4(31, 9, 9));
    auto grown = rows();
    ASSERT_EQ(grown.size(), 3u);
    EXPECT_EQ(grown[2].pid, 300);
    EXPECT_EQ(grown[2].bytesIn, 9u);

    // A descriptor replaced by another socket at the same count: the new
    // socket has no known holder, so every process is read once more.
    const auto before = producer.descriptorScans();
    link(200, 3, "socket:[22]");
    m.sockets = {tcp4(11, 20, 1), tcp4(12, 10, 1), tcp4(22, 4, 4), tcp4(31, 9, 9)};
    auto replaced = rows();
    ASSERT_EQ(replaced.size(), 3u);
    EXPECT_EQ(replaced[1].pid, 200);
    EXPECT_EQ(replaced[1].bytesIn, 9u); // socket 21's 5 bytes, then 22's 4
    EXPECT_GT(producer.descriptorScans(), before);

    // A socket no process holds is searched for once, not on every sample.
    m.sockets.push_back(tcp4(99, 1, 1));
    rows();
    const auto searched = producer.descriptorScans();
    rows();
    rows();
    EXPECT_EQ(producer.descriptorScans(), searched);
}

TEST(TrafficProducer, LabelsForEveryKindOfSocket) {
    SocketRecord listen = tcp4(1, 0, 0, 22);
    listen.state = 10;
    listen.localAddress = {};
    listen.remoteAddress = {};
    listen.remotePort = 0;
    EXPECT_EQ(connectionLabel(listen), "tcp4 *:22<->*:*");
    EXPECT_EQ(stateName(listen), "Listen");

    SocketRecord v6 = tcp4(2, 0, 0, 49152);
    v6.ipv6 = true;
    v6.localAddress = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    v6.remoteAddress = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    EXPECT_EQ(connectionLabel(v6), "tcp6 fe80::1.49152<->2001:db8::2.443");

    SocketRecord udp = listen;
    udp.transport = TransportProtocol::udp;
    udp.localPort = 5353;
    EXPECT_EQ(connectionLabel(udp), "udp4 *:5353<->*:*");
    EXPECT_EQ(stateName(udp), "");
}

TEST(TrafficProducer, UnreadableSocketTableGivesNothing) {
    test::TempDir dir;
    TrafficProducer producer(FileSystemRoot(dir.path()), [] { return std::optional<std::vector<SocketRecord>>(); });
    EXPECT_EQ(producer.table(false), std::nullopt);
}

// On this machine: bytes sent over loopback show on this process and its sockets.
TEST(TrafficProducer, SeesLoopbackBytesOfThisProcess) {
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int accepted = ::accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    sockaddr_in clientAddress{};
    length = sizeof clientAddress;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &length);
    const std::uint16_t clientPort = ntohs(clientAddress.sin_port);

    const std::string request(30000, 'q'), reply(7000, 'r');
    ASSERT_EQ(::write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string received(request.size(), 0);
    std::size_t got = 0;
    while (got < request.size()) {
        ssize_t n = ::read(accepted, received.data() + got, request.size() - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(::write(accepted, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    got = 0;
    while (got < reply.size()) {
        ssize_t n = ::read(client, received.data(), reply.size() - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }

    TrafficProducer producer;
    const std::int32_t self = ::getpid();
    auto ours = [&](bool connections) -> std::optional<NetTopProcess> {
        auto text = producer.table(connections);
        if (!text) return std::nullopt;
        for (auto& row : NetTop::parse(*text, connections, [](std::int32_t pid) { return NetTop::kernelName(pid); }))
            if (row.pid == self) return row;
        return std::nullopt;
    };
    // Acknowledgements on loopback arrive at once, or as soon as a loaded
    // machine gets to them: a minute without them is a failure.
    std::optional<NetTopProcess> row;
    for (int attempt = 0; attempt < 3000; ++attempt) {
        row = ours(true);
        if (row && row->bytesOut >= request.size() + reply.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(row);
    EXPECT_EQ(row->bytesIn, request.size() + reply.size());
    EXPECT_EQ(row->bytesOut, request.size() + reply.size());
    const NetTopConnection* clientSocket = nullptr;
    for (const auto& c : row->connections)
        if (c.local.port == clientPort) clientSocket = &c;
    ASSERT_NE(clientSocket, nullptr);
    EXPECT_EQ(clientSocket->bytesOut, request.size());
    EXPECT_EQ(clientSocket->bytesIn, reply.size());
    EXPECT_EQ(clientSocket->state, "Established");
    EXPECT_EQ(clientSocket->remote.address, "127.0.0.1");

    ::close(client);
    ::close(accepted);
    ::close(server);
    row = ours(false);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->bytesIn, request.size() + reply.size());
}

} // namespace
} // namespace tavrick
