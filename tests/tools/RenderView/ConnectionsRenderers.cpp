// Pictures of the connections: the world map with about 200 connections to
// sixty places, the table, the offer to download the location database, and
// hostile input (names of 253 characters with control characters, rates
// that are not numbers, thousands of places).

#include "RenderRegistry.h"

#include "../../Connections/PlaceFixtures.h"

#include "Connections/ConnectionMapView.h"
#include "Connections/ConnectionsPage.h"
#include "Connections/WorldMapCanvas.h"
#include "Models/Network/GeoModel.h"
#include "Models/Network/HostNames.h"
#include "Models/Network/TrafficMonitor.h"

#include <QTemporaryDir>
#include <QTreeView>
#include <QUuid>

#include <QCoro/QCoroSignal>

#include <limits>
#include <memory>

namespace tavrick::render {

namespace {

// One database and one set of models for every picture of the program's run.
struct ConnectionsFixture {
    // Declared before the models, because members are destroyed in reverse order: the models go
    // first and the folders, which delete themselves, after them.
    QTemporaryDir folder;
    // Nothing is written here. Both models without a database look in this folder.
    QTemporaryDir emptyFolder;
    std::unique_ptr<GeoModel> geo;
    std::unique_ptr<GeoModel> absentGeo;
    std::unique_ptr<GeoModel> failedGeo;
    std::unique_ptr<HostNames> hosts;
    // Filled before the constructor's body runs, which the name look-ups and the hostile copy
    // there rely on.
    std::vector<TrafficMonitor::ProcessTraffic> processes = test::fixtureProcesses();
    std::vector<TrafficMonitor::ProcessTraffic> hostile;

    ConnectionsFixture() {
        // Written before the model that looks in this folder is made. The count equals that of the
        // grid addresses added to the hostile set below.
        test::writeFixtureDatabase(folder.path().toStdString(), 2'000);
        GeoModel::Environment environment;
        environment.dataFolder = folder.path().toStdString();
        geo = std::make_unique<GeoModel>(environment);
        GeoModel::Environment none;
        none.dataFolder = emptyFolder.path().toStdString();
        // Made before the download function is replaced below, so the failing download is set up
        // for the next model and not for this one.
        absentGeo = std::make_unique<GeoModel>(none);
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception is then kept in the task and comes out where the task is awaited; without it
        // the call itself would throw.
        none.download = [](std::filesystem::path, Date) -> QCoro::Task<void> {
            throw std::runtime_error("DB-IP has no database for this month or the last.");
            co_return;
        };
        failedGeo = std::make_unique<GeoModel>(none);
        // Asked for once while the fixture is built, so the picture can show the reason. The
        // function above throws without suspending and so needs no event loop.
        failedGeo->download();
        // Names for some of the servers, as reverse look-ups would give them.
        hosts = std::make_unique<HostNames>(
            [] { return true; },
            [](const std::string& address) -> std::optional<std::string> {
                // The length of the address decides, which gives the same result in each run: one
                // of 12 characters has no name, one of 11 becomes "srv-11.edge.example.net".
                // Addresses of equal length share a name.
                if (address.size() % 3 == 0) return std::nullopt;
                return "srv-" + std::to_string(address.size()) + ".edge.example.net";
            },
            [](std::function<HostNames::Result()> work, std::function<void(HostNames::Result)> done) { done(work()); });
        for (const auto& p : processes)
            for (const auto& c : p.connections) hosts->name(c.remote.address);

        // A copy, so the ordinary pictures keep their good values. The lines below index without
        // checks: the fixture needs at least four processes, two connections in the second and one
        // in the third.
        hostile = processes;
        // A right-to-left override, a terminal colour escape, 240 letters, a line break and a tab.
        // In UTF-8 that is 3 + 5 + 240 + 5 = 253 bytes.
        const std::string longName = std::string("\u202e\x1b[31m") + std::string(240, 'w') + "\n\tend";
        hostile[0].name = longName;
        hostile[1].connections[0].inPerSecond = std::numeric_limits<double>::quiet_NaN();
        hostile[1].connections[1].outPerSecond = std::numeric_limits<double>::infinity();
        hostile[2].connections[0].inPerSecond = -5e9;
        // Each connection gets its own number, 20,000 to 21,999, and its own grid address. One in
        // seven, 286 in all, has 0 where the others have 10.
        for (int i = 0; i < 2'000; ++i)
            hostile[3].connections.push_back(test::fixtureConnection(20'000 + i, test::gridAddress(i), 443, i % 7 ? 10 : 0, 1));
    }
};

// Built on the first call and kept until the program ends. The calls come from inside the
// renderers' lambdas, not while they are being registered, so the fixture is not built before
// main. All pictures share it, so a renderer must not change it.
ConnectionsFixture& connectionsFixture() {
    static ConnectionsFixture made;
    return made;
}

// The context stores the address of the processes, not a copy, so the list must outlive the
// returned view. The fixture's lists do; a temporary would be accepted by the compiler and leave a
// dangling pointer.
std::unique_ptr<QWidget> mapView(GeoModel& geo, const std::vector<TrafficMonitor::ProcessTraffic>& processes,
                                 std::optional<std::string> selection = {}) {
    ConnectionsFixture& f = connectionsFixture();
    ConnectionMapContext context;
    context.hostNames = f.hosts.get();
    context.geo = &geo;
    context.fixedProcesses = &processes;
    // A fixed address and a fixed answer about the internet, so the picture does not depend on the
    // machine's network.
    context.publicAddress = [] { return std::optional<std::string>(test::cityAddress(0, 99)); };
    context.checksInternet = [] { return true; };
    auto view = std::make_unique<ConnectionMapView>(context);
    view->setSelection(selection);
    view->setFixedSize(1000, 620);
    // Fills the view at once, after the selection and the size are set, so the picture need not
    // wait for a timed refresh.
    view->refreshNow();
    return view;
}

const RegisterRenderer map("connections@map", "the world map of about 200 connections to sixty places",
                           [](const RenderOptions&) {
                               return mapView(*connectionsFixture().geo, connectionsFixture().processes);
                           });

const RegisterRenderer mapSelected("connections@map-selected", "the map with one place selected: its detail beside it",
                                   [](const RenderOptions&) {
                                       // The place is chosen by its coordinates written as text,
                                       // which must match a place of the fixture exactly.
                                       return mapView(*connectionsFixture().geo, connectionsFixture().processes,
                                                      "51.5,-0.1");
                                   });

const RegisterRenderer download("connections@download", "the offer to download the location database",
                                [](const RenderOptions&) {
                                    return mapView(*connectionsFixture().absentGeo, connectionsFixture().processes);
                                });

const RegisterRenderer failed("connections@download-failed", "the offer again after a failed download, with the reason",
                              [](const RenderOptions&) {
                                  // The same empty folder as for the plain offer; what differs is
                                  // the failed attempt made when the fixture was built.
                                  return mapView(*connectionsFixture().failedGeo, connectionsFixture().processes);
                              });

const RegisterRenderer mapHostile("connections@hostile",
                                  "the map with names of 253 characters and control characters, rates that are not "
                                  "numbers, and 2,000 more places",
                                  [](const RenderOptions&) {
                                      return mapView(*connectionsFixture().geo, connectionsFixture().hostile,
                                                     "50.1,8.7");
                                  });

} // namespace

} // namespace tavrick::render

namespace tavrick::render {
namespace {

// The page with the same context as mapView() and the same rule: the processes must outlive it.
std::unique_ptr<QWidget> connectionsPage(const std::vector<TrafficMonitor::ProcessTraffic>& processes, bool showsMap,
                              bool expanded) {
    ConnectionsFixture& f = connectionsFixture();
    ConnectionMapContext context;
    context.hostNames = f.hosts.get();
    context.geo = f.geo.get();
    context.fixedProcesses = &processes;
    context.publicAddress = [] { return std::optional<std::string>(test::cityAddress(0, 99)); };
    context.checksInternet = [] { return true; };
    auto view = std::make_unique<ConnectionsPage>(context);
    view->setFixedSize(1000, 620);
    view->setShowsMap(showsMap);
    // Comes before the rows are opened below, since expanding needs rows that are already in the
    // model.
    view->refreshNow();
    if (expanded) {
        // The two busiest processes opened onto their sockets, the first socket chosen.
        auto& model = view->tableModel();
        // Bounded by the row count, so a list with fewer than two processes is fine. Which
        // processes are opened depends on the order the model gives them.
        for (int i = 0; i < 2 && i < model.rowCount(); ++i) view->table()->expand(model.index(i, 0));
        view->table()->setCurrentIndex(model.index(0, 0, model.index(0, 0)));
    }
    return view;
}

// A traffic monitor whose table never comes (`failing` false) or cannot be
// read (true), sampling from the start.
TrafficMonitor& statusMonitor(bool failing) {
    // Static and declared before the monitors, so it outlives them. Its destroyed signal does not
    // come while pictures are drawn, which is what keeps the waiting sample waiting.
    static QObject never;
    const auto make = [](bool fails) {
        TrafficMonitor::Environment environment;
        environment.makeTimer = [] { return std::make_unique<BootLoopTimer>(); };
        // The captured flag lives in the lambda, not in the coroutine, and is read before the
        // first suspension. With true the sample returns at once with no table; with false it
        // stays suspended.
        environment.sample = [fails](bool) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> {
            if (!fails) co_await qCoro(&never, &QObject::destroyed);
            co_return std::nullopt;
        };
        auto monitor = std::make_unique<TrafficMonitor>(std::move(environment));
        // The id is not kept, so the demand made here is never withdrawn.
        monitor->require(QUuid::createUuid(), true);
        return monitor;
    };
    // Both monitors are made on the first call, whichever is asked for, and shared by later calls.
    static std::unique_ptr<TrafficMonitor> waiting = make(false);
    static std::unique_ptr<TrafficMonitor> failed = make(true);
    return failing ? *failed : *waiting;
}

// The table under the turning indicator before a second sample, or with
// "No Connections" over the rows of the last good sample.
std::unique_ptr<QWidget> connectionsStatus(bool failing) {
    ConnectionsFixture& f = connectionsFixture();
    ConnectionMapContext context;
    context.traffic = &statusMonitor(failing);
    context.hostNames = f.hosts.get();
    context.geo = f.geo.get();
    // Rows are supplied for the failing case alone, so that the message has something to stand
    // over. The waiting page has nothing from before to show.
    if (failing) context.fixedProcesses = &f.processes;
    auto view = std::make_unique<ConnectionsPage>(context);
    view->setFixedSize(1000, 620);
    view->refreshNow();
    return view;
}

const RegisterRenderer waiting("connections@waiting", "the Connections page before its second sample: the turning indicator",
                               [](const RenderOptions&) { return connectionsStatus(false); });

const RegisterRenderer failedTable("connections@failed",
                                   "the Connections page when the socket table cannot be read: \"No Connections\" over "
                                   "the last rows",
                                   [](const RenderOptions&) { return connectionsStatus(true); });

const RegisterRenderer table("connections@table", "the Connections page's table of processes and their sockets",
                             [](const RenderOptions&) {
                                 // Shows the table with the busiest rows opened; the map picture
                                 // below leaves them closed, as it does not show the table.
                                 return connectionsPage(connectionsFixture().processes, false, true);
                             });

const RegisterRenderer pageMap("connections@page-map", "the Connections page on the map", [](const RenderOptions&) {
    return connectionsPage(connectionsFixture().processes, true, false);
});

const RegisterRenderer tableHostile("connections@table-hostile",
                                    "the table with names of 253 characters and control characters and rates that are "
                                    "not numbers",
                                    [](const RenderOptions&) {
                                        // The same broken list as the hostile map, here put
                                        // through the table's own formatting and order.
                                        return connectionsPage(connectionsFixture().hostile, false, true);
                                    });

} // namespace
} // namespace tavrick::render
