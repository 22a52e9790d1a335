/*
 * Feeds literal comma-separated text to NetTop::parse and compares the processes and sockets that
 * come back with values written by hand. A call passes the text, a flag that says whether socket
 * rows are wanted, and a function that maps a pid to a name, so the results do not depend on what
 * runs on the machine. The first table covers process rows with the flag off, the second socket
 * labels with it on. The remaining tests check which process a socket is attached to and how the
 * name function settles a label that reads both ways.
 */
#include "NetworkDiagnostics/NetTop.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// Knows no pid, so with sockets wanted a label that could be a socket or a process stays a socket.
auto noNames = [](std::int32_t) -> std::optional<std::string> { return std::nullopt; };

TEST(NetTopParser, ProcessRows) {
    struct Case {
        const char* text;
        std::vector<NetTopProcess> expected;
    };
    // The pid is what follows the last dot, so co.m.app.5 is pid 5 of co.m.app. A missing, signed
    // or too large pid (2147483648 is one above the 32-bit maximum) drops the row, while a
    // negative or empty counter becomes 0. Counters are found by the header's column names: with
    // bytes_out first, 1,2 means 2 in and 1 out. A header that lacks either column gives no rows.
    const Case cases[] = {
        {",bytes_in,bytes_out,\nText Editor.412,100,200,\n", {{"Text Editor", 412, 100, 200, {}}}},
        {"time,bytes_in,bytes_out,\n12:00:01.5,init.1,100,200,\n", {{"init", 1, 100, 200, {}}}},
        {",bytes_in,bytes_out,\nFoo, Inc.77,5,6,\n", {{"Foo, Inc", 77, 5, 6, {}}}},
        {",bytes_in,bytes_out,\nx.1,-1,,\n", {{"x", 1, 0, 0, {}}}},
        {",bytes_in,bytes_out,\nx.1,+7,8\n", {{"x", 1, 7, 8, {}}}},
        {",bytes_out,\nx.1,5,\n", {}},
        {",bytes_in,bytes_out,\nno pid,1,2,\nx.2147483648,1,2,\nx.-5,1,2,\nx.+5,1,2,\nshort,\n", {}},
        {"\n\n\n", {}},
        {"bytes_in\nx.1,1\n", {}},
        {"", {}},
        {",bytes_out,bytes_in,extra,\nweird\"name's.9,1,2,3,\n", {{"weird\"name's", 9, 2, 1, {}}}},
        {",bytes_in,bytes_out,\nco.m.app.5,1,2,\n", {{"co.m.app", 5, 1, 2, {}}}},
        {"time,bytes_in,bytes_out,\n12:00:01.5,Foo, Inc.77,5,6,\n", {{"Foo, Inc", 77, 5, 6, {}}}},
        {"\n,bytes_in,bytes_out,\n\na.1,1,2,\n\n\nb.2,3,4", {{"a", 1, 1, 2, {}}, {"b", 2, 3, 4, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NetTop::parse(c.text, false, noNames), c.expected);
    }
}

TEST(NetTopParser, ConnectionLabels) {
    struct Case {
        const char* label;
        const char* state;
        std::optional<NetTopConnection> expected;
    };
    NetTopConnection established{TransportProtocol::tcp, false, {"192.168.1.20", 52100}, {"203.0.113.10", 443},
                                 "Established", 10, 20};
    // A * stands for no value: the local address is empty but its port is kept, and the remote end
    // has neither. An empty state column also becomes no value, not an empty string.
    NetTopConnection mdns{TransportProtocol::udp, false, {std::nullopt, 5353}, {}, std::nullopt, 10, 20};
    NetTopConnection listen{TransportProtocol::tcp, false, {std::nullopt, 22}, {}, "Listen", 10, 20};
    NetTopConnection linkLocal{TransportProtocol::tcp, true, {"fe80::1%en0", 49152}, {"fe80::2%en0", 52000},
                               "Established", 10, 20};
    // The character after the protocol matters only for IPv6: tcp6 sets the flag, while tcpx is
    // read like tcp4.
    NetTopConnection tcpx{TransportProtocol::tcp, false, {"a", 1}, {"b", 2}, std::nullopt, 10, 20};
    // A label needs exactly one <-> with an address and a port on both sides, so a port of 70000,
    // an empty address or a second <-> rejects it. Spaces before the protocol are skipped, but
    // just one is taken after it: the second one stays in the address " a".
    const Case cases[] = {
        {"tcp4 192.168.1.20:52100<->203.0.113.10:443", "Established ", established},
        {"udp4 *:5353<->*:*", "", mdns},
        {"tcp4 *:22<->*:*", "Listen", listen},
        {"tcp6 fe80::1%en0.49152<->fe80::2%en0.52000", "Established", linkLocal},
        {"sctp4 a:1<->b:2", "", std::nullopt},
        {"tcpx a:1<->b:2", "", tcpx},
        {"tcp4 a:70000<->b:1", "", std::nullopt},
        {"tcp4 :1<->b:2", "", std::nullopt},
        {"tcp4 a:1<->b:2<->c:3", "", std::nullopt},
        {"tcp4 a1<->b:2", "", std::nullopt},
        {"tcp4 a:1<-><->b:2", "", std::nullopt},
        {"tcp4 a:1<->", "", std::nullopt},
        {"tcp4", "", std::nullopt},
        {"tcp4 ", "", std::nullopt},
        {"  tcpx a:1<->b:2", "", tcpx},
        {"tcpx  a:1<->b:2", "", NetTopConnection{TransportProtocol::tcp, false, {" a", 1}, {"b", 2}, std::nullopt, 10, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Sockets need a process above them, so owner.1 comes first and collects the row under
        // test.
        std::string text = std::string(",bytes_in,bytes_out,state,\nowner.1,0,0,,\n") + c.label + ",10,20," + c.state + ",\n";
        auto rows = NetTop::parse(text, true, noNames);
        // A rejected label must not turn into a process either, so the count stays 1 in both kinds
        // of case.
        ASSERT_EQ(rows.size(), 1u);
        if (c.expected) {
            ASSERT_EQ(rows[0].connections.size(), 1u);
            EXPECT_EQ(rows[0].connections[0], *c.expected);
        } else {
            EXPECT_TRUE(rows[0].connections.empty());
        }
    }
    EXPECT_TRUE(listen.isListener());
    EXPECT_TRUE(mdns.isListener());
    EXPECT_FALSE(established.isListener());
    // The remote end is still empty here, so the changed state alone ends the listening.
    listen.state = "Established";
    EXPECT_FALSE(listen.isListener());
}

TEST(NetTopParser, SocketsBelongToThePrecedingProcess) {
    const char* text =
        ",bytes_in,bytes_out,state,\n"
        "tcp4 1.1.1.1:1<->2.2.2.2:2,1,1,Established,\n"  // before any process: dropped
        "app.10,100,200,,\n"
        "tcp4 1.1.1.1:1<->2.2.2.2:2,3,4,Established,\n"
        "udp6 ::1.5353<->*.*,0,0,,\n"
        "other.11,5,6,,\n"
        "tcp6 fe80::1%en0.49152<->fe80::2%en0.52000,7,8,Established,\n";
    // The first socket has no process above it and is lost, which leaves two for app and one for
    // other.
    auto rows = NetTop::parse(text, true, noNames);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "app");
    EXPECT_EQ(rows[0].connections.size(), 2u);
    EXPECT_EQ(rows[0].connections[1].transport, TransportProtocol::udp);
    EXPECT_TRUE(rows[0].connections[1].ipv6);
    EXPECT_EQ(rows[0].connections[1].local.address, "::1");
    ASSERT_EQ(rows[1].connections.size(), 1u);

    // A label that reads both ways is a process only when the kernel's name
    // of that pid contains the label's name.
    auto named = [](std::int32_t pid) -> std::optional<std::string> {
        // Splitting the last row at its last dot gives pid 52000 and the rest as the name. This
        // longer kernel name contains that rest, so the row becomes a third process.
        if (pid == 52000) return std::string("tcp6 fe80::1%en0.49152<->fe80::2%en0 and more");
        return std::nullopt;
    };
    rows = NetTop::parse(text, true, named);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].pid, 52000);
}

TEST(NetTopParser, WithoutSocketsOnlyProcessRowsCount) {
    // The socket label has no dot followed by a pid, so with the flag off it yields nothing.
    const char* text = ",bytes_in,bytes_out,\ntcp4 a:1<->b:2,1,2,\napp.3,4,5,\n";
    auto rows = NetTop::parse(text, false, noNames);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].pid, 3);
    EXPECT_EQ(NetTop::arguments(false).front(), "-P");
    EXPECT_EQ(NetTop::arguments(true).back(), "bytes_in,bytes_out,state");
}

} // namespace
} // namespace tavrick
