// Pictures of the dashboard's live pages, each drawn on its own for a fixture
// machine: the hybrid laptop, the desktop with 2,000 processes, and the
// hostile machine's broken readings.
#include "ModuleFixtures.h"
#include "RenderRegistry.h"

#include "App/Monitor/Monitor.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/LivePages.h"
#include "Dashboard/Pages/PageLayout.h"

#include <QApplication>
#include <QVBoxLayout>

#include <string>

namespace tavrick::render {
namespace {

enum class PageMachine { laptop, desktop, hostile };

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

std::unique_ptr<QWidget> pagePicture(DashboardPage page, PageMachine machine, int width, int height = 0) {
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
    case PageMachine::hostile:
        last = fixtureHostile();
        facts = fixtureHostileFacts();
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
    Monitor* monitor = fixtureMonitor(last, facts).release();
    monitor->setParent(owner.get());
    auto* model = new DashboardModel(page, {}, owner.get());
    PageContext context;
    context.model = model;
    context.monitor = monitor;
    context.zoom = ChartZoom{model, [model](Date from, Date to) { model->showRange(from, to); }};
    QWidget* made = makeLivePage(context, page, holder);
    holderLayout->addWidget(made);
    // The module views take their reading at the next turn of the loop.
    QApplication::processEvents();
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

// Each module page of each machine: "dashboard@cpu", "dashboard@cpu@desktop"
// and "dashboard@cpu@hostile".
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
        RegisterRenderer((name + "@hostile").c_str(), (description + " page of broken readings").c_str(),
                         [page](const RenderOptions&) { return pagePicture(page, PageMachine::hostile, 760); });
    }
    return true;
}();

const RegisterRenderer processesDesktop("dashboard@processes", "the Processes page of the desktop with 2,000 processes",
                                        [](const RenderOptions&) {
                                            return pagePicture(DashboardPage::processes, PageMachine::desktop, 900,
                                                               560);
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
