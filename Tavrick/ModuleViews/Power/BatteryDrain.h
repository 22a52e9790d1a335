#pragma once

#include "ModuleViews/Power/BatteryDrainModel.h"

#include <QWidget>

namespace tavrick {

class BatteryChargeChart;
class Monitor;
struct DrainAppList;
struct TextBlock;
template <typename Component>
class ComponentWidget;

// The battery's story over the last hours: the charge chart with the times
// on the adapter, the last stretch on battery and where its energy went.
// Asks for no sampling: the page or card that shows it holds the demand.
class BatteryDrain : public QWidget {
    Q_OBJECT
public:
    BatteryDrain(Monitor& monitor, double window, double chartHeight, int count, QWidget* parent = nullptr);

    const BatteryDrainModel& model() const { return model_; }
    void refresh();

private:
    Monitor& monitor_;
    double window_;
    double chartHeight_;
    int count_;
    BatteryDrainModel model_;
    ComponentWidget<SectionTitle>* title_;
    BatteryChargeChart* chart_;
    ComponentWidget<TextBlock>* stretch_;
    ComponentWidget<TextBlock>* energy_;
    ComponentWidget<SectionTitle>* appsTitle_;
    ComponentWidget<DrainAppList>* apps_;
    ComponentWidget<TextBlock>* footnote_;
};

// The apps of a stretch in a list that keeps the height of `count` rows:
// icon, name shortened in its middle, share of the stretch, watt-hours.
struct DrainAppList {
    std::vector<BatteryDrainModel::AppRow> rows;
    int count = 0;
    QString emptyText;

    QSizeF sizeHint() const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    QString toolTipAt(QPointF point, QSizeF size) const;
};

} // namespace tavrick
