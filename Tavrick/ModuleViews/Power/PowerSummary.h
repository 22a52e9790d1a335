#pragma once

#include "ModuleViews/Power/PowerSummaryModel.h"

#include <QWidget>

namespace tavrick {

class HistoryChart;
class Monitor;
template <typename Component>
class ComponentWidget;
template <typename Component>
struct ComponentStack;
struct ChargeState;

// The head of the power views: the power drawn now, the battery's charge
// and state, the chart of the system power and the adapter and battery rows.
// Asks for no sampling: the page or card that shows it holds the demand.
class PowerSummary : public QWidget {
    Q_OBJECT
public:
    PowerSummary(Monitor& monitor, double chartHeight, double window, QWidget* parent = nullptr);

    const PowerSummaryModel& model() const { return model_; }
    // Works the model out again and updates the widgets in place.
    void refresh();

private:
    Monitor& monitor_;
    double chartHeight_;
    double window_;
    PowerSummaryModel model_;
    ComponentWidget<HeadlineValue>* headline_;
    ComponentWidget<ChargeState>* charge_;
    HistoryChart* chart_;
    ComponentWidget<ComponentStack<StatRow>>* rows_;
    ComponentWidget<Notice>* notice_;
};

// The battery's charge over its state, at the trailing edge.
struct ChargeState {
    QString charge;
    QString state;

    QSizeF sizeHint() const;
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

} // namespace tavrick
