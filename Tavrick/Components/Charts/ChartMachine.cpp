/*
 * Keeps the core count as a dynamic property of a widget. A lookup climbs from the chart through
 * its parents and stops at the first widget that has the property, so an inner holder overrides an
 * outer one.
 */
#include "Components/Charts/ChartMachine.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace tavrick::ChartMachine {

namespace {

const char* const coresProperty = "tavrickChartLogicalCores";

} // namespace

void setLogicalCores(QWidget* holder, std::optional<long long> cores) {
    if (!holder) return;
    const qlonglong count = cores && *cores > 0 ? static_cast<qlonglong>(*cores) : 1;
    holder->setProperty(coresProperty, QVariant::fromValue(count));
}

std::optional<long long> logicalCores(const QWidget* chart) {
    for (const QWidget* widget = chart; widget; widget = widget->parentWidget()) {
        const QVariant told = widget->property(coresProperty);
        if (told.isValid()) return std::max<long long>(told.toLongLong(), 1);
    }
    return std::nullopt;
}

} // namespace tavrick::ChartMachine
