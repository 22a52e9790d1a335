/*
 * Shows the sensor groups with their temperatures, a chart and up to two notices, and asks the
 * monitor for the sensors part. SensorSummary builds one model from the monitor and shows or hides
 * each of its four widgets by what that model holds. SensorGroupRows paints the group rows and
 * supplies their text for reading aloud. New readings, new history and a changed temperature unit
 * all lead to the same refresh.
 */
#include "ModuleViews/Sensors/SensorSummary.h"

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/SymbolIcons.h"
#include "Components/Style/TextPainting.h"

#include <QCoreApplication>

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

constexpr double gap = 6;
constexpr double symbolSize = 16;

} // namespace

// Spacing counts only between rows, hence one less than their number; no rows take no height.
QSizeF SensorGroupRows::sizeHint() const {
    const double count = static_cast<double>(rows.size());
    return {280, rows.empty() ? 0 : count * rowHeight + (count - 1) * SensorSummaryModel::spacing};
}

// Each row is laid out from both ends. The hottest value and the average are set from the right,
// the symbol and name from the left, and the count gets whatever remains between them, possibly
// nothing.
void SensorGroupRows::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QFont font = Fonts::callout();
    double top = rect.top();
    for (const auto& row : rows) {
        const QRectF line(rect.left(), top, rect.width(), rowHeight);
        top += rowHeight + SensorSummaryModel::spacing;
        // The group's colour marks both the symbol and the hottest value; the other texts keep
        // neutral colours.
        const QColor tint = resolve(row.color, appearance);
        SymbolIcons::paint(painter, QRectF(line.left(), line.center().y() - 7, symbolSize, 14), row.symbol, tint);
        double right = line.right();
        // A common minimum width lines up the averages' right edges across rows, unless a hottest
        // text is wider.
        const double hottest = std::max(SensorSummaryModel::hottestWidth, textWidth(row.hottest, font));
        drawTextLine(painter, QRectF(right - hottest, line.top(), hottest, rowHeight), row.hottest, font, tint,
                     Qt::AlignRight);
        right -= hottest + gap;
        const double average = textWidth(row.average, font);
        drawTextLine(painter, QRectF(right - average, line.top(), average, rowHeight), row.average, font,
                     resolve({ColorName::secondary}, appearance), Qt::AlignRight);
        right -= average + gap;
        double left = line.left() + symbolSize + gap;
        // The name never runs into the average: it takes its own width or the remaining room,
        // whichever is smaller, and that room does not fall below 0 in a narrow row.
        const double name = std::min(textWidth(row.name, font), std::max(0.0, right - left));
        drawTextLine(painter, QRectF(left, line.top(), name, rowHeight), row.name, font,
                     resolve({ColorName::primary}, appearance));
        left += name + gap;
        drawTextLine(painter, QRectF(left, line.top(), std::max(0.0, right - left), rowHeight), row.count, font,
                     resolve({ColorName::secondary}, appearance));
    }
}

// Reads name, count, average and hottest, the order in which they are painted from left to right.
AccessibleView SensorGroupRows::accessibleView() const {
    QStringList items;
    for (const SensorSummaryModel::GroupRow& row : rows)
        items << joinedForReading({row.name, row.count, row.average, row.hottest});
    //: Read aloud for the sensors' temperatures, one row per group of sensors
    return AccessibleView::list(QCoreApplication::translate("SensorSummary", "Temperatures"), items);
}

SensorSummary::SensorSummary(Monitor& monitor, SettingsStore* settings, double chartHeight, double window,
                             QWidget* parent)
    : QWidget(parent), monitor_(monitor), settings_(settings), chartHeight_(chartHeight), window_(window) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(SensorSummaryModel::spacing));
    noSensors_ = new ComponentWidget<Notice>();
    rows_ = new ComponentWidget<SensorGroupRows>();
    chart_ = new HistoryChart();
    pressure_ = new ComponentWidget<Notice>();
    // The layout order is the order on screen, from the notice about sensors down to the one about
    // pressure.
    for (QWidget* widget : std::initializer_list<QWidget*>{noSensors_, rows_, chart_, pressure_}) column->addWidget(widget);
    // The demand sits on the view itself, so it holds while nothing shows.
    sampling_ = new SamplingModifier(this, monitor_, SampleParts::sensors, true);
    // Needs all four widgets, so it follows their creation.
    refresh();
    connect(&monitor_, &Monitor::readingChanged, this, &SensorSummary::refresh);
    // The chart draws on history, which the monitor reports apart from new readings.
    connect(&monitor_, &Monitor::historyChanged, this, &SensorSummary::refresh);
    // Without a settings store nothing is observed, and refresh does not choose Fahrenheit.
    if (settings_) settings_->observe(SettingsKeys::temperatureUnit, this, [this] { refresh(); });
}

// Safe to repeat at any time, as it derives everything from the monitor and the settings and keeps
// nothing from the last call but the model it replaces.
void SensorSummary::refresh() {
    const bool fahrenheit = settings_ && currentTemperatureUnit(*settings_) == TemperatureUnit::fahrenheit;
    model_ = SensorSummaryModel::make(monitor_, chartHeight_, window_, fahrenheit);
    noSensors_->setVisible(model_.noSensors.has_value());
    // The optional parts are handed on only when present, because reading an empty optional is
    // undefined; a hidden widget keeps its former content.
    if (model_.noSensors) noSensors_->setComponent(*model_.noSensors);
    rows_->setVisible(!model_.rows.empty());
    // Passed on even when empty, so no old rows stay behind in the hidden widget.
    rows_->setComponent({model_.rows});
    chart_->setVisible(model_.chart.has_value());
    if (model_.chart) chart_->setModel(*model_.chart);
    pressure_->setVisible(model_.pressure.has_value());
    if (model_.pressure) pressure_->setComponent(*model_.pressure);
}

} // namespace tavrick
