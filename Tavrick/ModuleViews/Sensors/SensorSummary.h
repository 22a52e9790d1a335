#pragma once

#include "Components/Support/AccessibleView.h"

#include "ModuleViews/Sensors/SensorSummaryModel.h"

#include <QWidget>

namespace tavrick {

class HistoryChart;
class Monitor;
class SamplingModifier;
class SettingsStore;
struct SensorGroupRows;
template <typename Component>
class ComponentWidget;

// The temperatures by group with their chart. While its window can be seen
// it asks the monitor for the sensors every second, also while it has
// nothing to draw.
class SensorSummary : public QWidget {
    Q_OBJECT
public:
    SensorSummary(Monitor& monitor, SettingsStore* settings, double chartHeight, double window,
                  QWidget* parent = nullptr);

    const SensorSummaryModel& model() const { return model_; }
    SamplingModifier* sampling() const { return sampling_; }
    void refresh();

private:
    Monitor& monitor_;
    SettingsStore* settings_;
    double chartHeight_;
    double window_;
    SensorSummaryModel model_;
    SamplingModifier* sampling_;
    ComponentWidget<Notice>* noSensors_;
    ComponentWidget<SensorGroupRows>* rows_;
    HistoryChart* chart_;
    ComponentWidget<Notice>* pressure_;
};

// The group rows: symbol tinted by the hottest value, name, count, average
// and the hottest value.
struct SensorGroupRows {
    std::vector<SensorSummaryModel::GroupRow> rows;

    static constexpr double rowHeight = 18;

    QSizeF sizeHint() const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    // Each group read with its figures, as painted.
    AccessibleView accessibleView() const;
};

} // namespace tavrick
