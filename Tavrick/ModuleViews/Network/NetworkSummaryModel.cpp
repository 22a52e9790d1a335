#include "ModuleViews/Network/NetworkSummaryModel.h"

#include "Components/Formatting/ValueFormat.h"
#include "Components/Style/Palette.h"

#include <QCoreApplication>

namespace tavrick {

NetworkSummaryModel NetworkSummaryModel::make(const std::optional<SystemReading>& reading, const History& history,
                                              double chartHeight, double window) {
    NetworkSummaryModel model;
    if (!reading || !reading->network) return model;
    model.isShown = true;
    const NetworkReading& network = *reading->network;
    //: What the machine receives over the network, under its rate in the menu's Network card and the Network page
    model.download = {formatRate(network.receivedPerSecond()), QCoreApplication::translate("NetworkSummary", "Download"),
                      Palette::received};
    //: What the machine sends over the network, under its rate in the menu's Network card and the Network page
    model.upload = {formatRate(network.sentPerSecond()), QCoreApplication::translate("NetworkSummary", "Upload"),
                    Palette::sent};
    const Date now = reading->date;
    HistoryChartModel& chart = model.chart;
    chart.series = {
        //: A chart's series, named under the pointer on the Network page: what the machine received
        ChartSeries{QCoreApplication::translate("NetworkSummary", "In"), Palette::received,
                    history.recent(Metric::networkIn(), window, now), std::nullopt},
        //: A chart's series, named under the pointer on the Network page: what the machine sent
        ChartSeries{QCoreApplication::translate("NetworkSummary", "Out"), Palette::sent,
                    history.recent(Metric::networkOut(), window, now), std::nullopt}};
    chart.window = window;
    chart.minimum = 0;
    chart.height = chartHeight;
    chart.format = [](double value) { return formatRate(value); };
    chart.showsScale = true;
    chart.culprits = CulpritKind::network;
    chart.showsTimeAxis = true;
    return model;
}

} // namespace tavrick
