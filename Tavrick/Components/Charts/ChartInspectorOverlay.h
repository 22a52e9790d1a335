#pragma once

#include "Components/Charts/HistoryChartModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace tavrick {

class HistoryChart;

// Draws the one inspector panel of a page, beside the marker of the chart
// that shows one (the first in the page's order when several do), kept
// inside the page. It covers the page and never takes the pointer.
class ChartInspectorOverlay : public QWidget {
    Q_OBJECT
public:
    // Puts an overlay over a page that holds charts.
    static ChartInspectorOverlay* install(QWidget* page);
    // The overlay of the page a chart is on, if it has one.
    static ChartInspectorOverlay* find(const QWidget* chart);

    // A chart's marker, or nothing when it shows none.
    void publish(HistoryChart* chart, std::optional<HistoryChartModel::Marker> marker);

    // The chart whose inspection shows, its marker, and the panel's place.
    struct Shown {
        HistoryChart* chart = nullptr;
        HistoryChartModel::Marker marker;
        QRectF panel;
    };
    std::optional<Shown> shown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit ChartInspectorOverlay(QWidget* page);

    struct Published {
        QPointer<HistoryChart> chart;
        HistoryChartModel::Marker marker;
    };
    std::vector<Published> published_;
};

} // namespace tavrick
