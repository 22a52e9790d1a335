#include "ModuleViews/CPU/CPUSummaryModel.h"

#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Style/Palette.h"
#include "History/Metric.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

class CPUTexts {
    Q_DECLARE_TR_FUNCTIONS(CPUTexts)
};

} // namespace

CPUSummaryModel CPUSummaryModel::make(const Input& input) {
    CPUSummaryModel model;
    if (!input.reading || !*input.reading || !(*input.reading)->cpu) return model;
    const SystemReading& reading = **input.reading;
    const CPUReading& cpu = *reading.cpu;
    model.isVisible = true;

    const std::optional<double> user = sensibleShare(cpu.user);
    const std::optional<double> system = sensibleShare(cpu.system);
    // Idle is what busy leaves: when busy is no share, neither is idle.
    const std::optional<double> busy = user && system ? sensibleShare(*user + *system) : std::nullopt;
    const std::optional<double> idle = busy ? std::optional<double>(1 - *busy) : std::nullopt;
    const std::int64_t cores = input.facts && *input.facts ? (*input.facts)->logicalCores
                                                           : static_cast<std::int64_t>(cpu.cores.size());
    model.headline.headline = HeadlineValue{formatPercent(busy, 0), coreCountText(cores), ThemeColor{ColorName::primary}};
    model.headline.rows = {
        //: The CPU's time running apps' own code (as against the system's), as system monitors name it
        StatRow{CPUTexts::tr("User"), formatPercent(user, 1), Palette::cpuUser, std::nullopt},
        //: The CPU's time in the system's kernel for apps (as against their own code), as system monitors name it
        StatRow{CPUTexts::tr("System"), formatPercent(system, 1), Palette::cpuSystem, std::nullopt},
        //: The CPU's idle time, as system monitors name it
        StatRow{CPUTexts::tr("Idle"), formatPercent(idle, 1),
                std::nullopt, std::nullopt},
    };

    HistoryChartModel& chart = model.chart;
    const Date end = reading.date;
    const History empty;
    const History& history = input.history ? *input.history : empty;
    chart.series = {
        {CPUTexts::tr("System"), Palette::cpuSystem, history.recent(Metric::cpuSystem(), input.window, end), std::nullopt},
        {CPUTexts::tr("User"), Palette::cpuUser, history.recent(Metric::cpuUser(), input.window, end), std::nullopt},
    };
    chart.window = input.window;
    chart.maximum = 1;
    chart.minimum = 0;
    chart.stacked = true;
    chart.height = input.chartHeight;
    chart.format = [](double value) { return formatWholePercent(value); };
    chart.showsScale = true;
    chart.culprits = CulpritKind::cpu;
    chart.showsTimeAxis = true;
    chart.readingDate = end;
    chart.culpritHistory = input.culprits;
    if (input.facts && *input.facts) chart.logicalCores = (*input.facts)->logicalCores;

    QStringList load;
    // A load is an average count of runnable tasks.
    for (double value : cpu.load) load << formatNumber(sensible(Quantity::count, value), 2);
    //: The CPU's load averages over 1, 5 and 15 minutes, on the CPU page
    model.loadRow.load = StatRow{CPUTexts::tr("Load"), load.join(QStringLiteral("  ")), std::nullopt, std::nullopt};
    //: The time since the computer started, on the CPU page
    model.loadRow.uptime = StatRow{CPUTexts::tr("Uptime"), formatDuration(cpu.uptime), std::nullopt, std::nullopt};
    return model;
}

double CPUSummaryModel::LoadRow::height() const {
    return std::max(load.sizeHint().height(), uptime.sizeHint().height());
}

std::pair<QRectF, QRectF> CPUSummaryModel::LoadRow::rects(const QRectF& rect) const {
    // Both rows take up to their widths; a narrower row shares what there is
    // in the same proportion.
    const double free = std::max(0.0, rect.width() - loadSpacing);
    const double wanted = loadMaximumWidth + uptimeMaximumWidth;
    const double shrink = std::min(1.0, free / wanted);
    const double loadWidth = loadMaximumWidth * shrink;
    const double uptimeWidth = uptimeMaximumWidth * shrink;
    const double rowHeight = height();
    return {QRectF(rect.left(), rect.top(), loadWidth, rowHeight),
            QRectF(rect.left() + loadWidth + loadSpacing, rect.top(), uptimeWidth, rowHeight)};
}

void CPUSummaryModel::LoadRow::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const auto [loadRect, uptimeRect] = rects(rect);
    load.paint(painter, loadRect, appearance);
    uptime.paint(painter, uptimeRect, appearance);
}

QString CPUSummaryModel::accessibleName() const {
    if (!isVisible) return {};
    QStringList parts{headline.headline.value, headline.headline.caption};
    for (const StatRow& row : headline.rows) parts << row.label + QLatin1Char(' ') + row.value;
    for (const StatRow* row : {&loadRow.load, &loadRow.uptime}) parts << row->label + QLatin1Char(' ') + row->value;
    return parts.join(QStringLiteral(", "));
}

} // namespace tavrick
