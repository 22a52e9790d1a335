// Pictures of the dashboard: its window on the Overview and on This Week, and
// the facts card, for a fixture machine with a year of synthetic history.

#include "FixtureNumbers.h"
#include "Fixtures.h"
#include "RenderRegistry.h"

#include "../../History/SyntheticHistory.h"

#include "App/Monitor/Monitor.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/TimeScale.h"
#include "Dashboard/Pages/OverviewPage.h"
#include "History/HistoryArchive.h"
#include "History/WeekSummary.h"
#include "Readings/SystemReading.h"

#include <QDir>
#include <QFile>
#include <QVBoxLayout>

#include <cmath>

namespace tavrick::render {

namespace {

using fixtures::GiB;
// In seconds, and always 24 hours long, whatever the local clocks do.
constexpr double day = 86400;

// A year of the synthetic minutes the history tools write: every minute of
// the last eight days, one minute an hour before that, and each night a
// sleep, with dark wakes, alerts, outages, heat and apps opened along the way.
// Written once into a folder of its own and reused by later pictures.
std::filesystem::path yearOfHistory() {
    // The finished folder is reused by name alone, so a change to what is written below shows only
    // once the name changes or the old folder is deleted.
    const QString folder = QDir::temp().filePath(QStringLiteral("tavrick-render-year-2"));
    const std::filesystem::path path = folder.toStdString();
    // The marker is created after everything else, so a folder without it comes from a run that
    // was cut short. Such a folder is removed and written again from the start.
    if (QFile::exists(folder + QStringLiteral("/complete"))) return path;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    {
        // The inner block ends the archive's life before the marker is made, so "complete" never
        // appears while this archive is still open.
        HistoryArchive archive(path / "History");
        const Date end = fixtureNow();
        const Date start = end.adding(-365 * day);
        const Date dense = end.adding(-8 * day);
        std::int64_t count = 0;
        // The step depends on which side of dense the minute lies: 357 days at 24 a day make 8,568
        // hourly entries, then 8 days at 1,440 make 11,520 more.
        for (Date minute = start; minute < end; minute = minute.adding(minute < dense ? 3600 : 60)) {
            const auto seconds = static_cast<std::int64_t>(minute.unixSeconds());
            archive.record(synthetic::values(seconds), minute);
            archive.record(synthetic::culprits(seconds), synthetic::paths());
            // Flushing every 2,000 entries keeps the unwritten part small. What remains after the
            // last full batch goes out with the flush that follows the events.
            if (++count % 2000 == 0) archive.flush();
        }
        using Kind = HistoryEvent::Kind;
        // Days run from the newest back, and the hours within a day are not in order either, so
        // the archive receives these events out of time order. The remainders of d vary the mix:
        // day 6 gets both dark wakes, an outage, heat and the Editor, but no alert.
        for (int d = 0; d < 365; ++d) {
            const Date night = startOfDay(end.adding(-d * day));
            // The sleep starts one hour into the day and lasts 6.5 hours, to 7:30, so the dark
            // wakes at hours 3 and 4 fall inside it.
            archive.record(HistoryEvent(night.adding(1 * 3600), Kind::slept, std::string("idle"), {}, 6.5 * 3600));
            if (d % 2 == 0) archive.record(HistoryEvent(night.adding(3 * 3600), Kind::darkWake, std::string("network")));
            if (d % 3 == 0) archive.record(HistoryEvent(night.adding(4 * 3600), Kind::darkWake, std::string("rtc")));
            if (d % 5 == 1) {
                archive.record(HistoryEvent(night.adding(14 * 3600), Kind::internetLost));
                // The value repeats the gap between the two events, 240 seconds. Change the offset
                // and the value together, or the outage's stated length will not match its times.
                archive.record(HistoryEvent(night.adding(14 * 3600 + 240), Kind::internetBack, {}, {}, 240.0));
            }
            // Heat comes as a pair: a raised level, then 0 seven minutes later to end the spell.
            if (d % 4 == 2) {
                archive.record(HistoryEvent(night.adding(15 * 3600), Kind::thermal, {}, {}, 2.0));
                archive.record(HistoryEvent(night.adding(15 * 3600 + 420), Kind::thermal, {}, {}, 0.0));
            }
            if (d % 3 == 1)
                archive.record(HistoryEvent(night.adding(10 * 3600), Kind::alert, std::string("cpuHot"),
                                            std::string("The CPU is running hot"), 96.0));
            for (const char* app : {"Browser", "Mail", "Terminal"})
                archive.record(HistoryEvent(night.adding(9 * 3600), Kind::appLaunched, std::string(app)));
            if (d % 2 == 0) archive.record(HistoryEvent(night.adding(11 * 3600), Kind::appLaunched, std::string("Editor")));
        }
        archive.flush();
    }
    // Only the file's existence matters, so it is left empty.
    QFile marker(folder + QStringLiteral("/complete"));
    marker.open(QIODevice::WriteOnly);
    return path;
}

// Each part is first given an empty value and then filled in, because a part must exist before its
// fields can be reached through the arrow. Parts not assigned here keep their default. The date is
// the same fixtureNow() that the clock and the history end on, so the reading stands at the end of
// the charts.
SystemReading fixtureReading() {
    SystemReading r;
    r.date = fixtureNow();
    r.cpu = CPUReading{};
    r.cpu->user = 0.31;
    r.cpu->system = 0.09;
    // 4 days, 3 hours and 17 minutes, or 357,420 seconds.
    r.cpu->uptime = 4 * day + 3 * 3600 + 17 * 60;
    r.gpu = GPUReading{};
    r.gpu->utilization = 0.22;
    r.gpu->mhz = 1398;
    r.memory = MemoryReading{};
    r.memory->total = 32 * GiB;
    r.memory->used = 19 * GiB;
    r.memory->pressure = MemoryPressure::normal;
    VolumeReading root;
    root.name = "System";
    root.total = 1'000'000'000'000;
    root.available = 412'000'000'000;
    root.free = root.available;
    root.isRoot = true;
    r.volumes = std::vector<VolumeReading>{root};
    DiskReading disk;
    disk.readBytesPerSecond = 2'400'000;
    disk.writeBytesPerSecond = 860'000;
    r.disks = std::vector<DiskReading>{disk};
    InterfaceReading eth;
    eth.id = "eth0";
    eth.isLinked = true;
    eth.isPrimary = true;
    eth.receivedPerSecond = 1'230'000;
    eth.sentPerSecond = 64'200;
    r.network = NetworkReading{};
    r.network->interfaces = {eth};
    r.sensors = SensorsReading{};
    r.sensors->groups = {{SensorGroup::cpu, 61.4, 52, 8}, {SensorGroup::storage, 39, 39, 1}};
    r.sensors->thermalPressure = ThermalPressure::nominal;
    FanReading fan;
    fan.id = 0;
    fan.rpm = 1840;
    r.sensors->fans = {fan};
    r.power = PowerReading{};
    r.power->system = 18.6;
    r.power->soc = 7.2;
    return r;
}

// The tiers have to add up to the logical cores: 16 + 8 = 24.
MacFacts fixtureFacts() {
    MacFacts facts;
    facts.productName = "Workstation Tiny";
    facts.model = "30H0";
    facts.chip = "Intel Core i7-13700T";
    facts.osVersion = "Debian GNU/Linux 12 (bookworm)";
    facts.memory = 32 * GiB;
    facts.logicalCores = 24;
    facts.tiers = {{CoreTier::performance, 16}, {CoreTier::efficiency, 8}};
    facts.hasBattery = false;
    return facts;
}

// The machine the pictures show: a live monitor over the year's archive,
// its last day in memory, its facts and latest reading.
struct FixtureMachine {
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<DashboardModel> model;
    std::shared_ptr<ManualClock> clock;

    FixtureMachine() {
        // The monitor and the model share this one clock, so both take the same fixed moment as
        // now, and the pictures do not drift with the real time.
        clock = std::make_shared<ManualClock>(1000.0, fixtureNow());
        Monitor::Environment environment;
        environment.clock = clock;
        // The first call may have to write the whole year, which makes the first picture far
        // slower than later ones.
        environment.dataFolder = yearOfHistory();
        monitor = std::make_unique<Monitor>(true, std::move(environment));
        std::map<Metric, std::vector<HistoryPoint>> series;
        series[Metric::cpuUser()] = dayOfMinutes(1, 0.45, 0.05);
        series[Metric::cpuSystem()] = dayOfMinutes(2, 0.15, 0.02);
        series[Metric::gpu()] = dayOfMinutes(3, 0.6);
        series[Metric::memoryPressure()] = dayOfMinutes(4, 0.35, 0.15);
        series[Metric::networkIn()] = dayOfMinutes(5, 2.4e6);
        series[Metric::networkOut()] = dayOfMinutes(6, 0.4e6);
        series[Metric::diskRead()] = dayOfMinutes(7, 30e6);
        series[Metric::diskWrite()] = dayOfMinutes(8, 12e6);
        series[Metric::temperature(SensorGroup::cpu)] = dayOfMinutes(9, 80, 42);
        series[Metric::systemPower()] = dayOfMinutes(10, 40, 9);
        // The day's minutes go in before the latest reading is applied, so that reading arrives
        // last, as it would on a running machine.
        monitor->loadDay(series, {}, {});
        monitor->setFacts(fixtureFacts());
        monitor->apply(fixtureReading());
        // This local hides the member of the same name, which is why the lines below reach the
        // member through this.
        DashboardModel::Environment model;
        model.clock = clock;
        this->model = std::make_unique<DashboardModel>(DashboardPage::overview, std::move(model));
        this->model->jump(TimeScale::hour);
    }
};

// Built at the first call rather than at program start, so a run that draws none of these pictures
// never writes or opens the history. Every later call returns the same machine.
FixtureMachine& machine() {
    static FixtureMachine made;
    return made;
}

// All windows share the one model, so the page is selected just before each window is made. A
// window kept from an earlier picture would have its model's selection changed too.
std::unique_ptr<QWidget> window(DashboardPage page) {
    FixtureMachine& fixture = machine();
    fixture.model->setSelection(page);
    DashboardWindow::Environment environment;
    // The pictures show the week read at once.
    environment.summarizeWeek = [](std::shared_ptr<HistoryArchive> archive, Date from, Date to,
                                   const std::string& timeZone, std::stop_token,
                                   std::function<void(WeekSummary)> done) {
        // The summary is made and handed over before this function returns, so no later turn of
        // the event loop is needed, and the stop token is left unnamed because there is nothing to
        // cancel.
        done(WeekSummary::make(*archive, from, to, timeZone));
    };
    auto made = std::make_unique<DashboardWindow>(*fixture.model, *fixture.monitor, std::move(environment));
    // The returned unique_ptr owns the window. If closing also deleted it, it would be freed
    // twice.
    made->setAttribute(Qt::WA_DeleteOnClose, false);
    made->setFixedSize(DashboardWindow::defaultWidth, DashboardWindow::defaultHeight);
    return made;
}

// Registering only stores the function. The machine is not built until the picture is drawn.
const RegisterRenderer overview("dashboard@overview", "the dashboard window on the Overview, the last hour",
                                [](const RenderOptions&) { return window(DashboardPage::overview); });

const RegisterRenderer processes("dashboard@processes-window",
                                 "the dashboard window on Processes: the search field in the toolbar's row",
                                 [](const RenderOptions&) { return window(DashboardPage::processes); });

const RegisterRenderer week("dashboard@week", "the dashboard window on This Week, from a year of history",
                            [](const RenderOptions&) { return window(DashboardPage::week); });

const RegisterRenderer facts("facts-card", "the machine's facts card of the Overview", [](const RenderOptions&) {
    std::unique_ptr<QWidget> owner;
    QWidget* column = page(owner, 640);
    column->layout()->addWidget(new MacFactsCard(*machine().monitor, {}, column));
    return owner;
});

// A virtual machine's facts: no product name or model, so its pretty host
// name names it.
const RegisterRenderer factsNoProduct("facts-card@virtual",
                                      "the facts card of a machine whose firmware names no product", [](const RenderOptions&) {
    // Static because the card returned below is built over this monitor and outlives the call. It
    // is filled once and reused by later pictures.
    static std::unique_ptr<Monitor> monitor;
    if (!monitor) {
        monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
        // A copy, so clearing fields here leaves the shared machine's own facts as the other
        // pictures need them.
        MacFacts facts = *machine().monitor->facts();
        facts.productName.reset();
        facts.model.reset();
        facts.chip = "QEMU Virtual CPU version 2.5+";
        facts.gpuCores.reset();
        facts.tiers.clear();
        facts.hasBattery = false;
        monitor->setFacts(facts);
        if (machine().monitor->reading()) monitor->apply(*machine().monitor->reading());
    }
    std::unique_ptr<QWidget> owner;
    QWidget* column = page(owner, 640);
    // A fixed host name in place of the real one keeps the picture the same on whichever computer
    // draws it.
    column->layout()->addWidget(new MacFactsCard(*monitor, [] { return std::string("Build Box (Debian 12)"); }, column));
    return owner;
});

} // namespace

} // namespace tavrick::render
