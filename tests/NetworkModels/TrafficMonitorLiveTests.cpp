// The traffic monitor over the real traffic table: this process's own
// loopback connection, read through the kernel's socket table.

#include "Models/Network/TrafficMonitor.h"

#include "NetworkModelFakes.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavrick {
namespace {

// A client and a server socket in one process give two rows with swapped endpoints, so a single
// transfer checks both directions: the client's socket must count the bytes as sent, the accepted
// one as received.
TEST(TrafficMonitorLive, SeesThisProcessesLoopbackConnectionWithItsBytes) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(test::pumpUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket* accepted = server.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    constexpr qint64 sent = 100000;
    client.write(QByteArray(sent, 'x'));
    qint64 received = 0;
    // readAll returns whatever has arrived so far, so the sizes are added up. Waiting for the
    // whole amount means the bytes have crossed the kernel before the first pass samples them.
    ASSERT_TRUE(test::pumpUntil([&] {
        received += accepted->readAll().size();
        return received >= sent;
    }));

    test::ManualTimers timers;
    TrafficMonitor::Environment environment;
    // Only the timer is replaced, so the passes read the real table while the test decides when
    // each later one runs.
    environment.makeTimer = timers.factory();
    TrafficMonitor monitor(environment);
    int passes = 0;
    QObject::connect(&monitor, &TrafficMonitor::passFinished, [&] { ++passes; });
    const QUuid demand = QUuid::createUuid();
    monitor.require(demand, true);

    const TrafficMonitor::Connection* out = nullptr;
    const TrafficMonitor::Connection* in = nullptr;
    // The sender's count is of acknowledged bytes, which a delayed
    // acknowledgement can hold back for a moment: a few passes at most.
    for (int pass = 1; pass <= 20; ++pass) {
        // The demand itself starts pass 1; firing the timer for it as well would upset the count.
        if (pass > 1) timers.fire(TrafficMonitor::passPeriod);
        ASSERT_TRUE(test::pumpUntil([&] { return passes >= pass; }));
        ASSERT_FALSE(monitor.failed());
        const TrafficMonitor::ProcessTraffic* self = nullptr;
        for (const auto& row : monitor.processes())
            if (row.pid == ::getpid()) self = &row;
        ASSERT_NE(self, nullptr) << "this process is not in the traffic table";
        EXPECT_TRUE(self->path);
        // Both point into the monitor's rows, which a new pass may replace, so they are looked up
        // again after each one.
        out = in = nullptr;
        for (const auto& connection : self->connections) {
            if (connection.remote.port == server.serverPort()) out = &connection;
            // The listening server socket has the same local port as the accepted one and would be
            // taken for it without the listener check.
            if (connection.local.port == server.serverPort() && !connection.isListener) in = &connection;
        }
        ASSERT_NE(out, nullptr);
        ASSERT_NE(in, nullptr);
        if (out->bytesOut >= static_cast<std::uint64_t>(sent)) break;
    }
    EXPECT_GE(out->bytesOut, static_cast<std::uint64_t>(sent));
    EXPECT_GE(in->bytesIn, static_cast<std::uint64_t>(sent));
    EXPECT_EQ(out->scope, AddressScope::loopback);
    EXPECT_EQ(out->remoteText(), "127.0.0.1:" + std::to_string(server.serverPort()));
    monitor.release(demand);
}

} // namespace
} // namespace tavrick
