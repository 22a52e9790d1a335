#include "Dashboard/Pages/LivePages.h"

#include "Dashboard/Pages/CPUPage.h"
#include "Dashboard/Pages/ModulePages.h"
#include "Dashboard/Pages/ProcessesPage.h"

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
    default: return nullptr;
    }
    module->refresh();
    return module;
}

} // namespace tavrick
