/*
 * Checks the table view of live connections on three levels: the rows built by ConnectionRows from
 * processes and options, the footer and rate texts, and the ConnectionsPage with its model. Rows
 * form a two-level outline, a process with its sockets as children, and filtering, search and
 * sorting act on both levels. The row tests ask twice through rows() so that host names are
 * answered. The page tests hand fixed processes to a real page, then change its options or emit
 * the monitor's signals and look at the model afterwards.
 */
#include "Connections/ConnectionTableRows.h"
#include "Connections/ConnectionsPage.h"

#include "Models/Network/GeoModel.h"
#include "Models/Network/HostNames.h"
#include "EventLoopWait.h"
#include "MenuWindow/MenuWindowHarness.h"
#include "PlaceFixtures.h"
#include "TestSupport.h"

#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace tavrick {
namespace {

using Process = TrafficMonitor::ProcessTraffic;
using ConnectionRows::Options;
using ConnectionRows::ScopeFilter;
using ConnectionRows::SortKey;

// Supplies host names and services from the test's own tables. Look-ups finish inside the call
// that asks, and hostTable is read at that moment, so a test fills it before calling rows(). No
// geolocation model is needed, because rows are built without one.
struct TableTest : ::testing::Test {
    std::map<std::string, std::string> hostTable;
    HostNames hosts{[] { return true; },
                    [this](const std::string& address) -> std::optional<std::string> {
                        auto it = hostTable.find(address);
                        return it == hostTable.end() ? std::nullopt : std::optional(it->second);
                    },
                    [](std::function<HostNames::Result()> work, std::function<void(HostNames::Result)> done) {
                        done(work());
                    }};
    ConnectionMap::ServiceLookup services = [](std::uint16_t port, TransportProtocol) {
        // The transport is ignored here; the table adds it to the service text itself, as in
        // "https · TCP".
        return port == 443 ? std::optional<std::string>("https") : std::nullopt;
    };

    // Returns the second answer, because a host name asked for in the first call is only available
    // to the next one. Searches by host name depend on this.
    std::vector<ConnectionTableRow> rows(const std::vector<Process>& processes, Options options = {}) {
        ConnectionRows::rows(processes, options, hosts, services); // queues the look-ups
        return ConnectionRows::rows(processes, options, hosts, services);
    }
};

Process tableProcess(int pid, const std::string& name, std::vector<TrafficMonitor::Connection> connections) {
    Process p;
    p.pid = pid;
    p.name = name;
    p.path = "/usr/bin/" + name;
    p.connections = std::move(connections);
    return p;
}

// Turns an ordinary fixture connection into a listening socket: no remote end, no scope, no
// traffic, and both the flag and the state set. An address or port left unset stands for the
// wildcard, which the table writes as "*".
TrafficMonitor::Connection listener(int n, std::optional<std::string> address, std::optional<std::uint16_t> port) {
    TrafficMonitor::Connection c = test::fixtureConnection(n, "0.0.0.0", 0, 0, 0);
    c.remote = Endpoint{};
    c.local = Endpoint{std::move(address), port};
    c.scope.reset();
    c.isListener = true;
    c.state = "Listen";
    return c;
}

// Flattens the outline into one list so that a test can compare order and nesting at once. A
// leading space marks a socket, so "p1", " c1" reads as process 1 with socket c1 beneath it.
std::vector<std::string> ids(const std::vector<ConnectionTableRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        out.push_back(r.id);
        if (r.children)
            for (const auto& c : *r.children) out.push_back(" " + c.id);
    }
    return out;
}

// Runs the same processes through combinations of scope, listeners and idle. A process whose
// sockets are all filtered away loses its own row too.
TEST_F(TableTest, ScopesListenersAndIdle) {
    TrafficMonitor::Connection noRemote = test::fixtureConnection(5, "1.1.1.1", 1, 0, 0);
    // Without a remote end and a scope, c5 shows under "all" but belongs to neither "internet" nor
    // "local".
    noRemote.remote = Endpoint{};
    noRemote.scope.reset();
    const std::vector<Process> processes = {
        tableProcess(1, "web", {test::fixtureConnection(1, "8.8.8.8", 443, 10, 1), test::fixtureConnection(2, "127.0.0.1", 80, 5, 5),
                           test::fixtureConnection(3, "192.168.1.4", 22, 0, 0), noRemote}),
        tableProcess(2, "daemon", {listener(4, std::nullopt, std::nullopt)}),
        tableProcess(3, "idle", {test::fixtureConnection(6, "9.9.9.9", 443, 0, 0)}),
    };
    struct Case {
        ScopeFilter scope;
        bool listeners, idle;
        std::vector<std::string> expected;
    };
    // Loopback socket c2 is in none of these lists, not even under "all". Listener c4 counts as
    // local once listeners are shown. Hiding idle sockets removes c6, and with it the row of p3.
    const std::vector<Case> cases = {
        {ScopeFilter::all, false, true, {"p1", " c1", " c3", " c5", "p3", " c6"}},
        {ScopeFilter::internet, false, true, {"p1", " c1", "p3", " c6"}},
        {ScopeFilter::local, false, true, {"p1", " c3"}},
        {ScopeFilter::local, true, true, {"p1", " c3", "p2", " c4"}},
        {ScopeFilter::internet, true, false, {"p1", " c1"}},
    };
    for (const Case& c : cases) {
        Options options;
        options.scope = c.scope;
        options.showsListeners = c.listeners;
        options.showsIdle = c.idle;
        EXPECT_EQ(ids(rows(processes, options)), c.expected) << ConnectionRows::rawValue(c.scope);
    }
    Options all;
    all.showsListeners = true;
    const auto r = rows(processes, all);
    const ConnectionTableRow& daemon = r[1];
    ASSERT_EQ(daemon.id, "p2");
    EXPECT_EQ(daemon.remote, "1 socket");
    // The listener was built with neither address nor port, so both are written as "*". With no
    // port there is no service name either, and only the transport remains.
    EXPECT_EQ((*daemon.children)[0].name, "Listening on port *");
    EXPECT_EQ((*daemon.children)[0].remote, "*:*");
    EXPECT_EQ((*daemon.children)[0].service, "TCP");
    EXPECT_EQ((*r[0].children)[0].service, "https \u00B7 TCP");
    EXPECT_EQ((*r[0].children)[2].name, "\u2013");
    // The process row sums up just the sockets listed: c1, c3 and c5 make 3, and the rate is 10 +
    // 0 + 0 = 10. The 5 from loopback socket c2 is not in it.
    EXPECT_EQ(r[0].remote, "3 sockets");
    EXPECT_DOUBLE_EQ(r[0].inRate, 10);
}

// A match on the process, by name or whole pid, keeps its sockets together; otherwise each socket
// has to match by itself.
TEST_F(TableTest, TheSearch) {
    hostTable["8.8.4.4"] = "Dns.Example";
    // The rates 1, 2, 4 and 8 give each selection of sockets a different sum, so a total tells
    // which ones were counted.
    const std::vector<Process> processes = {
        tableProcess(123, "alpha", {test::fixtureConnection(1, "8.8.8.8", 443, 1, 0), test::fixtureConnection(2, "8.8.4.4", 53, 2, 0)}),
        tableProcess(7, "beta", {test::fixtureConnection(3, "8.8.4.4", 8123, 4, 0), test::fixtureConnection(4, "1.1.1.1", 443, 8, 0)}),
    };
    auto search = [&](std::string text) {
        Options o;
        o.search = std::move(text);
        o.sort = {SortKey::name, false};
        return ids(rows(processes, o));
    };
    // Sorted by name, the sockets too.
    EXPECT_EQ(search("123"), (std::vector<std::string>{"p123", " c2", " c1", "p7", " c3"}));
    // Part of a pid is not enough, so process 123 is gone, while c3 still matches through its port
    // 8123.
    EXPECT_EQ(search("12"), (std::vector<std::string>{"p7", " c3"}));
    // Blanks at the ends and capitals don't matter. The name matches the process, so both of its
    // sockets stay.
    EXPECT_EQ(search("  ALPHA\t"), (std::vector<std::string>{"p123", " c2", " c1"}));
    EXPECT_EQ(search("dns.example"), (std::vector<std::string>{"p123", " c2", "p7", " c3"}));
    // Service names are not searched, although two of the sockets are on port 443.
    EXPECT_EQ(search("https"), (std::vector<std::string>{}));
    // The process row covers the sockets the search leaves.
    Options o;
    o.search = "1.1.1.1";
    const auto r = rows(processes, o);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].remote, "1 socket");
    // Only c4 is left, so the process shows 8 and not the 4 + 8 = 12 of its two sockets.
    EXPECT_DOUBLE_EQ(r[0].inRate, 8);
}

// Sorting must be stable in both directions: rows that compare equal keep the order in which the
// monitor gave them, so a descending list is not simply the ascending one reversed.
TEST_F(TableTest, SortsStablyByEveryColumn) {
    TrafficMonitor::Connection udp = test::fixtureConnection(9, "8.8.8.8", 53, 0, 0, TransportProtocol::udp);
    TrafficMonitor::Connection noState = test::fixtureConnection(10, "8.8.8.8", 80, 0, 0);
    noState.state.reset();
    const std::vector<Process> processes = {
        tableProcess(1, "file10", {test::fixtureConnection(1, "8.8.8.8", 443, 5, 5)}),
        tableProcess(2, "File9", {test::fixtureConnection(2, "8.8.8.9", 443, 5, 5)}),
        tableProcess(3, "zeta", {test::fixtureConnection(3, "8.8.8.10", 443, 100, 0), udp, noState}),
        tableProcess(4, "nan", {test::fixtureConnection(4, "8.8.8.11", 443, std::numeric_limits<double>::quiet_NaN(), 0)}),
    };
    auto order = [&](SortKey key, bool descending) {
        Options o;
        o.sort = {key, descending};
        std::vector<std::string> out;
        for (const auto& r : rows(processes, o)) out.push_back(r.id);
        return out;
    };
    // Equal rates keep the monitor's order; not a number counts as 0.
    EXPECT_EQ(order(SortKey::rate, true), (std::vector<std::string>{"p3", "p1", "p2", "p4"}));
    // Names as a file manager sorts them: capitals alike, numbers by value.
    EXPECT_EQ(order(SortKey::name, false), (std::vector<std::string>{"p2", "p1", "p4", "p3"}));
    EXPECT_EQ(order(SortKey::name, true), (std::vector<std::string>{"p3", "p4", "p1", "p2"}));
    // p1 and p2 tie at 5 and stand in the same order as in the descending sort above.
    EXPECT_EQ(order(SortKey::inRate, false), (std::vector<std::string>{"p4", "p1", "p2", "p3"}));
    Options o;
    o.sort = {SortKey::state, false};
    const auto r = rows(processes, o);
    // A reference into r, so r has to stay alive and unchanged while it is used.
    const auto& zeta = *std::find_if(r.begin(), r.end(), [](auto& x) { return x.id == "p3"; })->children;
    EXPECT_EQ(zeta[0].state, "");
    // The UDP socket c9 comes ahead of both TCP sockets when sorted by state.
    EXPECT_EQ(zeta[0].id, "c9");
    // A TCP socket without a state shows the dash.
    EXPECT_TRUE(zeta[1].state == "\u2013" || zeta[2].state == "\u2013");
}

// The footer counts connections, not table rows. Loopback is included, listeners are not, and a
// process with nothing but listeners, or with no sockets, isn't counted: a gives 1 process with 2
// connections, b and c add nothing.
TEST_F(TableTest, TheFooterCountsEveryActiveConnection) {
    const std::vector<Process> processes = {
        tableProcess(1, "a", {test::fixtureConnection(1, "8.8.8.8", 443, 1, 1), test::fixtureConnection(2, "127.0.0.1", 80, 1, 1),
                         listener(3, "0.0.0.0", 80)}),
        tableProcess(2, "b", {listener(4, "::", 22)}),
        tableProcess(3, "c", {}),
    };
    const auto s = ConnectionRows::summary(processes);
    EXPECT_EQ(s.processes, 1);
    EXPECT_EQ(s.connections, 2);
    EXPECT_EQ(ConnectionRows::summaryText(s), "1 process with 2 connections");
    EXPECT_EQ(ConnectionRows::summaryText(ConnectionRows::summary({})), "0 processes with 0 connections");
    EXPECT_EQ(ConnectionRows::rateText(0), "\u2013");
    // A rate that is not finite is written like no traffic at all, with the dash.
    EXPECT_EQ(ConnectionRows::rateText(std::numeric_limits<double>::infinity()), "\u2013");
    EXPECT_EQ(ConnectionRows::scopeFilterFromRaw("local"), ScopeFilter::local);
    // A raw value that is not known gives nothing instead of a default, which leaves the choice to
    // the caller.
    EXPECT_EQ(ConnectionRows::scopeFilterFromRaw("lan"), std::nullopt);
}

// Walks one page through search, scope and the change between table and map, then checks the menus
// and the model's tree.
TEST_F(TableTest, ThePageKeepsItsChoicesAcrossModesAndOffersTheRightMenu) {
    hostTable[test::cityAddress(3)] = "host.example";
    test::TempDir dir;
    GeoModel::Environment environment;
    environment.dataFolder = dir.path();
    GeoModel geo(environment);
    const std::vector<Process> processes = {
        tableProcess(1, "a", {test::fixtureConnection(1, test::cityAddress(3), 443, 1, 1),
                         test::fixtureConnection(2, test::cityAddress(4), 443, 1, 1)}),
    };
    std::vector<Process> pathless = processes;
    pathless[0].path.reset();
    // Asks for the name ahead of time, so that it is known when the page first searches for it.
    hosts.name(test::cityAddress(3));
    ConnectionMapContext context;
    context.hostNames = &hosts;
    context.geo = &geo;
    // The page gets a pointer, so the list has to outlive it; declaring the page after the list
    // sees to that.
    context.fixedProcesses = &processes;
    context.services = services;
    ConnectionsPage page(context);
    page.resize(900, 500);
    page.setSearch("  host ");
    page.setScope(ScopeFilter::internet);
    page.refreshNow();
    ASSERT_EQ(page.tableModel().rows().size(), 1u);
    // The search "host" finds "host.example", so c1 stays and c2, which has no name, is filtered
    // out.
    EXPECT_EQ(page.tableModel().rows()[0].children->size(), 1u);
    page.setShowsMap(true);
    // The text is kept as typed, blanks included; they are ignored only when matching.
    EXPECT_EQ(page.options().search, "  host ");
    page.setShowsMap(false);
    EXPECT_EQ(page.options().scope, ScopeFilter::internet);
    // The search is cleared and the rows rebuilt so that c2 is in the table again. The scope stays
    // on "internet", which both sockets pass.
    page.setSearch("");
    page.refreshNow();
    auto texts = [&](const std::string& id) {
        std::vector<QString> out;
        for (const auto& [text, action] : page.menuItems(id)) out.push_back(text);
        return out;
    };
    // The host name entry is offered only where a name is known. A process row offers its file
    // instead, and an id that isn't in the table offers nothing.
    EXPECT_EQ(texts("c1"), (std::vector<QString>{"Copy Address", "Copy Host Name"}));
    EXPECT_EQ(texts("c2"), (std::vector<QString>{"Copy Address"}));
    EXPECT_EQ(texts("p1"), (std::vector<QString>{"Show in Files"}));
    EXPECT_TRUE(texts("nothing").empty());
    // The model's outline: one process with its two sockets.
    auto& model = page.tableModel();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 2);
    EXPECT_EQ(model.data(model.index(0, 0, model.index(0, 0))).toString(), "host.example");
    // A socket's parent has to be the very index of its process row; views rely on index and
    // parent agreeing with each other.
    EXPECT_EQ(model.parent(model.index(1, 0, model.index(0, 0))), model.index(0, 0));
}

// New traffic rebuilds the table once, keeping the processes the user opened
// and the row chosen; behind the map the table waits, and is rebuilt once
// when it comes back.
TEST_F(TableTest, NewTrafficKeepsWhatWasOpenAndTheTableWaitsBehindTheMap) {
    test::TempDir dir;
    GeoModel::Environment geoEnvironment;
    geoEnvironment.dataFolder = dir.path();
    GeoModel geo(geoEnvironment);
    TrafficMonitor::Environment environment;
    // The timer stands still and sampling yields nothing, so the only updates are those the test
    // emits itself.
    environment.makeTimer = [] { return std::make_unique<test::StillTimer>(); };
    environment.sample = [](bool) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> { co_return std::nullopt; };
    TrafficMonitor traffic(std::move(environment));
    // Process n owns sockets c(2n) and c(2n+1), so p20 has c40 and c41. Each process totals 2(n +
    // 1), from 4 for p1 to 82 for p40, so no two are equally busy.
    std::vector<Process> processes;
    for (int pid = 1; pid <= 40; ++pid)
        processes.push_back(tableProcess(pid, "app" + std::to_string(pid),
                                         {test::fixtureConnection(2 * pid, test::cityAddress(3), 443, pid, 1),
                                          test::fixtureConnection(2 * pid + 1, test::cityAddress(4), 443, 1, pid)}));
    ConnectionMapContext context;
    context.traffic = &traffic;
    context.hostNames = &hosts;
    context.geo = &geo;
    context.fixedProcesses = &processes;
    context.services = services;
    ConnectionsPage page(context);
    page.resize(900, 500);
    page.show();
    // The page needs a turn of the event loop after being shown before its rows can be counted.
    ASSERT_TRUE(test::eventLoopTurns());
    ConnectionTableModel& model = page.tableModel();
    ASSERT_EQ(model.rowCount(), 40);

    // Opened and chosen, first and last of the outline alike.
    const std::vector<std::string> opened = {"p1", "p20", "p40"};
    for (const std::string& id : opened) page.table()->setExpanded(model.indexOf(id), true);
    const QModelIndex socket = model.indexOf("c41");
    ASSERT_TRUE(socket.isValid());
    // The chosen row is a socket inside an opened process, so keeping it chosen means finding it
    // again on the second level, not just among the processes.
    EXPECT_EQ(model.parent(socket), model.indexOf("p20"));
    page.table()->setCurrentIndex(socket);

    int rebuilt = 0;
    // The rows are set anew in place (a change of layout, not a reset).
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, &page, [&rebuilt] { ++rebuilt; });
    // Goes through the whole list of processes, so it notices one that was opened by mistake as
    // well as one that was closed. Rows are found by id, because their positions may change in a
    // rebuild.
    const auto stillOpenAndChosen = [&] {
        for (const auto& row : model.rows()) {
            const bool expanded = page.table()->isExpanded(model.indexOf(row.id));
            EXPECT_EQ(expanded, std::find(opened.begin(), opened.end(), row.id) != opened.end()) << row.id;
        }
        EXPECT_EQ(model.data(page.table()->currentIndex(), ConnectionTableModel::idRole).toString(), "c41");
    };
    // Two signals within one turn of the event loop must lead to a single rebuild, so the page has
    // to gather them before acting.
    emit traffic.processesChanged();
    emit traffic.updatedChanged();
    ASSERT_TRUE(test::eventLoopTurns());
    EXPECT_EQ(rebuilt, 1);
    stillOpenAndChosen();

    page.setShowsMap(true);
    ASSERT_TRUE(test::eventLoopTurns());
    // Clears whatever the change to the map may have caused, so that only new traffic is counted
    // from here.
    rebuilt = 0;
    for (int pass = 0; pass < 3; ++pass) {
        emit traffic.processesChanged();
        // Each signal gets a turn of its own, so a count of 0 shows that the table really waits
        // and has not just merged three updates.
        ASSERT_TRUE(test::eventLoopTurns());
    }
    EXPECT_EQ(rebuilt, 0);
    page.setShowsMap(false);
    ASSERT_TRUE(test::eventLoopTurns());
    // The three updates missed behind the map are made up for by one rebuild, which must keep the
    // open processes and the chosen socket too.
    EXPECT_EQ(rebuilt, 1);
    stillOpenAndChosen();
}

} // namespace
} // namespace tavrick
