/*
 * Gives a page one transparent child widget on which a chart's inspector panel is drawn. The
 * overlay is registered as a property of its page, where install() and find() look it up.
 * publish() stores or withdraws a chart's marker, and shown() picks one of the stored markers and
 * works out its panel's place afresh at each call. publish() and paintEvent() both go through
 * shown(), so the area repainted and the panel drawn follow the same rule.
 */
#include "Components/Charts/ChartInspectorOverlay.h"

#include "Components/Charts/ChartInspectorPanel.h"
#include "Components/Charts/HistoryChart.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace tavrick {

namespace {

const char* const overlayProperty = "tavrickChartInspectorOverlay";
// Room around the panel for its shadow.
constexpr int panelMargin = 8;

} // namespace

ChartInspectorOverlay::ChartInspectorOverlay(QWidget* page) : QWidget(page) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(page->rect());
    // The filter tells the overlay when the page changes size or gains a child.
    page->installEventFilter(this);
    page->setProperty(overlayProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    raise();
}

ChartInspectorOverlay* ChartInspectorOverlay::install(QWidget* page) {
    if (!page) return nullptr;
    // An unset property casts to null, so a second call for the same page returns the overlay
    // already there and only the first creates one.
    if (auto* existing = qobject_cast<QWidget*>(page->property(overlayProperty).value<QObject*>()))
        return static_cast<ChartInspectorOverlay*>(existing);
    return new ChartInspectorOverlay(page);
}

ChartInspectorOverlay* ChartInspectorOverlay::find(const QWidget* chart) {
    // Starts at the chart's parent and goes up, so the nearest page with an overlay wins.
    for (const QWidget* widget = chart ? chart->parentWidget() : nullptr; widget; widget = widget->parentWidget())
        if (auto* overlay = qobject_cast<QWidget*>(widget->property(overlayProperty).value<QObject*>()))
            return static_cast<ChartInspectorOverlay*>(overlay);
    return nullptr;
}

void ChartInspectorOverlay::publish(HistoryChart* chart, std::optional<HistoryChartModel::Marker> marker) {
    // Taken before the list changes, because the old panel's area must be repainted too.
    const auto before = shown();
    // Removes the chart's former entry, so that a chart has at most one, and with it the entries
    // of destroyed charts, whose QPointer has become null.
    published_.erase(std::remove_if(published_.begin(), published_.end(),
                                    [chart](const Published& entry) { return !entry.chart || entry.chart == chart; }),
                     published_.end());
    if (marker) published_.push_back({chart, std::move(*marker)});
    const auto after = shown();
    // Raising an overlay already on top, or drawing all of it, would draw
    // the whole page again at every move of the pointer: only where the
    // panel was and is now, with its shadow.
    if (QWidget* page = parentWidget(); page && page->children().constLast() != this) raise();
    QRect dirty;
    // When neither a former nor a new panel exists the rect stays empty and nothing is repainted.
    for (const auto& place : {before, after})
        if (place) dirty |= place->panel.toAlignedRect().adjusted(-panelMargin, -panelMargin, panelMargin, panelMargin);
    if (!dirty.isEmpty()) update(dirty);
}

std::optional<ChartInspectorOverlay::Shown> ChartInspectorOverlay::shown() const {
    QWidget* page = parentWidget();
    if (!page || published_.empty()) return std::nullopt;
    // The first chart in the page's order wins.
    const Published* first = nullptr;
    // published_ is in the order of publishing, so the page's own list of charts is walked
    // instead; the choice then does not depend on which chart published last.
    for (HistoryChart* chart : page->findChildren<HistoryChart*>()) {
        for (const Published& entry : published_)
            if (entry.chart == chart) first = &entry;
        if (first) break;
    }
    if (!first || !first->chart) return std::nullopt;
    const QPoint chartOrigin = first->chart->mapTo(page, QPoint(0, 0));
    const ChartInspectorPanel panel{first->marker.inspector};
    const QSizeF size = panel.sizeHint();
    // The marker's x counts from its chart: a chart at 20 in the page with a marker at 35 gives
    // 55.
    const QPointF at = inspectorPlacement(chartOrigin.x() + first->marker.x, chartOrigin.y(), QSizeF(page->size()), size);
    return Shown{first->chart, first->marker, QRectF(at, size)};
}

bool ChartInspectorOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        // A child added later is stacked above its siblings, so the overlay has to raise itself
        // again.
        setGeometry(parentWidget()->rect());
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void ChartInspectorOverlay::paintEvent(QPaintEvent*) {
    const auto current = shown();
    if (!current) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ChartInspectorPanel{current->marker.inspector}.paint(painter, current->panel, appearanceOf(this));
}

} // namespace tavrick
