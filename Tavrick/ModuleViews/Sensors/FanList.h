#pragma once

#include "Components/Support/AccessibleView.h"

#include "ModuleViews/Sensors/FanListModel.h"

#include <QWidget>

namespace tavrick {

class Monitor;
struct FanRows;
template <typename Component>
class ComponentWidget;

// The fans' speeds; takes no room without fans. Holds no demand: the fans
// come with the sensors part that the summary shown beside it asks for.
class FanList : public QWidget {
    Q_OBJECT
public:
    explicit FanList(Monitor& monitor, QWidget* parent = nullptr);

    const FanListModel& model() const { return model_; }
    void refresh();

private:
    Monitor& monitor_;
    FanListModel model_;
    ComponentWidget<SectionTitle>* title_;
    ComponentWidget<FanRows>* rows_;
};

// The fan rows: symbol, label, range bar and speed; each row's tooltip its
// limits and target.
struct FanRows {
    std::vector<FanListModel::Row> rows;

    static constexpr double rowHeight = 18;

    QSizeF sizeHint() const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    QString toolTipAt(QPointF point, QSizeF size) const;
    // Each fan read with its speed, as painted.
    AccessibleView accessibleView() const;
};

} // namespace tavrick
