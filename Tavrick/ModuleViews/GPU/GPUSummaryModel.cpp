#include "ModuleViews/GPU/GPUSummaryModel.h"

#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Style/Palette.h"
#include "History/Metric.h"

#include <QCoreApplication>

namespace tavrick {

namespace {

class GPUTexts {
    Q_DECLARE_TR_FUNCTIONS(GPUTexts)
};

} // namespace

QString GPUSummaryModel::frequencyText(const GPUReading& gpu) {
    if (!gpu.mhz) return missingValueText();
    return valueOfWholeText(formatFrequency(measured(gpu.mhz)), formatFrequency(measured(gpu.maxMHz)));
}

GPUSummaryModel GPUSummaryModel::make(const std::optional<SystemReading>& reading, const History& history,
                                      double window, double chartHeight) {
    GPUSummaryModel model;
    if (!reading || !reading->gpu) return model;
    const GPUReading& gpu = *reading->gpu;
    model.isVisible = true;

    //: Under how busy the GPU is ("45%"), on the GPU page and in the menu's GPU details
    model.headline.headline = {formatPercent(measured(gpu.utilization), 0), GPUTexts::tr("Utilization"), ThemeColor{ColorName::primary}};
    model.headline.rows = {
        //: How busy the GPU's renderer is, on the GPU page: the GPU maker's name for that part of the GPU
        StatRow{GPUTexts::tr("Renderer"), formatPercent(measured(gpu.renderer), 0), std::nullopt, std::nullopt},
        //: How busy the GPU's tiler is, on the GPU page: the GPU maker's name for that part of the GPU
        StatRow{GPUTexts::tr("Tiler"), formatPercent(measured(gpu.tiler), 0), std::nullopt, std::nullopt},
        //: The share of the time the GPU was on, on the GPU page
        StatRow{GPUTexts::tr("Active"), formatPercent(measured(gpu.active), 0), std::nullopt,
                //: Tooltip of the GPU's Active share on the GPU page
                GPUTexts::tr("Share of the time the GPU was out of its off state")},
    };

    HistoryChartModel& chart = model.chart;
    const Date end = reading->date;
    //: A chart's series, named under the pointer: how busy the GPU was
    chart.series = {{GPUTexts::tr("GPU"), Palette::gpu, history.recent(Metric::gpu(), window, end), std::nullopt}};
    chart.window = window;
    chart.maximum = 1;
    chart.minimum = 0;
    chart.stacked = false;
    chart.height = chartHeight;
    chart.format = [](double value) { return formatWholePercent(value); };
    chart.showsScale = true;
    chart.showsTimeAxis = true;
    chart.readingDate = end;

    const std::optional<double> watts = reading->power ? measured(reading->power->gpu) : std::nullopt;
    model.details = {
        //: The GPU's frequency, on the GPU page
        StatRow{GPUTexts::tr("Frequency"), frequencyText(gpu), std::nullopt, std::nullopt},
        //: The memory the GPU uses now, on the GPU page
        StatRow{GPUTexts::tr("Memory in use"), formatBytes(gpu.memoryUsed), std::nullopt, std::nullopt},
        //: The memory set aside for the GPU, on the GPU page
        StatRow{GPUTexts::tr("Memory allocated"), formatBytes(gpu.memoryAllocated), std::nullopt, std::nullopt},
        //: The power a part of the computer draws, in watts: the GPU's on the GPU page
        StatRow{GPUTexts::tr("Power"), formatWatts(watts), std::nullopt, std::nullopt},
    };
    return model;
}

QString GPUSummaryModel::accessibleName() const {
    if (!isVisible) return {};
    QStringList parts{headline.headline.caption + QLatin1Char(' ') + headline.headline.value};
    for (const auto* rows : {&headline.rows, &details})
        for (const StatRow& row : *rows) parts << row.label + QLatin1Char(' ') + row.value;
    return parts.join(QStringLiteral(", "));
}

} // namespace tavrick
