/*
 * Turns a reading and the history into the Neural Engine's header texts and chart, and measures
 * and paints that header. The make function fills the model, and the layout, painting and
 * accessible name then work from its fields alone. Height and painting share the same fonts and
 * spacing, so the space asked for matches what is drawn.
 */
#include "ModuleViews/GPU/NeuralEngineSummaryModel.h"

#include "Components/Formatting/ValueFormat.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/TextPainting.h"
#include "History/Metric.h"
#include "ModuleViews/ModuleLayout.h"

#include <QCoreApplication>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

class NeuralEngineTexts {
    Q_DECLARE_TR_FUNCTIONS(NeuralEngineTexts)
};

QFont powerFont() {
    return Fonts::title3(QFont::DemiBold);
}

QFont stateFont() {
    return Fonts::callout();
}

} // namespace

// Values that are not finite are skipped before comparing: a NaN taken first would stay, since no
// comparison with it is true. Points of 0.2, NaN and 1.25 give 1.25.
std::optional<double> NeuralEngineSummaryModel::peak(const std::vector<HistoryPoint>& points) {
    std::optional<double> largest;
    for (const HistoryPoint& point : points)
        if (std::isfinite(point.value) && (!largest || point.value > *largest)) largest = point.value;
    return largest;
}

QString NeuralEngineSummaryModel::stateText(double watts) {
    // The threshold itself counts as working: 0.05 W is working, 0.049 W is resting.
    if (watts >= workingThreshold)
        //: The Neural Engine's state beside its power ("1.25 W"): drawing power for a task
        return NeuralEngineTexts::tr("working");
    //: The Neural Engine's state beside its power ("0.01 W"): drawing next to nothing
    return NeuralEngineTexts::tr("resting");
}

NeuralEngineSummaryModel NeuralEngineSummaryModel::make(const std::optional<SystemReading>& reading,
                                                        const History& history,
                                                        std::shared_ptr<const CulpritHistory> culprits, double window,
                                                        double chartHeight) {
    NeuralEngineSummaryModel model;
    // Any missing link, from the reading to its power to this figure, returns the default model,
    // which is not visible.
    if (!reading || !reading->power || !reading->power->ane) return model;
    // Can still be empty although the field is present; the summary then stays visible, with no
    // state word beside the power.
    const std::optional<double> ane = measured(reading->power->ane);
    model.isVisible = true;

    const Date end = reading->date;
    std::vector<HistoryPoint> points = history.recent(Metric::anePower(), window, end);
    // Taken before the points are moved into the chart's series, which leaves the vector unusable
    // here.
    const std::optional<double> highest = peak(points);
    //: The chip's machine learning part, by the name its maker gives it: a title on the GPU page and in the menu's GPU details
    model.title.title = NeuralEngineTexts::tr("Neural Engine");
    if (highest)
        //: The Neural Engine's highest power over the chart's span, beside its title: %1 is a power such as 1.25 W
        model.title.trailing = NeuralEngineTexts::tr("peak %1").arg(formatWatts(highest));
    model.power = formatWatts(ane);
    model.state = ane ? stateText(*ane) : QString();

    HistoryChartModel& chart = model.chart;
    chart.series = {{model.title.title, Palette::neuralEngine, std::move(points), std::nullopt}};
    chart.window = window;
    // No fixed top, unlike the bottom at 0: watts have no natural full value as a share has.
    chart.maximum = std::nullopt;
    chart.minimum = 0;
    chart.stacked = false;
    chart.height = chartHeight;
    chart.format = [](double value) { return formatWatts(value); };
    chart.showsScale = true;
    chart.culprits = CulpritKind::energy;
    chart.culpritHistory = std::move(culprits);
    chart.showsTimeAxis = true;
    chart.readingDate = end;
    return model;
}

double NeuralEngineSummaryModel::headerHeight() const {
    // The same sum paintHeader steps down through: title, spacing, then the taller of the two
    // fonts. Change both together, or the header is cut off or leaves a gap.
    return title.sizeHint().height() + spacing + std::max(lineHeight(powerFont()), lineHeight(stateFont()));
}

void NeuralEngineSummaryModel::paintHeader(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const double titleHeight = title.sizeHint().height();
    title.paint(painter, QRectF(rect.left(), rect.top(), rect.width(), titleHeight), appearance);
    const double top = rect.top() + titleHeight + spacing;
    const QFontMetricsF big(powerFont());
    const QFontMetricsF small(stateFont());
    const double line = std::max(big.height(), small.height());
    // A power text wider than the header is held to its width, which leaves the state no room.
    const double powerWidth = std::min(textWidth(power, powerFont()), rect.width());
    drawTextLine(painter, QRectF(rect.left(), top, powerWidth, line), power, powerFont(),
                 resolve({ColorName::primary}, appearance));
    // The state word on the power's baseline.
    const double baseline = top + (line - big.height()) / 2 + big.ascent();
    // Takes the state's text as centred in a box of the full line height. With heights 20 and 14
    // and ascents 16 and 11, the baseline is top + 16 and the box starts at top + 16 - 11 - 3 =
    // top + 2; centring adds 3 and the ascent 11, back to top + 16.
    const double stateTop = baseline - small.ascent() - (line - small.height()) / 2;
    const double left = rect.left() + powerWidth + valueSpacing;
    // The width stops at 0, as left can pass the right edge once the power fills the line.
    drawTextLine(painter, QRectF(left, stateTop, std::max(0.0, rect.right() - left), line), state, stateFont(),
                 resolve({ColorName::secondary}, appearance));
}

QString NeuralEngineSummaryModel::accessibleName() const {
    if (!isVisible) return {};
    QStringList parts{title.title};
    if (title.trailing) parts << *title.trailing;
    parts << power;
    if (!state.isEmpty()) parts << state;
    return parts.join(QStringLiteral(", "));
}

} // namespace tavrick
