#include "ModuleViews/Network/TopTrafficModel.h"

#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

std::vector<std::size_t> TopTrafficModel::busiest(const std::vector<TrafficMonitor::ProcessTraffic>& processes, int count) {
    std::vector<std::pair<double, std::size_t>> moving;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const double sum = processes[i].inPerSecond + processes[i].outPerSecond;
        // Not a number fails the comparison and is never listed.
        if (sum > 0) moving.emplace_back(sum, i);
    }
    std::stable_sort(moving.begin(), moving.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const std::size_t kept = std::min(moving.size(), static_cast<std::size_t>(std::max(0, count)));
    std::vector<std::size_t> result;
    result.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) result.push_back(moving[i].second);
    return result;
}

TopTrafficModel::Row TopTrafficModel::row(const TrafficMonitor::ProcessTraffic& process) {
    Row row;
    row.pid = process.pid;
    row.name = outsideText(process.name);
    row.iconPath = process.responsiblePath ? process.responsiblePath : process.path;
    row.inRate = QStringLiteral("\u2193 ") + formatRate(process.inPerSecond);
    row.outRate = QStringLiteral("\u2191 ") + formatRate(process.outPerSecond);
    row.toolTip = row.name + QStringLiteral(" (") + QString::number(process.pid) + QStringLiteral(")\n") +
                  //: Tooltip of a process in the menu's Network details, under its name: the bytes it received and sent ("12 MB") since its sockets opened
                  QCoreApplication::translate("TopTraffic", "%1 in, %2 out since its sockets opened")
                      .arg(formatDecimalBytes(static_cast<double>(process.bytesIn)),
                           formatDecimalBytes(static_cast<double>(process.bytesOut)));
    return row;
}

TopTrafficModel TopTrafficModel::make(const std::vector<TrafficMonitor::ProcessTraffic>& processes,
                                      const std::optional<Date>& updated, bool failed, int count) {
    TopTrafficModel model;
    //: Title of the processes moving the most data over the network now, in the menu's Network details
    model.title = QCoreApplication::translate("TopTraffic", "Top Processes");
    if (failed) {
        //: In place of the processes moving the most data over the network: the kernel's socket table could not be read
        model.notice = QCoreApplication::translate("TopTraffic",
                                                   "The socket table could not be read, so traffic by process is unknown.");
        return model;
    }
    for (std::size_t index : busiest(processes, count)) model.rows.push_back(row(processes[index]));
    model.waiting = !updated.has_value();
    //: In place of the processes moving data over the network, when none does
    model.emptyText = QCoreApplication::translate("TopTraffic", "No process is using the network");
    model.plan = FixedRows::plan(static_cast<long long>(model.rows.size()), count);
    return model;
}

AccessibleView TopTrafficModel::accessibleView() const {
    QStringList items;
    for (int i = 0; i < plan.rows && !notice; ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        items << joinedForReading({row.name, row.inRate, row.outRate});
    }
    // The notice, or the empty text, stands in place of the rows.
    QString empty;
    if (notice)
        empty = *notice;
    else if (plan.showsEmpty && !waiting)
        empty = emptyText;
    return AccessibleView::listOr(title, items, empty);
}

} // namespace tavrick
