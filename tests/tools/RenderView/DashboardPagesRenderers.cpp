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

namespace tavrick::render {
namespace {

enum class Machine { laptop, desktop, hostile };

// A desktop's long list: its own processes, then as many again as make 2,000,
// some of other users (estimated, without disk figures).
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
            p.watts = p.cpu * 9;
            p.diskReadPerSecond = (i % 11) * 4096.0;
            p.diskWritePerSecond = (i % 13) * 1024.0;
            p.wakeupsPerSecond = i % 50;
        }
        part.processes.push_back(std::move(p));
    }
    for (auto& p : part.processes)
        if (!p.uid) p.uid = 1000;
    part.count = total;
    part.threads = 14230;
    return reading;
}

std::unique_ptr<QWidget> pagePicture(DashboardPage page, Machine machine, int width, int height = 0) {
    SystemReading last;
    MacFacts facts;
    switch (machine) {
    case Machine::laptop:
        last = fixtureHybridLaptop();
        facts = fixtureHybridLaptopFacts();
        break;
    case Machine::desktop:
        last = withManyProcesses(fixtureAmdDesktop(), 2000);
        facts = fixtureAmdDesktopFacts();
        break;
    case Machine::hostile:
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

#define PAGE_PICTURES(slug, page, description)                                                                 \
    const RegisterRenderer slug##Laptop("dashboard@" #slug, "the live " description " page of the hybrid laptop", \
                                        [](const RenderOptions&) { return pagePicture(page, Machine::laptop, 760); }); \
    const RegisterRenderer slug##Desktop("dashboard@" #slug "@desktop", "the live " description " page of the desktop", \
                                         [](const RenderOptions&) { return pagePicture(page, Machine::desktop, 760); }); \
    const RegisterRenderer slug##Hostile("dashboard@" #slug "@hostile", "the live " description " page of broken readings", \
                                         [](const RenderOptions&) { return pagePicture(page, Machine::hostile, 760); });

PAGE_PICTURES(cpu, DashboardPage::cpu, "CPU")
PAGE_PICTURES(gpu, DashboardPage::gpu, "GPU")
PAGE_PICTURES(memory, DashboardPage::memory, "memory")
PAGE_PICTURES(disk, DashboardPage::disk, "disk")
PAGE_PICTURES(network, DashboardPage::network, "network")
PAGE_PICTURES(sensors, DashboardPage::sensors, "sensors")
PAGE_PICTURES(power, DashboardPage::power, "power")

const RegisterRenderer processes("dashboard@processes", "the Processes page of the desktop with 2,000 processes",
                                 [](const RenderOptions&) {
                                     return pagePicture(DashboardPage::processes, Machine::desktop, 900, 560);
                                 });
const RegisterRenderer processesLaptop("dashboard@processes@laptop", "the Processes page of the hybrid laptop",
                                       [](const RenderOptions&) {
                                           return pagePicture(DashboardPage::processes, Machine::laptop, 900, 420);
                                       });
const RegisterRenderer processesHostile("dashboard@processes@hostile",
                                        "the Processes page of 10,000 hostile processes", [](const RenderOptions&) {
                                            return pagePicture(DashboardPage::processes, Machine::hostile, 900, 560);
                                        });

} // namespace
} // namespace tavrick::render
