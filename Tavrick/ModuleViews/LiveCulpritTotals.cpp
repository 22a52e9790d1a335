/*
 * Keeps a list of culprit totals current: a change of the monitor's culprits or reading builds a
 * new model, which replaces the shown one only if something visible differs.
 */
#include "ModuleViews/LiveCulpritTotals.h"

#include "App/Monitor/Monitor.h"

namespace tavrick {

LiveCulpritTotals::LiveCulpritTotals(Monitor& monitor, CulpritKind kind, double since, int count, QWidget* parent)
    : CulpritTotalsView({}, parent), monitor_(&monitor), kind_(kind), since_(since), count_(count) {
    connect(&monitor, &Monitor::culpritsChanged, this, &LiveCulpritTotals::refresh);
    connect(&monitor, &Monitor::readingChanged, this, &LiveCulpritTotals::refresh);
    refresh();
}

void LiveCulpritTotals::refresh() {
    // The QPointer turns null once the monitor is destroyed.
    if (!monitor_) return;
    const auto& reading = monitor_->reading();
    // The span is measured back from the reading's own time; the clock serves only until there is
    // a reading.
    const Date reference = reading ? reading->date : Date::now();
    CulpritTotalsModel model = CulpritTotalsModel::live(kind_, since_, count_, monitor_->culprits(), reference);
    // A newly shown field must join this comparison, or a change in it alone would not reach the
    // view.
    const CulpritTotalsModel& shown = this->model();
    // Most ticks change nothing a minute's list shows: no repaint then.
    if (model.title == shown.title && model.trailing == shown.trailing && model.rows == shown.rows &&
        model.emptyText == shown.emptyText && model.plan == shown.plan)
        return;
    setModel(std::move(model));
}

} // namespace tavrick
