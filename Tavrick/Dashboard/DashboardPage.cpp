#include "Dashboard/DashboardPage.h"

#include <QCoreApplication>

namespace tavrick {

const std::vector<DashboardPage>& allDashboardPages() {
    static const std::vector<DashboardPage> pages = {
        DashboardPage::overview, DashboardPage::week,    DashboardPage::cpu,   DashboardPage::gpu,
        DashboardPage::memory,   DashboardPage::disk,    DashboardPage::network, DashboardPage::sensors,
        DashboardPage::power,    DashboardPage::processes, DashboardPage::connections};
    return pages;
}

const char* rawValue(DashboardPage page) {
    switch (page) {
    case DashboardPage::overview: return "overview";
    case DashboardPage::week: return "week";
    case DashboardPage::cpu: return "cpu";
    case DashboardPage::gpu: return "gpu";
    case DashboardPage::memory: return "memory";
    case DashboardPage::disk: return "disk";
    case DashboardPage::network: return "network";
    case DashboardPage::sensors: return "sensors";
    case DashboardPage::power: return "power";
    case DashboardPage::processes: return "processes";
    case DashboardPage::connections: return "connections";
    }
    return "overview";
}

std::optional<DashboardPage> dashboardPageFromRawValue(std::string_view name) {
    for (DashboardPage page : allDashboardPages())
        if (name == rawValue(page)) return page;
    return std::nullopt;
}

QString title(DashboardPage page) {
    switch (page) {
    //: A dashboard page's title in the sidebar and above the page
    case DashboardPage::overview: return QCoreApplication::translate("DashboardPage", "Overview");
    //: A dashboard page's title: a summary of the last seven days
    case DashboardPage::week: return QCoreApplication::translate("DashboardPage", "This Week");
    //: The CPU module's name
    case DashboardPage::cpu: return QCoreApplication::translate("Module", "CPU");
    //: The GPU module's name
    case DashboardPage::gpu: return QCoreApplication::translate("Module", "GPU");
    //: The memory module's name
    case DashboardPage::memory: return QCoreApplication::translate("Module", "Memory");
    //: The disk module's name (plural: all the machine's disks)
    case DashboardPage::disk: return QCoreApplication::translate("Module", "Disks");
    //: The network module's name
    case DashboardPage::network: return QCoreApplication::translate("Module", "Network");
    //: The sensors module's name (temperatures and fans)
    case DashboardPage::sensors: return QCoreApplication::translate("Module", "Sensors");
    //: The power module's name
    case DashboardPage::power: return QCoreApplication::translate("Module", "Power");
    //: A dashboard page's title: the table of running processes
    case DashboardPage::processes: return QCoreApplication::translate("DashboardPage", "Processes");
    //: A dashboard page's title: the network connections of the apps
    case DashboardPage::connections: return QCoreApplication::translate("DashboardPage", "Connections");
    }
    return {};
}

QString symbolName(DashboardPage page) {
    switch (page) {
    case DashboardPage::overview: return QStringLiteral("square.grid.2x2");
    case DashboardPage::week: return QStringLiteral("calendar");
    case DashboardPage::cpu: return QStringLiteral("cpu");
    case DashboardPage::gpu: return QStringLiteral("rectangle.3.group");
    case DashboardPage::memory: return QStringLiteral("memorychip");
    case DashboardPage::disk: return QStringLiteral("internaldrive");
    case DashboardPage::network: return QStringLiteral("network");
    case DashboardPage::sensors: return QStringLiteral("thermometer.medium");
    case DashboardPage::power: return QStringLiteral("bolt");
    case DashboardPage::processes: return QStringLiteral("list.bullet.rectangle");
    case DashboardPage::connections: return QStringLiteral("point.3.connected.trianglepath.dotted");
    }
    return {};
}

std::vector<SidebarSection> sidebarSections() {
    return {
        {QString(), {DashboardPage::overview, DashboardPage::week}},
        //: A section of the dashboard's sidebar: the pages of the machine's parts
        {QCoreApplication::translate("Sidebar", "Hardware"),
         {DashboardPage::cpu, DashboardPage::gpu, DashboardPage::memory, DashboardPage::disk, DashboardPage::network,
          DashboardPage::sensors, DashboardPage::power}},
        //: A section of the dashboard's sidebar: processes and connections
        {QCoreApplication::translate("Sidebar", "Activity"), {DashboardPage::processes, DashboardPage::connections}},
    };
}

} // namespace tavrick
