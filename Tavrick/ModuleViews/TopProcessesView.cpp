/*
 * Shows a title and a fixed list of process rows from a model that is rebuilt as a whole for each
 * reading. Readings arrive through watch(), or directly through setProcesses(), which replaces the
 * model, then the accessible description, the busy indicator's place and the picture. Painting,
 * tooltips, accessibility and the indicator all take their row rectangles from listRect() and
 * FixedRows::slotRect, so they agree on where a row is.
 */
#include "ModuleViews/TopProcessesView.h"

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "Components/Processes/AppIcons.h"
#include "Components/Rows/IconRow.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Style/TextPainting.h"
#include "Components/Support/BusyIndicator.h"

#include <QHelpEvent>
#include <QtMath>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace tavrick {

TopProcessesView::TopProcessesView(ProcessMeasure measure, int count, QWidget* parent)
    : QWidget(parent), measure_(measure), count_(count), model_(TopProcessesModel::make(measure, count, std::nullopt)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Fixed vertically: layouts give the view exactly the height of sizeHint().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    busy_ = new BusyIndicator(BusyIndicator::small, this);
    busy_->hide();
    // Needs busy_ to exist, since it places the indicator. With no processes yet, this sets up the
    // accessible view from the start.
    setProcesses(std::nullopt);
}

void TopProcessesView::setProcesses(const std::optional<ProcessesReading>& processes) {
    // Replaced first, because the steps below read their rows and geometry from it.
    model_ = TopProcessesModel::make(measure_, count_, processes);
    AccessibleView view = model_.accessibleView();
    // Computed when asked rather than stored, so the rectangles stay right after a resize.
    view.itemRect = [this](int index) { return FixedRows::slotRect(listRect(), index, TopProcessesModel::spacing); };
    setAccessibleView(*this, std::move(view));
    placeBusyIndicator();
    update();
}

void TopProcessesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBusyIndicator();
}

void TopProcessesView::placeBusyIndicator() {
    const bool waiting = model_.plan.showsEmpty && model_.waiting;
    if (waiting) {
        const QRectF slot = FixedRows::slotRect(listRect(), 0, TopProcessesModel::spacing);
        // At the slot's left edge and centred in its height: a slot centred at y 40 and an
        // indicator 16 high give a top of 32.
        busy_->move(static_cast<int>(slot.left()), qRound(slot.center().y() - busy_->height() / 2.0));
    }
    busy_->setVisible(waiting);
}

// Watching the same monitor again changes nothing. For another one, the old connection and demand
// are dropped first, so that only one monitor feeds the view.
void TopProcessesView::watch(Monitor& monitor) {
    if (monitor_ == &monitor) return;
    if (monitor_) disconnect(monitor_, nullptr, this, nullptr);
    delete demand_;
    monitor_ = &monitor;
    demand_ = new SamplingModifier(this, monitor, SampleParts::processes, true);
    connect(&monitor, &Monitor::readingChanged, this, [this] {
        if (monitor_) setProcesses(monitor_->reading() ? monitor_->reading()->processes : std::nullopt);
    });
    // Shows what the monitor already has instead of waiting for its next signal; without a reading
    // the view goes back to having no processes.
    setProcesses(monitor.reading() ? monitor.reading()->processes : std::nullopt);
}

// The list starts one spacing below the title, whose height is measured from the model's current
// texts.
QRectF TopProcessesView::listRect() const {
    const double titleHeight = SectionTitle{model_.title, model_.trailing}.sizeHint().height();
    return QRectF(0, titleHeight + TopProcessesModel::spacing, width(),
                  model_.plan.height(TopProcessesModel::spacing));
}

QSize TopProcessesView::sizeHint() const {
    const double titleHeight = SectionTitle{model_.title, model_.trailing}.sizeHint().height();
    // Rounded up, so that a fractional height does not cut off the last row.
    return QSize(280, qCeil(titleHeight + TopProcessesModel::spacing + model_.plan.height(TopProcessesModel::spacing)));
}

QSize TopProcessesView::minimumSizeHint() const {
    return QSize(160, sizeHint().height());
}

void TopProcessesView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    const SectionTitle title{model_.title, model_.trailing};
    title.paint(painter, QRectF(0, 0, width(), title.sizeHint().height()), appearance);
    const QRectF list = listRect();
    for (int i = 0; i < model_.plan.rows; ++i) {
        // The index is not checked here: plan.rows must not exceed the number of model_.rows.
        const TopProcessesModel::Row& row = model_.rows[static_cast<std::size_t>(i)];
        IconRow{appIcon(row.iconPath()), QString::fromStdString(row.process.name), row.value, row.fraction, row.color}
            .paint(painter, FixedRows::slotRect(list, i, TopProcessesModel::spacing), appearance);
    }
    if (model_.plan.showsEmpty) {
        // While waiting, the busy indicator stands in the slot.
        if (!model_.waiting)
            paintEmptyText(painter, FixedRows::slotRect(list, 0, TopProcessesModel::spacing), model_.emptyText,
                           appearance);
    }
}

bool TopProcessesView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRectF list = listRect();
        for (int i = 0; i < model_.plan.rows; ++i)
            if (FixedRows::slotRect(list, i, TopProcessesModel::spacing).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), plainToolTip(model_.rows[static_cast<std::size_t>(i)].toolTip()),
                                   this);
                return true;
            }
        // Reached when the point is in no filled row, such as over the title. Ignoring the event
        // lets the parent widget answer it.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

} // namespace tavrick
