#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The pages of the dashboard, in the order of the sidebar. The raw names also
// travel on the command line, in "tavrick:" URLs and in notifications.
enum class DashboardPage { overview, week, cpu, gpu, memory, disk, network, sensors, power, processes, connections };

const std::vector<DashboardPage>& allDashboardPages();
const char* rawValue(DashboardPage page);
// Exact match only: "CPU", " cpu" and "disks" are no page.
std::optional<DashboardPage> dashboardPageFromRawValue(std::string_view name);
QString title(DashboardPage page);
QString symbolName(DashboardPage page);

struct SidebarSection {
    QString title;
    std::vector<DashboardPage> pages;
};
// The sidebar's sections: untitled (Overview, This Week), "Hardware", "Activity".
std::vector<SidebarSection> sidebarSections();

// What the sidebar's selection holds: a page of this machine, or a page of a
// watched machine.
struct SidebarItem {
    enum class Kind { page, remote };
    Kind kind = Kind::page;
    DashboardPage page = DashboardPage::overview;
    QUuid remote;

    static SidebarItem thisMac(DashboardPage page) { return {Kind::page, page, {}}; }
    static SidebarItem watched(const QUuid& id, DashboardPage page) { return {Kind::remote, page, id}; }
    bool operator==(const SidebarItem& other) const {
        return kind == other.kind && page == other.page && (kind == Kind::page || remote == other.remote);
    }
};

} // namespace tavrick
