#include "ModuleViews/Memory/MemorySummaryModel.h"

#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Labels/ValueLabels.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/TextPainting.h"
#include "History/Metric.h"
#include "ModuleViews/ModuleLayout.h"
#include "Readings/QuantityBounds.h"

#include <QCoreApplication>

#include <algorithm>

namespace tavrick {

namespace {

class MemoryTexts {
    Q_DECLARE_TR_FUNCTIONS(MemoryTexts)
};

QString bytes(std::uint64_t amount) {
    return formatBytes(std::optional<std::uint64_t>(amount));
}

// An amount as long as the bar draws: nothing of one that is no memory's.
double barAmount(std::uint64_t amount) {
    return sensible(Quantity::memoryBytes, static_cast<double>(amount)).value_or(0);
}

QFont pressureFont() {
    return Fonts::title3(QFont::DemiBold);
}

} // namespace

ThemeColor MemorySummaryModel::pressureColor(std::optional<MemoryPressure> pressure) {
    if (pressure == MemoryPressure::warning) return {ColorName::yellow};
    if (pressure == MemoryPressure::critical) return {ColorName::red};
    return {ColorName::green};
}

QString MemorySummaryModel::swapText(const MemoryReading& memory) {
    if (!memory.swapUsed || !memory.swapTotal) return missingValueText();
    if (*memory.swapTotal == 0) return bytes(*memory.swapUsed);
    return valueOfWholeText(bytes(*memory.swapUsed), bytes(*memory.swapTotal));
}

QString MemorySummaryModel::pairText(std::optional<double> first, std::optional<double> second) {
    return formatNumber(sensible(Quantity::eventRate, first), 0) + QStringLiteral(" / ") +
           formatNumber(sensible(Quantity::eventRate, second), 0);
}

MemorySummaryModel MemorySummaryModel::make(const std::optional<SystemReading>& reading, const History& history,
                                            std::shared_ptr<const CulpritHistory> culprits, double window,
                                            double chartHeight, bool showsHeadline) {
    MemorySummaryModel model;
    if (!reading || !reading->memory) return model;
    const MemoryReading& memory = *reading->memory;
    model.isVisible = true;
    const ThemeColor pressure = pressureColor(memory.pressure);

    if (showsHeadline) {
        Headline headline;
        //: Under the memory used: the computer's whole memory ("Used of 16 GB")
        headline.used = {bytes(memory.used), MemoryTexts::tr("Used of %1").arg(bytes(memory.total)),
                         ThemeColor{ColorName::primary}};
        headline.pressure = memory.pressure ? memoryPressureName(*memory.pressure) : missingValueText();
        headline.pressureColor = pressure;
        //: Under the memory pressure's state ("Normal"), and the name of its chart's series under the pointer
        headline.pressureCaption = MemoryTexts::tr("Pressure");
        model.headline = headline;
    }

    HistoryChartModel& chart = model.chart;
    const Date end = reading->date;
    chart.series = {{MemoryTexts::tr("Pressure"), pressure, history.recent(Metric::memoryPressure(), window, end),
                     std::nullopt}};
    chart.window = window;
    chart.maximum = 1;
    chart.minimum = 0;
    chart.stacked = false;
    chart.height = chartHeight;
    chart.format = [](double value) { return formatWholePercent(value); };
    chart.showsScale = true;
    chart.culprits = CulpritKind::memory;
    chart.culpritHistory = std::move(culprits);
    chart.showsTimeAxis = true;
    chart.readingDate = end;

    Details& details = model.details;
    details.bar.segments = {
        {QStringLiteral("App"), barAmount(memory.app), Palette::appMemory},
        {QStringLiteral("Wired"), barAmount(memory.wired), Palette::wiredMemory},
        {QStringLiteral("Compressed"), barAmount(memory.compressed), Palette::compressedMemory},
        {QStringLiteral("Cached"), barAmount(memory.cachedFiles), Palette::cachedFiles},
    };
    details.bar.total = barAmount(memory.total);
    details.bar.height = barHeight;
    details.amounts = {
        //: The memory apps use, on the memory page
        StatRow{MemoryTexts::tr("App Memory"), bytes(memory.app), Palette::appMemory, std::nullopt},
        //: Memory the system keeps in place, on the memory page
        StatRow{MemoryTexts::tr("Wired"), bytes(memory.wired), Palette::wiredMemory, std::nullopt},
        //: Compressed memory, on the memory page
        StatRow{MemoryTexts::tr("Compressed"), bytes(memory.compressed), Palette::compressedMemory, std::nullopt},
        //: Memory holding cached files, on the memory page
        StatRow{MemoryTexts::tr("Cached Files"), bytes(memory.cachedFiles), Palette::cachedFiles, std::nullopt},
        //: Memory not in use, on the memory page
        StatRow{MemoryTexts::tr("Free"), bytes(memory.free), std::nullopt, std::nullopt},
        //: The swap space in use, on the memory page
        StatRow{MemoryTexts::tr("Swap Used"), swapText(memory), std::nullopt, std::nullopt},
    };
    //: Title of the paging rates on the memory page
    details.pagingTitle = {MemoryTexts::tr("Paging"),
                           //: Beside the paging title: the counts under it are per second
                           MemoryTexts::tr("per second")};
    details.paging = {
        //: Pages read into memory and written out of it each second
        StatRow{MemoryTexts::tr("Page ins / outs"), pairText(memory.pageInsPerSecond, memory.pageOutsPerSecond),
                std::nullopt, std::nullopt},
        //: Pages read from the swap space and written to it each second
        StatRow{MemoryTexts::tr("Swap ins / outs"), pairText(memory.swapInsPerSecond, memory.swapOutsPerSecond),
                std::nullopt, std::nullopt},
        //: Memory pages compressed and decompressed each second
        StatRow{MemoryTexts::tr("Compressions"),
                pairText(memory.compressionsPerSecond, memory.decompressionsPerSecond), std::nullopt,
                //: Tooltip of the compressions row on the memory page
                MemoryTexts::tr("Pages compressed and decompressed")},
    };
    return model;
}

double MemorySummaryModel::Headline::height() const {
    const double trailing = lineHeight(pressureFont()) + lineHeight(Fonts::caption());
    return std::max(used.sizeHint().height(), trailing);
}

void MemorySummaryModel::Headline::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    // The pressure keeps its place at the trailing edge; the used amount takes what is left.
    const double pressureWidth = std::min(
        std::max(textWidth(pressure, pressureFont()), textWidth(pressureCaption, Fonts::caption())), rect.width());
    const double usedWidth = std::max(0.0, std::min(used.sizeHint().width(), rect.width() - pressureWidth - headlineSpacing));
    used.paint(painter, QRectF(rect.left(), rect.top(), usedWidth, used.sizeHint().height()), appearance);
    const double top = rect.top();
    const double stateHeight = lineHeight(pressureFont());
    const QRectF trailing(rect.right() - pressureWidth, top, pressureWidth, rect.height());
    drawTextLine(painter, QRectF(trailing.left(), top, trailing.width(), stateHeight), pressure, pressureFont(),
                 resolve(pressureColor, appearance), Qt::AlignRight);
    drawTextLine(painter, QRectF(trailing.left(), top + stateHeight, trailing.width(), lineHeight(Fonts::caption())),
                 pressureCaption, Fonts::caption(), resolve({ColorName::secondary}, appearance), Qt::AlignRight);
}

double MemorySummaryModel::Details::height() const {
    return bar.height + spacing + ModuleLayout::rowsHeight(amounts, rowSpacing) + spacing +
           pagingTitle.sizeHint().height() + rowSpacing + ModuleLayout::rowsHeight(paging, rowSpacing);
}

QRectF MemorySummaryModel::Details::pagingRowsRect(const QRectF& rect) const {
    const double top = rect.top() + bar.height + spacing + ModuleLayout::rowsHeight(amounts, rowSpacing) + spacing +
                       pagingTitle.sizeHint().height() + rowSpacing;
    return QRectF(rect.left(), top, rect.width(), ModuleLayout::rowsHeight(paging, rowSpacing));
}

void MemorySummaryModel::Details::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    double y = rect.top();
    bar.paint(painter, QRectF(rect.left(), y, rect.width(), bar.height), appearance);
    y += bar.height + spacing;
    ModuleLayout::paintRows(painter, QRectF(rect.left(), y, rect.width(), 0), amounts, rowSpacing, appearance);
    y += ModuleLayout::rowsHeight(amounts, rowSpacing) + spacing;
    pagingTitle.paint(painter, QRectF(rect.left(), y, rect.width(), pagingTitle.sizeHint().height()), appearance);
    ModuleLayout::paintRows(painter, pagingRowsRect(rect), paging, rowSpacing, appearance);
}

QString MemorySummaryModel::Details::toolTipAt(const QRectF& rect, QPointF point) const {
    return ModuleLayout::rowToolTip(pagingRowsRect(rect), paging, rowSpacing, point);
}

QString MemorySummaryModel::accessibleName() const {
    if (!isVisible) return {};
    QStringList parts;
    if (headline) parts << headline->used.value + QLatin1Char(' ') + headline->used.caption
                        << headline->pressureCaption + QLatin1Char(' ') + headline->pressure;
    for (const auto* rows : {&details.amounts, &details.paging})
        for (const StatRow& row : *rows) parts << row.label + QLatin1Char(' ') + row.value;
    return parts.join(QStringLiteral(", "));
}

} // namespace tavrick
