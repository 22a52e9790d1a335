#include "ModuleViews/Network/LatencyChartModel.h"

#include "Components/Formatting/ValueFormat.h"

#include <QCoreApplication>

#include <algorithm>

namespace tavrick {

LatencyChartModel LatencyChartModel::make(const History& history, double chartHeight, double window, Date now) {
    LatencyChartModel model;
    //: Title of the chart of the router's and the internet's round trips on the Network page
    model.title = QCoreApplication::translate("LatencyChart", "Latency");
    std::vector<HistoryPoint> router = history.recent(Metric::routerLatency(), window, now);
    std::vector<HistoryPoint> internet = history.recent(Metric::internetLatency(), window, now);
    const auto lostIn = [&](const Metric& metric) {
        const auto points = history.recent(metric, window, now);
        return std::any_of(points.begin(), points.end(), [](const HistoryPoint& point) { return point.value > 0; });
    };
    const bool lost = lostIn(Metric::routerLoss()) || lostIn(Metric::internetLoss());
    if (router.empty() && internet.empty()) return model;
    model.isShown = true;
    if (lost)
        //: Beside the Latency title on the Network page: some pings went unanswered in the chart's span
        model.trailing = QCoreApplication::translate("LatencyChart", "some pings lost");

    HistoryChartModel& chart = model.chart;
    if (!router.empty())
        //: A chart's series, named under the pointer on the Network page: the round trip to the router
        chart.series.push_back(ChartSeries{QCoreApplication::translate("LatencyChart", "Router"), {ColorName::green},
                                           std::move(router), std::nullopt});
    if (!internet.empty())
        //: A chart's series, named under the pointer on the Network page: the round trip to the internet, to 1.1.1.1
        chart.series.push_back(ChartSeries{QCoreApplication::translate("LatencyChart", "Internet"), {ColorName::blue},
                                           std::move(internet), std::nullopt});
    chart.window = window;
    chart.minimum = 0;
    chart.height = chartHeight;
    chart.format = [](double value) { return formatRoundTrip(value); };
    chart.showsScale = true;
    chart.showsTimeAxis = true;
    return model;
}

} // namespace tavrick
