/*
 * Puts the accessory battery model on screen as a single painted widget. Every reading change runs
 * refresh, which rebuilds the model, shows or hides the widget and renews the accessible view.
 * Painting, size hints and tooltips all ask the same model_, so they agree on where the rings are.
 * The monitor is held by reference and must outlive any call to refresh.
 */
#include "ModuleViews/Power/AccessoryBatteries.h"

#include "App/Monitor/Monitor.h"
#include "Components/Style/TextPainting.h"
#include "Components/Support/ShownWhen.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace tavrick {

AccessoryBatteries::AccessoryBatteries(Monitor& monitor, double ringSize, bool compact, QWidget* parent)
    : QWidget(parent), monitor_(monitor), ringSize_(ringSize), compact_(compact) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
    connect(&monitor_, &Monitor::readingChanged, this, &AccessoryBatteries::refresh);
}

void AccessoryBatteries::refresh() {
    // The old height is taken before the model is replaced, so that the parent layout is only
    // disturbed when the height really changed.
    const double before = model_.height();
    model_ = AccessoryBatteriesModel::make(monitor_.reading(), ringSize_, compact_);
    setShownWhen(this, !model_.isEmpty());
    AccessibleView view = model_.accessibleView();
    view.itemRect = rowRectsFrom([this] { return model_.entryRects(width()); });
    setAccessibleView(*this, std::move(view));
    if (model_.height() != before) updateGeometry();
    update();
}

QSize AccessoryBatteries::sizeHint() const { return QSize(280, static_cast<int>(std::ceil(model_.height()))); }
QSize AccessoryBatteries::minimumSizeHint() const { return QSize(0, static_cast<int>(std::ceil(model_.height()))); }

void AccessoryBatteries::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(event->rect());
    model_.paint(painter, QRectF(rect()), appearanceOf(this));
}

bool AccessoryBatteries::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const QString text = model_.toolTipAt(width(), help->pos()); !text.isEmpty()) {
            QToolTip::showText(help->globalPos(), plainToolTip(text), this);
            return true;
        }
        // Off the rings, or on one without text, a tooltip left from an earlier ring is taken
        // down.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

} // namespace tavrick
