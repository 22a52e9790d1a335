#pragma once

#include "ModuleViews/Power/PowerSummaryModel.h"

#include <QWidget>

class QLabel;

namespace tavrick {

class HistoryChart;
class Monitor;
template <typename Component>
class ComponentWidget;
template <typename Component>
struct ComponentStack;
struct ChargeState;

// The head of the power views: the power drawn now, the battery's charge
// and state, the chart of the system power and the adapter and battery rows;
// a sentence in place of the figure and the chart where the machine has
// neither a battery nor the system's power.
// Asks for no sampling: the page or card that shows it holds the demand.
class PowerSummary : public QWidget {
    Q_OBJECT
public:
    // `isRemote`: the machine shown is a watched one.
    PowerSummary(Monitor& monitor, double chartHeight, double window, bool isRemote = false, QWidget* parent = nullptr);

    const PowerSummaryModel& model() const { return model_; }
    // Works the model out again and updates the widgets in place.
    void refresh();

private:
    Monitor& monitor_;
    double chartHeight_;
    double window_;
    bool isRemote_;
    PowerSummaryModel model_;
    QWidget* head_;
    QLabel* missing_;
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
