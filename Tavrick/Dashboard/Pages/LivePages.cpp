/*
 * Chooses the widget for a dashboard page and hands it over ready to use, or null when the page
 * cannot be made here. The module pages share one path that ends in their first refresh(), while
 * the processes and connections pages return straight from the switch. For the connections page it
 * also ties the table-or-map choice to the dashboard model in both directions.
 */
#include "Dashboard/Pages/LivePages.h"

#include "App/Settings/SettingsStore.h"
#include "Connections/ConnectionsPage.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/CPUPage.h"
#include "Dashboard/Pages/LivePageServices.h"
#include "Dashboard/Pages/ModulePages.h"
#include "Dashboard/Pages/ProcessesPage.h"
#include "Models/Network/ConnectionModel.h"

namespace tavrick {

QWidget* makeLivePage(const PageContext& context, DashboardPage page, QWidget* parent) {
    if (!context.monitor || !context.model) return nullptr;
    ModulePage* module = nullptr;
    switch (page) {
    case DashboardPage::cpu: module = new CPUPage(context, parent); break;
    case DashboardPage::gpu: module = new GPUPage(context, parent); break;
    case DashboardPage::memory: module = new MemoryPage(context, parent); break;
    case DashboardPage::disk: module = new DiskPage(context, parent); break;
    case DashboardPage::network: module = new NetworkPage(context, parent); break;
    case DashboardPage::sensors: module = new SensorsPage(context, parent); break;
    case DashboardPage::power: module = new PowerPage(context, parent); break;
    case DashboardPage::processes: return new ProcessesPage(context, parent);
    case DashboardPage::connections: {
        // The connections are this machine's own: a watched machine sends none.
        const LivePageServices& services = LivePageServices::shared();
        if (context.isRemote || !services.traffic) return nullptr;
        ConnectionMapContext map;
        map.traffic = services.traffic;
        map.hostNames = services.hostNames;
        map.geo = services.geo;
        map.connection = services.connections;
        map.settings = services.settings;
        auto* connections = new ConnectionsPage(std::move(map), parent);
        // Table or map is the dashboard's choice for the whole run, not the
        // page's: it survives page switches and a change of appearance.
        DashboardModel* model = context.model;
        // Set before the signals are connected, so that taking over the model's choice is not
        // reported back to it.
        connections->setShowsMap(model->connectionsMap());
        QObject::connect(connections, &ConnectionsPage::showsMapChanged, model, &DashboardModel::setConnectionsMap);
        QObject::connect(model, &DashboardModel::connectionsMapChanged, connections,
                         [connections, model] {
                             // The check ends the round trip: a change made on the page reaches
                             // the model, comes back through connectionsMapChanged and finds both
                             // equal.
                             if (connections->showsMap() != model->connectionsMap())
                                 connections->setShowsMap(model->connectionsMap());
                         });
        return connections;
    }
    default: return nullptr;
    }
    // The base constructor cannot reach a subclass's shape() and build(), so the first cards are
    // made here; without this call the page would stay empty until a signal refreshed it.
    module->refresh();
    return module;
}

} // namespace tavrick
