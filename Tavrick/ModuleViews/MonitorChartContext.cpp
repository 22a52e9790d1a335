#include "ModuleViews/MonitorChartContext.h"

#include "App/Monitor/Monitor.h"

namespace tavrick {

void applyMonitorContext(HistoryChartModel& chart, const Monitor& monitor) {
    if (monitor.reading()) chart.readingDate = monitor.reading()->date;
    chart.culpritHistory = monitor.sharedCulprits();
    if (monitor.facts() && monitor.facts()->logicalCores > 0) chart.logicalCores = monitor.facts()->logicalCores;
}

Date liveSpanEnd(const Monitor& monitor) {
    return monitor.reading() ? monitor.reading()->date : Date::now();
}

} // namespace tavrick
