/*
 * Assembles the cards of the GPU, memory, disk, network, sensors and power pages from module
 * views. The inherited refresh() joins shape() and the span into one text and calls build() only
 * when that text changes; between builds the views follow the monitor on their own. The PageCards
 * tests for the Neural Engine, drives, battery and accessories are therefore read in both shape()
 * and build(), and must stay the same in the two. Traffic, connection checks, fan boost, helper
 * and sleeps belong to this machine, so a watched machine's page leaves their views out or passes
 * them null.
 */
#include "Dashboard/Pages/ModulePages.h"

#include "App/Monitor/Monitor.h"
#include "ModuleViews/LiveCulpritTotals.h"
#include "ModuleViews/TopProcessesView.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/LivePageServices.h"
#include "Dashboard/Pages/OverviewTiles.h"
#include "ModuleViews/Fans/FanBoostControl.h"
#include "ModuleViews/GPU/GPUSummary.h"
#include "ModuleViews/GPU/NeuralEngineSummary.h"
#include "ModuleViews/Memory/MemorySummary.h"
#include "ModuleViews/MissingPart.h"
#include "ModuleViews/Network/ConnectionView.h"
#include "ModuleViews/Network/InterfaceList.h"
#include "ModuleViews/Network/LatencyChart.h"
#include "ModuleViews/Network/NetworkSummary.h"
#include "ModuleViews/Network/TopTraffic.h"
#include "ModuleViews/Power/AccessoryBatteries.h"
#include "ModuleViews/Power/BatteryDetails.h"
#include "ModuleViews/Power/BatteryDrain.h"
#include "ModuleViews/Power/ChipPower.h"
#include "ModuleViews/Power/PowerSummary.h"
#include "ModuleViews/Sensors/AllSensors.h"
#include "ModuleViews/Sensors/FanList.h"
#include "ModuleViews/Sensors/SensorSummary.h"
#include "ModuleViews/Sleep/SleepView.h"
#include "ModuleViews/Storage/DiskActivity.h"
#include "ModuleViews/Storage/DriveHealthModel.h"
#include "ModuleViews/Storage/DriveHealthView.h"
#include "ModuleViews/Storage/VolumeList.h"
#include "ModuleViews/Storage/VolumeSpaceChart.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrick {

namespace PageCards {

// A count of 0 is treated like an unknown one and gives the plain title.
QString gpuTitle(const std::optional<MacFacts>& facts) {
    if (facts && facts->gpuCores && *facts->gpuCores > 0) return MacFactsText::gpuCoresText(*facts->gpuCores);
    //: Title of the GPU page's first card when the GPU's cores are not known
    return QCoreApplication::translate("GPUPage", "GPU");
}

bool showsNeuralEngine(const std::optional<SystemReading>& reading) {
    return reading && reading->power && reading->power->ane;
}

std::size_t driveCount(const std::optional<SystemReading>& reading) {
    return reading && reading->drives ? reading->drives->size() : 0;
}

// Counts the places health takes on the page rather than the drives: no listed drive but health
// that needs the helper gives 1, and three listed drives give 3. Without a reading it is 0, and
// needsHelper() is not asked.
std::size_t driveHealthPlaces(const std::optional<SystemReading>& reading) {
    const std::size_t drives = driveCount(reading);
    if (drives == 0 && reading && DriveHealthModel::needsHelper(*reading)) return 1;
    return drives;
}

bool hasBattery(const std::optional<SystemReading>& reading) { return reading && reading->battery; }

bool hasAccessories(const std::optional<SystemReading>& reading) {
    return reading && reading->accessories && !reading->accessories->empty();
}

// Raises a short span to an hour: 600 s becomes 3600, while 86400 stays as it is.
double batteryWindow(double window) { return window > 3600 ? window : 3600; }

} // namespace PageCards

namespace {

QWidget* topProcesses(Monitor& monitor, ProcessMeasure measure) {
    auto* view = new TopProcessesView(measure, 10);
    view->watch(monitor);
    return view;
}

} // namespace

// Power is sampled too because the Neural Engine card depends on power->ane.
GPUPage::GPUPage(const PageContext& context, QWidget* parent)
    : ModulePage(context, SampleParts::gpu | SampleParts::power | SampleParts::processes, parent) {
    setObjectName(QStringLiteral("gpuPage"));
}

// Two marks, such as ga with both parts or g- without a Neural Engine value; the cards are rebuilt
// when either flips. The facts are left out, since only the title depends on them and it is
// updated in place.
QString GPUPage::shape() const {
    const auto& reading = monitor().reading();
    return QStringLiteral("%1%2").arg(reading && reading->gpu ? 'g' : '-').arg(
        PageCards::showsNeuralEngine(reading) ? 'a' : '-');
}

void GPUPage::build() {
    Monitor& machine = monitor();
    const auto& reading = machine.reading();
    // The cast gives both branches one type, which the conditional could not work out from two
    // unrelated widget classes.
    QWidget* summary = reading && reading->gpu ? static_cast<QWidget*>(new GPUSummary(machine, 150, window()))
                                               : missingPartLabel(MissingPart::gpu, context().isRemote);
    summary_ = card(PageCards::gpuTitle(machine.facts()), {summary});
    // Tied to the card, so when a rebuild deletes it the connection goes too, and the next build()
    // makes its own.
    connect(&machine, &Monitor::factsChanged, summary_,
            [this] { summary_->setTitle(PageCards::gpuTitle(monitor().facts())); });
    addWidget(summary_);
    if (PageCards::showsNeuralEngine(machine.reading()))
        addWidget(card({}, {new NeuralEngineSummary(machine, 110, window())}));
    addWidget(card({}, {topProcesses(machine, ProcessMeasure::gpu)}));
}

MemoryPage::MemoryPage(const PageContext& context, QWidget* parent)
    : ModulePage(context, SampleParts::memory | SampleParts::processes, parent) {
    setObjectName(QStringLiteral("memoryPage"));
}

void MemoryPage::build() {
    Monitor& machine = monitor();
    //: Title of the memory page's first card
    addWidget(card(tr("Memory"), {new MemorySummary(machine, 140, window(), true)}));
    // Each view has a card of its own, so one that hides takes only its card away and leaves the
    // row's width to the other.
    addWidget(row({card({}, {topProcesses(machine, ProcessMeasure::memory)}),
                   card({}, {new LiveCulpritTotals(machine, CulpritKind::memory, window(), 10)})}));
}

DiskPage::DiskPage(const PageContext& context, QWidget* parent)
    : ModulePage(context, SampleParts::disks | SampleParts::volumes | SampleParts::processes, parent) {
    setObjectName(QStringLiteral("diskPage"));
}

QString DiskPage::shape() const {
    const std::size_t drives = PageCards::driveHealthPlaces(monitor().reading());
    // Capped at 2 because build() tells apart only none, one and several: going from 2 drives to 5
    // keeps the same text, and the cards stay.
    return QString::number(std::min<std::size_t>(drives, 2));
}

void DiskPage::build() {
    Monitor& machine = monitor();
    // Drives whose health only root may read take the one drive's place, so
    // that the sentence saying so is seen.
    const std::size_t drives = PageCards::driveHealthPlaces(machine.reading());
    const bool remote = context().isRemote;
    DashboardCard* volumes = card({}, {new VolumeList(machine, remote)});
    // One place fits beside the volumes; several get a card across the whole width below, and none
    // leaves the volumes alone in their row.
    if (drives == 1)
        addWidget(row({volumes, card({}, {new DriveHealthView(machine, false, settings())})}));
    else
        addWidget(row({volumes}));
    if (drives >= 2) addWidget(card({}, {new DriveHealthView(machine, true, settings())}));
    addWidget(card({}, {new DiskActivity(machine, 130, window())}));
    addWidget(card({}, {new VolumeSpaceChart(machine, 60, window())}));
    addWidget(row({card({}, {topProcesses(machine, ProcessMeasure::disk)}),
                   card({}, {new LiveCulpritTotals(machine, CulpritKind::disk, window(), 10)})}));
}

NetworkPage::NetworkPage(const PageContext& context, QWidget* parent)
    : ModulePage(context, SampleParts::network, parent) {
    setObjectName(QStringLiteral("networkPage"));
}

void NetworkPage::build() {
    Monitor& machine = monitor();
    const bool local = !context().isRemote;
    const LivePageServices& services = LivePageServices::shared();
    //: Title of the network page's first card
    addWidget(card(tr("Throughput"), {new NetworkSummary(machine, 140, window())}));
    if (local) addWidget(card({}, {new LatencyChart(machine, 80, window())}));
    addWidget(card({}, {new InterfaceList(machine)}));
    if (local && services.connections) {
        auto* connection = new ConnectionView(services.connections, services.settings);
        // "Turn On…" opens the settings, whose General tab holds the switch.
        connection->setOpenSettings(context().openSettings);
        addWidget(card({}, {connection}));
    }
    DashboardCard* apps = card({}, {new LiveCulpritTotals(machine, CulpritKind::network, window(), 10)});
    // makeLivePage() sets the same two conditions for the Connections page, so the button below
    // exists only where there is a page for it to open.
    if (local && services.traffic) {
        DashboardCard* traffic = card({}, {new TopTraffic(services.traffic, 10)});
        //: Button under the busiest network processes: opens the Connections page
        auto* show = new QPushButton(tr("Show Connections"), traffic);
        DashboardModel* model = context().model;
        connect(show, &QPushButton::clicked, show, [model] { model->show(DashboardPage::connections, false); });
        traffic->content()->addWidget(show, 0, Qt::AlignLeft);
        addWidget(row({traffic, apps}));
    } else {
        addWidget(row({apps}));
    }
}

SensorsPage::SensorsPage(const PageContext& context, QWidget* parent)
    : ModulePage(context, SampleParts::sensors, parent) {
    setObjectName(QStringLiteral("sensorsPage"));
}

// Tells only whether the part is there. Changed values or a different number of sensors do not
// rebuild the cards, which would lose the views' state; the part coming or going does.
QString SensorsPage::shape() const {
    const auto& reading = monitor().reading();
    return reading && reading->sensors ? QStringLiteral("sensors") : QString();
}

void SensorsPage::build() {
    Monitor& machine = monitor();
    // shape() does not tell the services, so they must be set before the page builds; one set
    // later appears only at the next rebuild.
    const LivePageServices& services = LivePageServices::shared();
    const auto& reading = machine.reading();
    if (!reading || !reading->sensors) {
        // No sensor chip: no temperatures, fans or sensors to list, and
        // nothing for Fan Boost to act on.
        //: Title of the sensors page's first card
        addWidget(card(tr("Temperatures"), {missingPartLabel(MissingPart::sensors, context().isRemote)}));
        return;
    }
    //: Title of the sensors page's first card
    addWidget(card(tr("Temperatures"), {new SensorSummary(machine, settings(), 130, window())}));
    DashboardCard* sensors = card({}, {new FanList(machine)});
    // Fan Boost acts on this machine's fans only.
    if (!context().isRemote && services.fanBoost && services.helper)
        sensors->content()->addWidget(new FanBoostControl(machine, *services.fanBoost, *services.helper, settings()));
    // Put in through content() rather than card(), so the page's event filter does not watch it:
    // when it hides or shows itself, the card is fitted at the next refresh().
    sensors->content()->addWidget(new AllSensors(machine, settings(), true));
    addWidget(sensors);
}

PowerPage::PowerPage(const PageContext& context, QWidget* parent)
    : ModulePage(context, SampleParts::power | SampleParts::battery | SampleParts::processes, parent) {
    setObjectName(QStringLiteral("powerPage"));
}

// The first mark decides two cards, the drain and the details beside the chip; the second decides
// the accessories. A battery without accessories gives b-.
QString PowerPage::shape() const {
    const auto& reading = monitor().reading();
    return QStringLiteral("%1%2").arg(PageCards::hasBattery(reading) ? 'b' : '-').arg(
        PageCards::hasAccessories(reading) ? 'a' : '-');
}

void PowerPage::build() {
    Monitor& machine = monitor();
    const auto& reading = machine.reading();
    const bool remote = context().isRemote;
    // Unlike the network page, which leaves cards out, the sleep and chip cards stay for a watched
    // machine and get null in place of this machine's services.
    const LivePageServices& services = LivePageServices::shared();
    //: Title of the power page's first card
    addWidget(card(tr("Power"), {new PowerSummary(machine, 130, window(), remote)}));
    const bool battery = PageCards::hasBattery(reading);
    // Only the drain gets the widened span: with the page at 600 s it covers 3600 s, while the
    // power summary above keeps 600.
    if (battery) addWidget(card({}, {new BatteryDrain(machine, PageCards::batteryWindow(window()), 90, 8)}));
    if (PageCards::hasAccessories(reading))
        //: Title of the power page's card of the batteries of accessories
        addWidget(card(tr("Accessories"), {new AccessoryBatteries(machine, 56, false)}));
    //: Title of the power page's card of sleeps and what keeps the machine awake
    addWidget(card(tr("Sleep"), {new SleepView(machine, remote ? nullptr : services.sleep, remote, 6, 12)}));
    DashboardCard* chip = card({}, {new ChipPower(machine, remote ? nullptr : services.helper, remote)});
    // The details share the chip's row, so without a battery the chip has the full width.
    if (battery) {
        auto* details = new BatteryDetails(machine, remote, settings());
        DashboardModel* model = context().model;
        // Although the page is the receiver, the connection lasts only as long as the details
        // view: a rebuild deletes that view and connects the new one.
        connect(details, &BatteryDetails::healthOverYearRequested, this,
                [model] { model->openYear(DashboardPage::power); });
        addWidget(row({chip, card({}, {details})}));
    } else
        addWidget(row({chip}));
    if (processEnergyMissing(remote, reading ? reading->processes : std::nullopt))
        addWidget(card({}, {missingPartLabel(MissingPart::processEnergy, remote)}));
    else
        addWidget(row({card({}, {topProcesses(machine, ProcessMeasure::energy)}),
                       card({}, {new LiveCulpritTotals(machine, CulpritKind::energy, window(), 10)})}));
}

} // namespace tavrick
