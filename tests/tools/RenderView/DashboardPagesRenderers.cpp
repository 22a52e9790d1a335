// Pictures of the dashboard's live pages, each drawn on its own for a fixture
// machine: the hybrid laptop, the desktop with 2,000 processes, and the
// hostile machine's broken readings.
#include "ModuleFixtures.h"
#include "RenderRegistry.h"

#include "App/Monitor/Monitor.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/CPUPage.h"
#include "Dashboard/Pages/LivePages.h"
#include "Dashboard/Pages/OverviewPage.h"
#include "Dashboard/Pages/PageLayout.h"
#include "ModuleViews/MonitorChartContext.h"

#include <QApplication>
#include <QString>
#include <QVariant>
#include <QVBoxLayout>

#include <string>

namespace tavrick::render {
namespace {

enum class PageMachine { laptop, desktop, vm, hostile, withoutHelper };

// The desktop without the helper: its energy counters and its drives' health
// logs only root may read, so it has neither chip power nor drive health.
SystemReading withoutHelper(SystemReading reading) {
    PowerReading power;
    power.counters = EnergyCounters::frozen(30);
    reading.power = power;
    reading.drives = std::vector<DriveHealth>{};
    return reading;
}

// A machine whose readings go bad now and then: the laptop's hour with a
// broken reading every seventh tick, and a broken one last. The charts keep
// the laptop's figures; the tiles show what the last reading holds.
std::unique_ptr<Monitor> brokenNowAndThen() {
    const SystemReading broken = fixtureHostile();
    std::vector<SystemReading> ticks = fixtureTicks(fixtureHybridLaptop(), 600, 6);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (i % 7 != 6 && i + 1 != ticks.size()) continue;
        SystemReading bad = broken;
        bad.date = ticks[i].date;
        bad.interval = 6;
        ticks[i] = std::move(bad);
    }
    Monitor::Environment environment;
    environment.threaded = false;
    auto monitor = std::make_unique<Monitor>(false, std::move(environment));
    monitor->setFacts(fixtureHostileFacts());
    for (const SystemReading& reading : ticks) monitor->apply(reading);
    return monitor;
}

// A desktop's long list: its own processes, then as many again as make 2,000,
// some of other users (estimated, without disk figures). Like a Linux
// machine, it reads no process's energy or wakeups.
SystemReading withManyProcesses(SystemReading reading, int total) {
    ProcessesReading& part = *reading.processes;
    const auto own = static_cast<int>(part.processes.size());
    static const char* names[] = {"kworker/u64:3", "bash", "pipewire", "evolution-data-server", "tracker-miner-fs-3",
                                  "gvfsd", "at-spi-bus-launcher", "containerd-shim", "postgres", "node"};
    for (int i = own; i < total; ++i) {
        ProcessUsage p;
        p.pid = 10000 + i * 7;
        p.name = names[i % 10];
        if (i % 3 != 0) p.path = "/usr/bin/" + p.name;
        p.cpu = (i * 37 % 100) / 4000.0;
        p.memory = static_cast<std::uint64_t>((i * 7919) % 400) << 20;
        p.threads = 1 + i % 24;
        p.uid = i % 4 == 0 ? 0u : 1000u;
        p.isExact = i % 4 != 0;
        if (p.isExact) {
            p.diskReadPerSecond = (i % 11) * 4096.0;
            p.diskWritePerSecond = (i % 13) * 1024.0;
        }
        part.processes.push_back(std::move(p));
    }
    for (auto& p : part.processes)
        if (!p.uid) p.uid = 1000;
    part.count = total;
    part.threads = 14230;
    return reading;
}

// The busiest apps of each minute of the last hour: a build on five of the
// laptop's 20 cores, an indexer on one.
void busyMinutes(Monitor& monitor) {
    const Date end = monitor.reading() ? monitor.reading()->date : fixtureReadingDate();
    for (int minutes = 60; minutes >= 0; --minutes) {
        MinuteCulprits minute(Monitor::minuteStart(end.adding(-60.0 * minutes)));
        minute.cpu = {Culprit{"cc1plus", 5.0}, Culprit{"tracker-miner-fs-3", 1.0}, Culprit{"Firefox", 0.4}};
        monitor.appendCulprits(minute, {{"Firefox", "/usr/lib/firefox-esr/firefox-esr"}});
    }
}

// `inspector`: the pointer rests on the cluster frequencies, at 80% of the
// span, over the busiest apps of that minute.
std::unique_ptr<QWidget> pagePicture(DashboardPage page, PageMachine machine, int width, int height = 0,
                                     bool inspector = false) {
    SystemReading last;
    MacFacts facts;
    switch (machine) {
    case PageMachine::laptop:
        last = fixtureHybridLaptop();
        facts = fixtureHybridLaptopFacts();
        break;
    case PageMachine::desktop:
        last = withManyProcesses(fixtureAmdDesktop(), 2000);
        facts = fixtureAmdDesktopFacts();
        break;
    case PageMachine::vm:
        last = fixtureVm();
        facts = fixtureVmFacts();
        break;
    case PageMachine::hostile:
        last = fixtureHostile();
        facts = fixtureHostileFacts();
        break;
    case PageMachine::withoutHelper:
        last = withoutHelper(fixtureAmdDesktop());
        facts = fixtureAmdDesktopFacts();
        break;
    }
    auto owner = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(owner.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The page goes first when the picture goes, before what it watches.
    auto* holder = new QWidget(owner.get());
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(holder);
    Monitor* monitor = page == DashboardPage::overview && machine == PageMachine::hostile
                           ? brokenNowAndThen().release()
                           : fixtureMonitor(last, facts).release();
    monitor->setParent(owner.get());
    if (inspector) busyMinutes(*monitor);
    auto* model = new DashboardModel(page, {}, owner.get());
    PageContext context;
    context.model = model;
    context.monitor = monitor;
    context.zoom = ChartZoom{model, [model](Date from, Date to) { model->showRange(from, to); }};
    QWidget* made =
        page == DashboardPage::overview ? new OverviewPage(context, holder) : makeLivePage(context, page, holder);
    holderLayout->addWidget(made);
    // As the window tells its pages: the machine's cores, for the inspector.
    showMachineToCharts(made, *monitor);
    // The module views take their reading at the next turn of the loop.
    QApplication::processEvents();
    if (inspector)
        if (auto* frequencies = made->findChild<ClusterFrequencyChart*>())
            frequencies->chart()->setProperty("renderPointerFraction", 0.8);
    if (height <= 0) {
        // A module page is drawn whole: laid out tall, then cut below its
        // last card.
        auto* column = static_cast<PageColumn*>(made);
        owner->resize(width, 4000);
        owner->show();
        QApplication::processEvents();
        int bottom = 0;
        for (int i = 0; i < column->column()->count(); ++i)
            if (QWidget* item = column->column()->itemAt(i)->widget())
                if (!item->isHidden()) bottom = std::max(bottom, item->geometry().bottom());
        owner->hide();
        height = std::clamp(bottom + PageColumn::padding + 1, 200, 4000);
    }
    owner->setFixedSize(width, height);
    return owner;
}

// Each module page of each machine: "dashboard@cpu", "dashboard@cpu@desktop",
// "dashboard@cpu@vm" and "dashboard@cpu@hostile".
const bool pagesRegistered = [] {
    struct ModulePage {
        const char* slug;
        DashboardPage page;
        const char* description;
    };
    const ModulePage pages[] = {
        {"cpu", DashboardPage::cpu, "CPU"},
        {"gpu", DashboardPage::gpu, "GPU"},
        {"memory", DashboardPage::memory, "memory"},
        {"disk", DashboardPage::disk, "disk"},
        {"network", DashboardPage::network, "network"},
        {"sensors", DashboardPage::sensors, "sensors"},
        {"power", DashboardPage::power, "power"},
    };
    for (const ModulePage& each : pages) {
        const std::string name = std::string("dashboard@") + each.slug;
        const std::string description = std::string("the live ") + each.description;
        const DashboardPage page = each.page;
        RegisterRenderer(name.c_str(), (description + " page of the hybrid laptop").c_str(),
                         [page](const RenderOptions&) { return pagePicture(page, PageMachine::laptop, 760); });
        RegisterRenderer((name + "@desktop").c_str(), (description + " page of the desktop").c_str(),
                         [page](const RenderOptions&) { return pagePicture(page, PageMachine::desktop, 760); });
        RegisterRenderer((name + "@vm").c_str(), (description + " page of a virtual machine").c_str(),
                         [page](const RenderOptions&) { return pagePicture(page, PageMachine::vm, 760); });
        RegisterRenderer((name + "@hostile").c_str(), (description + " page of broken readings").c_str(),
                         [page](const RenderOptions&) { return pagePicture(page, PageMachine::hostile, 760); });
        if (page == DashboardPage::disk || page == DashboardPage::power)
            RegisterRenderer(
                (name + "@no-helper").c_str(),
                (description + " page of the desktop without the helper: root-only counters and logs").c_str(),
                [page](const RenderOptions&) { return pagePicture(page, PageMachine::withoutHelper, 760); });
    }
    return true;
}();

const RegisterRenderer cpuInspector("dashboard@cpu@inspector",
                                    "the live CPU page of the hybrid laptop, pointing at its cluster frequencies",
                                    [](const RenderOptions&) {
                                        return pagePicture(DashboardPage::cpu, PageMachine::laptop, 760, 0, true);
                                    });

const RegisterRenderer overviewHostile("dashboard@overview@hostile",
                                       "the Overview page of a machine whose readings go bad now and then",
                                       [](const RenderOptions&) {
                                           return pagePicture(DashboardPage::overview, PageMachine::hostile, 760);
                                       });

const RegisterRenderer processesDesktop("dashboard@processes", "the Processes page of the desktop with 2,000 processes",
                                        [](const RenderOptions&) {
                                            return pagePicture(DashboardPage::processes, PageMachine::desktop, 900,
                                                               560);
                                        });
// As wide as the page stands in a dashboard window of the default size.
const RegisterRenderer processesDefaultWidth("dashboard@processes@default-width",
                                             "the Processes page of the desktop as wide as in the default window",
                                             [](const RenderOptions&) {
                                                 return pagePicture(DashboardPage::processes, PageMachine::desktop,
                                                                    DashboardWindow::defaultWidth -
                                                                        DashboardWindow::sidebarIdeal - 4,
                                                                    560);
                                             });
const RegisterRenderer processesKeyboard("dashboard@processes@keyboard",
                                         "the Processes page of the laptop, the keyboard on a cell of the first row",
                                         [](const RenderOptions&) {
                                             auto made =
                                                 pagePicture(DashboardPage::processes, PageMachine::laptop, 900, 420);
                                             made->setProperty("renderKeyboardFocus", QStringLiteral("processTable"));
                                             made->setProperty("renderCurrentColumn", 2);
                                             return made;
                                         });
const RegisterRenderer processesLaptop("dashboard@processes@laptop", "the Processes page of the hybrid laptop",
                                       [](const RenderOptions&) {
                                           return pagePicture(DashboardPage::processes, PageMachine::laptop, 900, 420);
                                       });
const RegisterRenderer processesHostile("dashboard@processes@hostile", "the Processes page of 10,000 hostile processes",
                                        [](const RenderOptions&) {
                                            return pagePicture(DashboardPage::processes, PageMachine::hostile, 900,
                                                               560);
                                        });

} // namespace
} // namespace tavrick::render
