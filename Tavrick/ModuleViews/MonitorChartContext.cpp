/*
 * Hands a monitor's reading date, busiest apps and core count to the charts that draw its machine.
 */
#include "ModuleViews/MonitorChartContext.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/ChartMachine.h"

#include <QWidget>

namespace tavrick {

void applyMonitorContext(HistoryChartModel& chart, const Monitor& monitor) {
    // Before the first reading, the chart keeps the date it came with.
    if (monitor.reading()) chart.readingDate = monitor.reading()->date;
    chart.culpritHistory = monitor.sharedCulprits();
}

void showMachineToCharts(QWidget* holder, const Monitor& monitor) {
    if (!holder) return;
    const auto tell = [holder, &monitor] {
        const auto& facts = monitor.facts();
        ChartMachine::setLogicalCores(holder, facts ? std::optional<long long>(facts->logicalCores) : std::nullopt);
    };
    // The signal tells only later changes, so facts already known are passed on here; unknown ones
    // go as nullopt.
    tell();
    // Gone with either: the holder is the connection's context.
    QObject::connect(&monitor, &Monitor::factsChanged, holder, tell);
}

Date liveSpanEnd(const Monitor& monitor) {
    return monitor.reading() ? monitor.reading()->date : Date::now();
}

} // namespace tavrick
