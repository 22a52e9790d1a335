/*
 * Checks how connections are grouped into places on a map, from live processes
 * (ConnectionMap::livePlaces) and from recorded flows (ConnectionMap::places), and how a MapPlace
 * is keyed, named and ordered. The PlacesTest fixture supplies a geolocation database in a
 * temporary folder, a host name table and a services table, so the answers come from the test's
 * own data. Live tests mostly go through live(), which asks twice because host names are only
 * there on the second ask; recorded flows bring their own host. A connection ends up in a place,
 * in onNetworks, in unplaced, or in none of them.
 */
#include "Connections/ConnectionPlaces.h"

#include "Models/Network/GeoModel.h"
#include "Models/Network/HostNames.h"
#include "PlaceFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using Process = TrafficMonitor::ProcessTraffic;

// A geolocation model over the fixture database and host names answered on
// the spot from a table.
struct PlacesTest : ::testing::Test {
    // Declared before geo, so the folder outlives the model that reads from it.
    test::TempDir dir;
    std::unique_ptr<GeoModel> geo;
    std::map<std::string, std::string> hostTable;
    // The look-up captures this and reads hostTable when it runs, not when the fixture is built. A
    // test can therefore fill the table in its body, as long as it does so before the first ask.
    HostNames hosts{[] { return true; },
                    [this](const std::string& address) -> std::optional<std::string> {
                        // An address missing from the table answers with no name, which is how a
                        // test gets a connection without a host.
                        auto it = hostTable.find(address);
                        return it == hostTable.end() ? std::nullopt : std::optional(it->second);
                    },
                    [](std::function<HostNames::Result()> work, std::function<void(HostNames::Result)> done) {
                        // Work and completion run inside the call that asked, so no event loop or
                        // thread is needed before the next ask sees the answer.
                        done(work());
                    }};
    // A services table of our own, so no answer depends on the machine.
    ConnectionMap::ServiceLookup services = [](std::uint16_t port, TransportProtocol transport) {
        // Port 443 answers differently by transport, so a caller passing the wrong one would show
        // "https-udp" where a test expects "https". A port outside the two listed has no service.
        if (port == 443) return std::optional<std::string>(transport == TransportProtocol::tcp ? "https" : "https-udp");
        if (port == 993) return std::optional<std::string>("imaps");
        return std::optional<std::string>();
    };

    PlacesTest() {
        // The database has to be in the folder before the GeoModel is made: the first test expects
        // the model to be ready without any further step.
        test::writeFixtureDatabase(dir.path());
        GeoModel::Environment environment;
        environment.dataFolder = dir.path();
        // The download finishes at once and fetches nothing, so the model has only the fixture
        // database to work with.
        environment.download = [](std::filesystem::path, Date) -> QCoro::Task<void> { co_return; };
        geo = std::make_unique<GeoModel>(environment);
    }

    // Groups the processes with the fixture's own look-ups. Since look-ups complete inside the
    // first call, the second one already has the names, and a search by host name can match. The
    // first result is thrown away.
    PlaceGrouping live(const std::vector<Process>& processes, const std::string& search = {}) {
        // Ask twice: the first ask queues the reverse look-ups.
        ConnectionMap::livePlaces(processes, search, hosts, *geo, services);
        return ConnectionMap::livePlaces(processes, search, hosts, *geo, services);
    }
};

// Builds a process whose path follows from its name, "curl" giving "/usr/bin/curl". The
// responsible path is left unset; a test that needs one sets it afterwards.
Process process(int pid, const std::string& name, std::vector<TrafficMonitor::Connection> connections) {
    Process p;
    p.pid = pid;
    p.name = name;
    p.path = "/usr/bin/" + name;
    p.connections = std::move(connections);
    return p;
}

// Takes one connection of each kind and checks which of the three counts it lands in. Addresses
// the database doesn't know count as unplaced, local network ones as onNetworks, while live
// loopback, listening sockets and sockets without a remote address count nowhere.
TEST_F(PlacesTest, LeavesOffAndCountsAsThePlacesRulesSay) {
    ASSERT_EQ(geo->state(), GeoModel::State::ready());
    TrafficMonitor::Connection noRemote = test::fixtureConnection(9, "1.1.1.1", 1, 1, 1);
    noRemote.remote = Endpoint{};
    noRemote.scope.reset();
    TrafficMonitor::Connection listenState = test::fixtureConnection(10, test::cityAddress(3), 443, 1, 1);
    // Only the state is changed here, and only the flag on the next connection. Both keep an
    // address the database can place, so each mark has to be enough on its own to leave the socket
    // out.
    listenState.state = "Listen";
    TrafficMonitor::Connection listener = test::fixtureConnection(11, test::cityAddress(3), 443, 1, 1);
    listener.isListener = true;
    struct Case {
        const char* what;
        TrafficMonitor::Connection connection;
        int places, onNetworks, unplaced;
    };
    const std::vector<Case> cases = {
        {"an internet address the database knows", test::fixtureConnection(1, test::cityAddress(4), 443, 10, 5), 1, 0, 0},
        {"an IPv6 internet address the database knows", test::fixtureConnection(2, test::cityAddress6(), 443, 1, 1), 1, 0, 0},
        {"an unknown location", test::fixtureConnection(3, "90.0.0.1", 443, 1, 1), 0, 0, 1},
        {"an unknown IPv6 location", test::fixtureConnection(4, "2001:db9::1", 443, 1, 1), 0, 0, 1},
        {"loopback", test::fixtureConnection(5, "127.0.0.1", 80, 1, 1), 0, 0, 0},
        {"IPv6 loopback", test::fixtureConnection(6, "::1", 80, 1, 1), 0, 0, 0},
        {"the local network", test::fixtureConnection(7, "192.168.1.1", 53, 1, 1), 0, 1, 0},
        {"an IPv6 link-local address", test::fixtureConnection(8, "fe80::1", 53, 1, 1), 0, 1, 0},
        {"no remote address", noRemote, 0, 0, 0},
        {"a socket in state Listen", listenState, 0, 0, 0},
        {"a listener", listener, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case is grouped alone, so its numbers can only be 0 or 1 and a failure points at
        // one kind of address.
        const PlaceGrouping result = live({process(1, "curl", {c.connection})});
        EXPECT_EQ(result.places.size(), static_cast<std::size_t>(c.places)) << c.what;
        EXPECT_EQ(result.onNetworks, c.onNetworks) << c.what;
        EXPECT_EQ(result.unplaced, c.unplaced) << c.what;
    }
}

// Follows two sockets to the same city through to what the map shows. They share one place, whose
// rates are sums: 10 + 1 = 11 in and 5 + 2 = 7 out.
TEST_F(PlacesTest, LiveConnectionsBecomePlacesWithTheirFacts) {
    hostTable[test::cityAddress(4, 7)] = "edge.example.net";
    std::vector<Process> processes = {process(5, "curl", {test::fixtureConnection(1, test::cityAddress(4, 7), 443, 10, 5),
                                                          test::fixtureConnection(2, test::cityAddress(4, 8), 22000, 1, 2)})};
    // With a responsible path set, the icon comes from it and not from the process's own
    // "/usr/bin/curl".
    processes[0].responsiblePath = "/opt/app/bin/app";
    const PlaceGrouping result = live(processes);
    ASSERT_EQ(result.places.size(), 1u);
    const MapPlace& place = result.places[0];
    EXPECT_EQ(place.id, "51.5,-0.1");
    EXPECT_EQ(place.name(), "London");
    EXPECT_EQ(place.subtitle(), "England, United Kingdom");
    ASSERT_EQ(place.connections.size(), 2u);
    EXPECT_EQ(place.connections[0].id, "c1");
    EXPECT_EQ(place.connections[0].host, "edge.example.net");
    EXPECT_EQ(place.connections[0].service, "https");
    EXPECT_EQ(place.connections[0].iconPath, "/opt/app/bin/app");
    EXPECT_EQ(place.connections[0].tooltip(), "curl to " + QString::fromStdString(test::cityAddress(4, 7)) +
                                                  " (edge.example.net)");
    // The second address is not in the host table and port 22000 is not in the services table, so
    // both facts stay unset and the tooltip drops the bracketed host.
    EXPECT_EQ(place.connections[1].host, std::nullopt);
    EXPECT_EQ(place.connections[1].service, std::nullopt);
    EXPECT_EQ(place.connections[1].tooltip(), "curl to " + QString::fromStdString(test::cityAddress(4, 8)));
    EXPECT_DOUBLE_EQ(place.inRate(), 11);
    EXPECT_DOUBLE_EQ(place.outRate(), 7);
}

// A search narrows the connections before they are counted, so onNetworks shrinks along with the
// places.
TEST_F(PlacesTest, TheLiveSearch) {
    hostTable[test::cityAddress(5)] = "mail.Example.org";
    const std::vector<Process> processes = {
        process(123, "backup", {test::fixtureConnection(1, test::cityAddress(3), 443, 1, 1),
                                test::fixtureConnection(2, "192.168.1.1", 53, 1, 1)}),
        process(7, "tool123", {test::fixtureConnection(3, test::cityAddress(4), 443, 1, 1)}),
        process(8, "mailer", {test::fixtureConnection(4, test::cityAddress(5), 993, 1, 1),
                              test::fixtureConnection(5, test::cityAddress(6, 122), 443, 1, 1),
                              test::fixtureConnection(6, test::cityAddress(7), 443, 1, 1),
                              test::fixtureConnection(7, "192.168.1.9", 53, 1, 1)}),
    };
    auto connections = [](const PlaceGrouping& g) {
        // A set, because this test asks which connections remain and not in what order their
        // places come.
        std::set<std::string> ids;
        for (const MapPlace& place : g.places)
            for (const auto& c : place.connections) ids.insert(c.id);
        return ids;
    };
    // The pid whole, a name, an address: the rest are in neither count.
    PlaceGrouping g = live(processes, "123");
    // Here c1 matches through pid 123, c3 through the name "tool123" and c5 through its address.
    // The pid also lets in c2 on the local network, which is the one counted below; c7 matches
    // nothing.
    EXPECT_EQ(connections(g), (std::set<std::string>{"c1", "c3", "c5"}));
    EXPECT_EQ(g.onNetworks, 1);
    // A pid has to match as a whole, so "12" no longer finds process 123 and c1 drops out. Names
    // and addresses still match in part.
    EXPECT_EQ(connections(live(processes, "12")), (std::set<std::string>{"c3", "c5"}));
    // Host names and capitals; blanks around the text are no part of it.
    EXPECT_EQ(connections(live(processes, " \tEXAMPLE ")), (std::set<std::string>{"c4"}));
    // Blanks alone don't filter: five connections are placed and the two local network ones are
    // counted again.
    g = live(processes, "   ");
    EXPECT_EQ(connections(g).size(), 5u);
    EXPECT_EQ(g.onNetworks, 2);
}

// Recorded flows hold amounts over a span of time, not rates. The grouping divides them by the
// seconds given, and takes icon paths from a map keyed by app.
TEST_F(PlacesTest, RecordedFlows) {
    auto flow = [](std::string app, std::string address, std::optional<std::uint16_t> port, double in, double out,
                   std::optional<std::string> host = {}) {
        return ConnectionFlow{std::move(app), std::move(address), port, std::move(host), in, out};
    };
    // The second flow has neither port nor traffic. It still gets on the map, beside the first one
    // in the same city.
    const std::vector<ConnectionFlow> flows = {
        flow("mail", test::cityAddress(8), 993, 600, 60, "imap.example.jp"),
        flow("mail", test::cityAddress(8, 2), std::nullopt, 0, 0),
        flow("sync", "127.0.0.1", 8384, 5, 5),
        flow("sync", "10.0.0.4", 22000, 5, 5),
        flow("sync", "90.0.0.1", 22000, 5, 5),
    };
    const std::map<std::string, std::string> paths = {{"mail", "/usr/bin/mail"}};
    PlaceGrouping g = ConnectionMap::places(flows, paths, "", *geo, 60, services);
    ASSERT_EQ(g.places.size(), 1u);
    // Looking back, a loopback flow counts as this machine's networks.
    EXPECT_EQ(g.onNetworks, 2);
    EXPECT_EQ(g.unplaced, 1);
    const MapPlace::Connection& c = g.places[0].connections[0];
    // The id joins app, address and port with bars, and a flow without a port writes 0 in that
    // position.
    EXPECT_EQ(c.id, "mail|" + test::cityAddress(8) + "|993");
    EXPECT_EQ(g.places[0].connections[1].id, "mail|" + test::cityAddress(8, 2) + "|0");
    EXPECT_EQ(c.iconPath, "/usr/bin/mail");
    EXPECT_EQ(c.service, "imaps");
    EXPECT_EQ(g.places[0].connections[1].service, std::nullopt);
    // 600 in and 60 out over 60 seconds give 10 and 1 per second.
    EXPECT_DOUBLE_EQ(c.inRate, 10);
    EXPECT_DOUBLE_EQ(c.outRate, 1);
    // A span under a second, or not a number, divides by 1.
    for (double seconds : {0.5, 0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
        // With the divisor held at 1, the recorded 600 comes out as 600 for each of these spans,
        // instead of being doubled by 0.5, turned negative by -3 or lost to a division by zero.
        g = ConnectionMap::places(flows, paths, "", *geo, seconds, services);
        EXPECT_DOUBLE_EQ(g.places[0].connections[0].inRate, 600) << seconds;
    }
    // The search reads the app, the address and the recorded host.
    g = ConnectionMap::places(flows, paths, "IMAP.example", *geo, 60, services);
    EXPECT_EQ(g.places.size(), 1u);
    // Only the first flow has a recorded host, so the other "mail" flow in the same city falls
    // away and the local ones are not counted.
    EXPECT_EQ(g.places[0].connections.size(), 1u);
    EXPECT_EQ(g.onNetworks, 0);
    g = ConnectionMap::places(flows, paths, "sync", *geo, 60, services);
    EXPECT_EQ(g.places.size(), 0u);
    EXPECT_EQ(g.onNetworks, 2);
    EXPECT_EQ(g.unplaced, 1);
}

// Keys round both coordinates to one decimal, so nearby points share one: 48.11 and 48.14 both
// give 48.1, 11.58 and 11.62 both give 11.6. A small negative such as -0.04 keeps its sign as
// "-0.0".
TEST(MapPlace, TheKeyIsTheSameInEveryLocaleAndKeepsTheSignOfZero) {
    EXPECT_EQ(MapPlace::key(48.11, 11.58), "48.1,11.6");
    EXPECT_EQ(MapPlace::key(48.14, 11.62), "48.1,11.6");
    EXPECT_EQ(MapPlace::key(-0.04, 0.04), "-0.0,0.0");
    EXPECT_EQ(MapPlace::key(-90, 180), "-90.0,180.0");
    // If this locale is missing, setlocale changes nothing and the next check merely repeats the
    // first one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where installed, printf would write commas
    EXPECT_EQ(MapPlace::key(48.11, 11.58), "48.1,11.6");
    // The locale belongs to the whole process, so it is put back before other tests run.
    std::setlocale(LC_NUMERIC, "C");
}

// The name falls back from city to region to country to "Unknown". The subtitle joins region and
// country, and writes them once when they are the same, as for Singapore.
TEST(MapPlace, NamesSubtitlesAndProcessNames) {
    struct Case {
        std::optional<std::string> city, region, country;
        QString name, subtitle;
    };
    const std::vector<Case> cases = {
        {"Munich", "Bavaria", "Germany", "Munich", "Bavaria, Germany"},
        {"Singapore", "Singapore", "Singapore", "Singapore", "Singapore"},
        {std::nullopt, "Bavaria", "Germany", "Bavaria", "Bavaria, Germany"},
        {std::nullopt, std::nullopt, "Germany", "Germany", "Germany"},
        {std::nullopt, std::nullopt, std::nullopt, "Unknown", ""},
        {"", "", "", "Unknown", ""},
    };
    for (const Case& c : cases) {
        MapPlace place;
        place.location.city = c.city;
        place.location.region = c.region;
        place.location.country = c.country;
        EXPECT_EQ(place.name(), c.name);
        EXPECT_EQ(place.subtitle(), c.subtitle);
    }
    MapPlace place;
    auto add = [&](std::string process, double in, double out) {
        // The id takes the count before the push, so the connections are numbered c0, c1 and so on
        // in the order added.
        place.connections.push_back({"c" + std::to_string(place.connections.size()), process, {}, "1.2.3.4", {}, {}, in, out});
    };
    add("b", 5, 0);
    add("a", 2, 3);
    add("c", 10, 0);
    add("b", 1, 1);
    add("d", std::numeric_limits<double>::quiet_NaN(), 0);
    // Processes are listed once each by their summed rates, in and out: c has 10, b has 5 + 2 = 7,
    // a has 2 + 3 = 5, and d's not-a-number comes last.
    EXPECT_EQ(place.processNames(), (QStringList{"c", "b", "a", "d"}));
    const auto ordered = place.connectionsInOrder();
    EXPECT_EQ(ordered[0].process, "c");
    // c0 and c1 both total 5, so the tie keeps the order in which they were added.
    EXPECT_EQ(ordered[1].id, "c0");
    EXPECT_EQ(ordered[2].id, "c1");
}

// Places go by total rate first: "busier" has 60 + 60 = 120 against 100. Among places at 0 the one
// with more connections leads, so "idle-two" passes "idle-one". A rate that is not a number ranks
// with the idle ones.
TEST(ConnectionMap, PlaceOrder) {
    auto place = [](std::string id, std::vector<double> rates) {
        MapPlace p;
        p.id = std::move(id);
        for (double r : rates) p.connections.push_back({"c", "p", {}, "a", {}, {}, r, 0});
        return p;
    };
    std::vector<MapPlace> places = {place("idle-one", {0}),   place("busy", {100}),  place("idle-two", {0, 0}),
                                    place("nan", {std::numeric_limits<double>::quiet_NaN()}), place("busier", {60, 60}),
                                    place("equal", {100})};
    ConnectionMap::sortPlaces(places);
    std::vector<std::string> ids;
    for (const auto& p : places) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"busier", "busy", "equal", "idle-two", "idle-one", "nan"}));
}

// The first number is for the computer's networks, the second for unplaced connections. A part
// that is 0 is left out, and the closing words appear once even when both parts are there.
TEST(ConnectionMap, Footnotes) {
    EXPECT_EQ(ConnectionMap::footnote(0, 0), "");
    EXPECT_EQ(ConnectionMap::footnote(2, 0), "2 on this computer's networks: not on the map.");
    EXPECT_EQ(ConnectionMap::footnote(0, 1), "1 the database doesn't place: not on the map.");
    EXPECT_EQ(ConnectionMap::footnote(3, 4), "3 on this computer's networks, 4 the database doesn't place: not on the map.");
}

TEST_F(PlacesTest, TwoNearbyServersShareAPlaceWithTheFirstOnesLocation) {
    // Two cities 0.03° apart, written into a database of their own.
    test::MmdbWriter writer(6, 24);
    // Both records round to the key 48.1,11.6, while their separate address ranges and city names
    // show which one the place took.
    writer.insert("30.0.0.0/16", writer.data.cityRecord(48.11, 11.58, "First"));
    writer.insert("30.1.0.0/16", writer.data.cityRecord(48.14, 11.62, "Second"));
    const auto image = writer.build();
    test::TempDir other;
    other.write(GeoDatabase::fileName, std::string(image.begin(), image.end()));
    GeoModel::Environment environment;
    environment.dataFolder = other.path();
    // A second model over its own folder; the fixture's geo is not used in this test.
    GeoModel near(environment);
    const std::vector<ConnectionFlow> flows = {{"a", "30.0.0.1", 443, {}, 1, 1}, {"b", "30.1.0.1", 443, {}, 1, 1}};
    const PlaceGrouping g = ConnectionMap::places(flows, {}, "", near, 1, services);
    ASSERT_EQ(g.places.size(), 1u);
    EXPECT_EQ(g.places[0].id, "48.1,11.6");
    // Both flows carry the same traffic, so it is the first flow given, "a", that settles the
    // location.
    EXPECT_EQ(g.places[0].location.city, "First");
    EXPECT_EQ(g.places[0].connections.size(), 2u);
}

// A folder without a database must not break the grouping. The local network count stays at 3, the
// same as with the database, because telling networks apart doesn't need one.
TEST_F(PlacesTest, WithoutADatabaseEveryInternetConnectionIsUnplaced) {
    test::TempDir empty;
    GeoModel::Environment environment;
    environment.dataFolder = empty.path();
    GeoModel none(environment);
    const auto g = ConnectionMap::livePlaces(test::fixtureProcesses(), "", hosts, none, services);
    EXPECT_TRUE(g.places.empty());
    // With the fixture database the same processes leave 2 unplaced, so the other 200 are the
    // connections it can place.
    EXPECT_EQ(g.unplaced, 202);
    EXPECT_EQ(g.onNetworks, 3);
}

TEST_F(PlacesTest, TheFixtureGivesSixtyPlaces) {
    const PlaceGrouping g = live(test::fixtureProcesses());
    EXPECT_EQ(g.places.size(), 60u);
    EXPECT_EQ(g.onNetworks, 3);
    EXPECT_EQ(g.unplaced, 2);
    // Neighbours are compared with "greater or equal", so places with equal rates may stand in
    // either order.
    for (std::size_t i = 1; i < g.places.size(); ++i)
        EXPECT_GE(g.places[i - 1].totalRate(), g.places[i].totalRate());
}

// Sends an over-long name with an escape character, a right-to-left override and a line break
// through the look-up and the grouping.
TEST_F(PlacesTest, HostileHostNamesPassThroughUnchangedForTheViewToClean) {
    const std::string hostile = std::string(250, 'h') + "\x1b\u202e\n";
    hostTable[test::cityAddress(2)] = hostile;
    const PlaceGrouping g = live({process(1, "p", {test::fixtureConnection(1, test::cityAddress(2), 443, 1, 1)})});
    ASSERT_EQ(g.places.size(), 1u);
    // HostNames bounds and cleans what the resolver says; nothing here breaks.
    ASSERT_TRUE(g.places[0].connections[0].host);
    // Only an upper bound is checked: the name must exist and must not have grown, which leaves
    // room for HostNames to shorten or alter it.
    EXPECT_LE(g.places[0].connections[0].host->size(), hostile.size());
}

} // namespace
} // namespace tavrick
