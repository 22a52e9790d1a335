/*
 * Builds the details of a module as a column of framed cards. moduleDetailViews wraps the services
 * in a factory, and each call of the factory makes a column that fills itself at once.
 * moduleDetailCards names the cards for the module and the current reading, and makeCard turns
 * each name into a widget. With every new reading the column only compares the names; the widgets
 * got the monitor or a service when they were made and are handed no values by the column.
 */
#include "MenuWindow/ModuleDetailViews.h"

#include "App/Monitor/Monitor.h"
#include "Components/Cards/MenuCard.h"
#include "ModuleViews/LiveCulpritTotals.h"
#include "ModuleViews/TopProcessesView.h"
#include "MenuWindow/CoreRings.h"
#include "MenuWindow/LoadAndUptime.h"
#include "ModuleViews/CPU/ClusterList.h"
#include "ModuleViews/Fans/FanBoostLine.h"
#include "ModuleViews/GPU/GPUSummary.h"
#include "ModuleViews/GPU/NeuralEngineSummary.h"
#include "ModuleViews/Memory/MemorySummary.h"
#include "ModuleViews/MissingPart.h"
#include "ModuleViews/Network/ConnectionView.h"
#include "ModuleViews/Network/InterfaceList.h"
#include "ModuleViews/Network/TopTraffic.h"
#include "ModuleViews/Power/AccessoryBatteries.h"
#include "ModuleViews/Power/BatteryDetails.h"
#include "ModuleViews/Power/BatteryDrain.h"
#include "ModuleViews/Power/ChipPower.h"
#include "ModuleViews/Power/PowerSummary.h"
#include "ModuleViews/Sensors/FanList.h"
#include "ModuleViews/Sensors/SensorSummary.h"
#include "ModuleViews/Sleep/SleepView.h"
#include "ModuleViews/Storage/DiskActivity.h"
#include "ModuleViews/Storage/DriveHealthView.h"
#include "ModuleViews/Storage/VolumeList.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tavrick {

namespace {

// This view gets its monitor through watch and not through its constructor, so both steps are kept
// together here for every measure.
QWidget* topProcesses(Monitor& monitor, ProcessMeasure measure) {
    auto* view = new TopProcessesView(measure, 5);
    view->watch(monitor);
    return view;
}

// One card's content, as the list of a module's cards names it.
QWidget* makeCard(const QString& view, Module module, Monitor& live, const ModuleDetailServices& services) {
    // The names are matched exactly and have to be those that moduleDetailCards gives. The widgets
    // are made without a parent; rebuild hands them over by adding them to a frame's layout.
    if (view == QLatin1String("CoreRings")) return new CoreRings(live);
    if (view == QLatin1String("ClusterList")) return new ClusterList(live, false);
    if (view == QLatin1String("LoadAndUptime")) return new LoadAndUptime(live);
    if (view == QLatin1String("GPUSummary")) return new GPUSummary(live, 52, 120);
    // Some names stand for a part that gives no reading: these cards hold a label in place of a
    // view.
    if (view == QLatin1String("NoGPUReading")) return missingPartLabel(MissingPart::gpu, false);
    if (view == QLatin1String("NeuralEngineSummary")) return new NeuralEngineSummary(live, 44, 120);
    if (view == QLatin1String("MemorySummary")) return new MemorySummary(live, 44, 120, false);
    if (view == QLatin1String("VolumeList")) return new VolumeList(live, false);
    if (view == QLatin1String("DriveHealthView")) return new DriveHealthView(live, false, services.settings);
    if (view == QLatin1String("DiskActivity")) return new DiskActivity(live, 44, 120);
    if (view == QLatin1String("InterfaceList")) return new InterfaceList(live);
    if (view == QLatin1String("ConnectionView")) {
        auto* connection = new ConnectionView(services.connections, services.settings);
        connection->setOpenSettings(services.openSettings);
        return connection;
    }
    if (view == QLatin1String("TopTraffic")) return new TopTraffic(services.traffic, 5);
    if (view == QLatin1String("SensorSummary")) return new SensorSummary(live, services.settings, 44, 300);
    if (view == QLatin1String("NoSensorsReading")) return missingPartLabel(MissingPart::sensors, false);
    if (view == QLatin1String("NoProcessEnergy")) return missingPartLabel(MissingPart::processEnergy, false);
    // One name for two views that share a frame, stacked at the spacing the menu's cards use. The
    // line for the boost is added only when there is a fanBoost, which is dereferenced for it.
    if (view == QLatin1String("FanList+FanBoostLine")) {
        auto* both = new QWidget;
        auto* column = new QVBoxLayout(both);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(MenuCard::spacing);
        column->addWidget(new FanList(live));
        if (services.fanBoost) column->addWidget(new FanBoostLine(*services.fanBoost, services.settings));
        return both;
    }
    if (view == QLatin1String("PowerSummary")) return new PowerSummary(live, 44, 300);
    if (view == QLatin1String("BatteryDrain")) return new BatteryDrain(live, 14400, 44, 4);
    if (view == QLatin1String("AccessoryBatteries")) return new AccessoryBatteries(live, 46, false);
    if (view == QLatin1String("SleepView")) return new SleepView(live, services.sleeps, false, 3, 1);
    if (view == QLatin1String("ChipPower")) return new ChipPower(live, services.helper, false);
    if (view == QLatin1String("BatteryDetails")) {
        // The widget is also the context of the connection below, so the queued callback runs only
        // if the widget still exists when its turn comes.
        auto* details = new BatteryDetails(live, false, services.settings);
        // Queued: opening the dashboard stops the panel, which deletes the
        // details whose button is still being clicked.
        if (services.openHealthOverYear)
            QObject::connect(details, &BatteryDetails::healthOverYearRequested, details, services.openHealthOverYear,
                             Qt::QueuedConnection);
        return details;
    }
    if (view == QLatin1String("TopProcesses")) {
        // The module chooses what the processes are measured by. Network and sensors have no such
        // measure here and get no card.
        switch (module) {
        case Module::cpu:
            return topProcesses(live, ProcessMeasure::cpu);
        case Module::gpu:
            return topProcesses(live, ProcessMeasure::gpu);
        case Module::memory:
            return topProcesses(live, ProcessMeasure::memory);
        case Module::disk:
            return topProcesses(live, ProcessMeasure::disk);
        case Module::power:
            return topProcesses(live, ProcessMeasure::energy);
        case Module::network:
        case Module::sensors:
            return nullptr;
        }
        // Reached only by a value outside the enumeration. Without a default case the compiler can
        // warn when a new module is not handled.
        return nullptr;
    }
    if (view == QLatin1String("CulpritTotals")) {
        // Not the same modules as for the processes above: the network has totals but no process
        // list, and the GPU has a process list but no totals.
        switch (module) {
        case Module::cpu:
            return new LiveCulpritTotals(live, CulpritKind::cpu, 3600, 5);
        case Module::memory:
            return new LiveCulpritTotals(live, CulpritKind::memory, 3600, 5);
        case Module::disk:
            return new LiveCulpritTotals(live, CulpritKind::disk, 3600, 5);
        case Module::network:
            return new LiveCulpritTotals(live, CulpritKind::network, 3600, 5);
        case Module::power:
            return new LiveCulpritTotals(live, CulpritKind::energy, 3600, 5);
        case Module::gpu:
        case Module::sensors:
            return nullptr;
        }
        return nullptr;
    }
    // An unknown name gives no widget, and rebuild then leaves the card out.
    return nullptr;
}

// The column of a module's cards; the cards are made again only when the
// list changes (a battery or a drive comes or goes), so the views keep their
// state from tick to tick.
class ModuleDetailColumn : public QWidget {
public:
    ModuleDetailColumn(Module module, Monitor& live, ModuleDetailServices services)
        : module_(module), monitor_(&live), services_(std::move(services)) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        // Filled right away, so that the cards are there without waiting for the next reading.
        rebuild();
        // With this as the context, the connection ends when the column is deleted.
        connect(&live, &Monitor::readingChanged, this, [this] { rebuild(); });
    }

private:
    void rebuild() {
        // The monitor may be gone before the column; the cards then stay as they are.
        if (!monitor_) return;
        const auto& reading = monitor_->reading();
        // Before the first reading a null pointer is passed, and the list is made without one.
        std::vector<DetailCard> cards = moduleDetailCards(module_, reading ? &*reading : nullptr);
        // The usual way out on a tick. Going on with an equal list would throw away the views and
        // the state they hold.
        if (cards == shown_) return;
        shown_ = std::move(cards);
        // takeAt gives up the layout item but not its widget, so each is disposed of by itself.
        // The widget goes through deleteLater because rebuild can run inside the monitor's signal,
        // and a view should not vanish in the middle of that.
        while (QLayoutItem* item = layout()->takeAt(0)) {
            if (QWidget* widget = item->widget()) widget->deleteLater();
            delete item;
        }
        for (const DetailCard& card : shown_) {
            QWidget* content = makeCard(card.view, module_, *monitor_, services_);
            // Checked before the frame is made, so that a name without a widget leaves no empty
            // frame behind.
            if (!content) continue;
            auto* frame = new MenuCard(this);
            // Adding to the layouts also sets the parents: the frame owns the content and the
            // column owns the frame.
            frame->contentLayout()->addWidget(content);
            layout()->addWidget(frame);
        }
    }

    Module module_;
    // Becomes null by itself when the monitor is destroyed.
    QPointer<Monitor> monitor_;
    ModuleDetailServices services_;
    // The list as it was given, with the names that produced no widget, so that comparing it with
    // the next list stays exact.
    std::vector<DetailCard> shown_;
};

} // namespace

// The factory keeps the services and gives each column its own copy, so it can be called any
// number of times.
ModuleDetailsFactory moduleDetailViews(ModuleDetailServices services) {
    return [services = std::move(services)](Module module, Monitor& live) -> std::unique_ptr<QWidget> {
        return std::make_unique<ModuleDetailColumn>(module, live, services);
    };
}

} // namespace tavrick
