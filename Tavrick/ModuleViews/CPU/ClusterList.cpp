/*
 * Turns the monitor's current reading into a cluster list model at every refresh and hands the
 * panel callbacks that measure, paint and hit-test it; with nothing to show, refresh() stops
 * before touching the panel.
 */
#include "ModuleViews/CPU/ClusterList.h"

#include "App/Monitor/Monitor.h"
#include "Components/Support/PaintedPanel.h"

#include <QVBoxLayout>

namespace tavrick {

ClusterList::ClusterList(Monitor& monitor, bool showsTitle, QWidget* parent)
    : MonitorView(monitor, parent), showsTitle_(showsTitle), panel_(new PaintedPanel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);
    refreshNow();
}

void ClusterList::refresh() {
    model_ = ClusterListModel::make(monitor()->reading(), showsTitle_);
    setHasContent(model_.isVisible);
    if (!model_.isVisible) return;
    // The callbacks own this immutable copy together, so a later refresh that overwrites model_
    // cannot change a list the panel is still using.
    const auto shown = std::make_shared<const ClusterListModel>(model_);
    panel_->setContent({[shown](double) { return shown->height(); },
                        [shown](QPainter& painter, const QRectF& rect, Appearance appearance) {
                            shown->paint(painter, rect, appearance);
                        },
                        [shown](QPointF point, QSizeF size) { return shown->toolTipAt(QRectF(QPointF(), size), point); },
                        120, model_.accessibleName()});
}

} // namespace tavrick
