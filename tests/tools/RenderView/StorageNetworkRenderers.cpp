// Pictures of the volumes, disks, drive health and network views, each for
// the fixture machines and for bad input.

#include "Fixtures.h"
#include "RenderRegistry.h"
#include "StorageNetworkFixtures.h"

#include "Components/Cards/MenuCard.h"
#include "MenuWindow/MenuPlacement.h"
#include "ModuleViews/Network/ConnectionView.h"
#include "ModuleViews/Network/InterfaceList.h"
#include "ModuleViews/Network/LatencyChart.h"
#include "ModuleViews/Network/NetworkSummary.h"
#include "ModuleViews/Network/TopTraffic.h"
#include "ModuleViews/Storage/DiskActivity.h"
#include "ModuleViews/Storage/DriveHealthView.h"
#include "ModuleViews/Storage/VolumeList.h"
#include "ModuleViews/Storage/VolumeSpaceChart.h"

#include <QVBoxLayout>

#include <functional>
#include <string>

namespace tavrick::render {

namespace {

// A card on the page holding the view, as the dashboard shows it.
QVBoxLayout* cardLayout(QWidget* page) {
    // Each call puts a further card on the page, so a renderer that calls this twice stacks two
    // cards. The page must already have a layout.
    auto* frame = new MenuCard(page);
    page->layout()->addWidget(frame);
    return frame->contentLayout();
}

// A page with the machine's monitor, which the page owns and outlives the views.
Monitor& pageMonitor(QWidget* page, Machine machine) {
    // Ownership passes from the unique_ptr to Qt's parent and child tree here. The monitor has to
    // outlive this call because the views keep working from it, and it goes when the page is
    // deleted. Every call makes a new monitor, so views that should share one must share the
    // returned reference.
    Monitor* monitor = storageNetworkMonitor(machine).release();
    monitor->setParent(page);
    return *monitor;
}

using Build = std::function<void(QWidget* page, Machine machine)>;

// One row of the table below. The build function fills an empty page of the given width for
// whichever machine it is handed, which lets one row serve every fixture machine.
struct View {
    const char* name;
    const char* description;
    int width;
    Build build;
};

const std::vector<View>& views() {
    // A local static is built on first use, so the table is ready when the registration further
    // down walks it during static initialisation.
    static const std::vector<View> all{
        {"volume-chart", "the space used on up to four volumes over the last hour", 520,
         [](QWidget* p, Machine m) {
             cardLayout(p)->addWidget(new VolumeSpaceChart(pageMonitor(p, m), 60, 3600, nullptr, p));
         }},
        {"volume-list", "the mounted volumes with their space", 360,
         [](QWidget* p, Machine m) { cardLayout(p)->addWidget(new VolumeList(pageMonitor(p, m), false, p)); }},
        {"disk-activity", "the disks' reads and writes over the last hour, and each disk", 520,
         [](QWidget* p, Machine m) { cardLayout(p)->addWidget(new DiskActivity(pageMonitor(p, m), 130, 3600, p)); }},
        {"drive-health", "the drives' own health: one drive, or several as tiles and as a table", 520,
         [](QWidget* p, Machine m) {
             // Fetched once and kept, so that both cards below show the same monitor.
             Monitor& monitor = pageMonitor(p, m);
             cardLayout(p)->addWidget(new DriveHealthView(monitor, false, nullptr, p));
             // The drives are optional. The table form is added only for two or more, so a machine
             // with one drive, or with none read, gets a single card.
             const auto& drives = monitor.reading()->drives;
             if (drives && drives->size() > 1) cardLayout(p)->addWidget(new DriveHealthView(monitor, true, nullptr, p));
         }},
        {"network-summary", "the download and upload rates over the last hour, and the latency chart", 520,
         [](QWidget* p, Machine m) {
             Monitor& monitor = pageMonitor(p, m);
             // Both charts go into this one layout, so they share a card and a monitor, with a gap
             // of 8 between them.
             QVBoxLayout* layout = cardLayout(p);
             layout->addWidget(new NetworkSummary(monitor, 140, 3600, p));
             layout->addSpacing(8);
             layout->addWidget(new LatencyChart(monitor, 80, 3600, p));
         }},
        {"interface-list", "the network interfaces with their addresses and rates", 420,
         [](QWidget* p, Machine m) { cardLayout(p)->addWidget(new InterfaceList(pageMonitor(p, m), p)); }},
        {"top-traffic", "the processes moving the most data, 5 rows as in the menu and 10 as on the page", 360,
         [](QWidget* p, Machine m) {
             const NetworkFixture fixture = networkFixture(m);
             // Two cards from the same fixture, which differ only in how many rows they may show.
             for (int count : {5, 10}) {
                 auto* view = new TopTraffic(nullptr, count, p);
                 view->setTraffic(fixture.traffic, fixture.trafficUpdated, fixture.trafficFailed);
                 cardLayout(p)->addWidget(view);
             }
             // Two further states, drawn for one machine only as they do not depend on it: nothing
             // measured yet, with no rows and no time, and a failed measurement that still has
             // earlier rows to show.
             if (m == Machine::hybrid) {
                 auto* waiting = new TopTraffic(nullptr, 3, p);
                 waiting->setTraffic({}, std::nullopt, false);
                 cardLayout(p)->addWidget(waiting);
                 auto* failed = new TopTraffic(nullptr, 3, p);
                 failed->setTraffic(fixture.traffic, fixture.trafficUpdated, true);
                 cardLayout(p)->addWidget(failed);
             }
         }},
        {"connection-view", "the round trips, the public address and the last speed test", 360,
         [](QWidget* p, Machine m) {
             // The view is given null for its first two arguments, and its whole content comes
             // from the fixture through setInput.
             auto* view = new ConnectionView(nullptr, nullptr, p);
             view->setInput(networkFixture(m).connection);
             cardLayout(p)->addWidget(view);
         }},
    };
    return all;
}

Renderer renderer(const View& view, Machine machine) {
    // The view is captured by value because the registered function runs long after this call has
    // returned. Copying the name and description pointers is fine, as they point at string
    // literals.
    return [view, machine](const RenderOptions&) {
        std::unique_ptr<QWidget> owner;
        // The page is made through owner, which is what gets returned. The plain pointer is only
        // for filling it in.
        QWidget* p = page(owner, view.width, 12);
        view.build(p, machine);
        return owner;
    };
}

// The registration is a side effect of initialising this constant, so it happens before main. The
// value itself carries nothing.
const bool registered = [] {
    for (const View& view : views()) {
        // The bare name draws the hybrid laptop. The loop below adds one name per machine, such as
        // "drive-health@amd", so "drive-health" and "drive-health@hybrid" show the same picture.
        RegisterRenderer(view.name, view.description, renderer(view, Machine::hybrid));
        for (Machine machine : allMachines()) {
            static std::vector<std::string> names;
            names.push_back(std::string(view.name) + "@" + machineName(machine).toStdString());
            RegisterRenderer(names.back().c_str(), view.description, renderer(view, machine));
        }
    }
    return true;
}();

// A speed test running: "Testing…" beside the turning indicator.
const RegisterRenderer testing("connection-view@testing", "the connection view while a speed test runs",
                               [](const RenderOptions&) {
                                   std::unique_ptr<QWidget> owner;
                                   QWidget* p = page(owner, 360, 12);
                                   auto* view = new ConnectionView(nullptr, nullptr, p);
                                   // A copy of the fixture's input, so that only the testing flag
                                   // differs from the plain hybrid picture and the earlier speed
                                   // test result stays in it.
                                   ConnectionViewModel::Input input = networkFixture(Machine::hybrid).connection;
                                   input.isTesting = true;
                                   view->setInput(input);
                                   cardLayout(p)->addWidget(view);
                                   return owner;
                               });

// As the menu's detail panel shows it: Test Speed pressed where no tool to
// test with is installed, and the internet checks off.
const RegisterRenderer noSpeedTool(
    "connection-view@menu-panel-no-speed-tool",
    "the connection view in the menu's detail panel after Test Speed found no tool, the internet checks off",
    [](const RenderOptions&) {
        std::unique_ptr<QWidget> owner;
        // The detail panel's own width rather than the 360 used above, so line breaks and elision
        // come out as they do in the menu.
        QWidget* p = page(owner, detailPanelWidth, 12);
        auto* view = new ConnectionView(nullptr, nullptr, p);
        ConnectionViewModel::Input input = networkFixture(Machine::hybrid).connection;
        // Two separate conditions shown in one picture. The rest of the input is still the hybrid
        // machine's.
        input.speedToolMissing = true;
        input.checksInternet = false;
        view->setInput(input);
        cardLayout(p)->addWidget(view);
        return owner;
    });

} // namespace

} // namespace tavrick::render
