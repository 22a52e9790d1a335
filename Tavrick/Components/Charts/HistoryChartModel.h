#pragma once

#include "Components/Charts/ChartSeries.h"
#include "History/Culprits/Culprit.h"
#include "History/Culprits/CulpritHistory.h"
#include "History/HistorySlice.h"
#include "Support/Date.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrick {

// The one time-series chart, as its caller describes it, with what it reads
// of the machine on show. Pure: the widget draws what it computes.
struct HistoryChartModel {
    static constexpr double scaleColumnWidth = 44;
    static constexpr double liveGap = 180;
    static constexpr double smallestTop = 0.000001;
    static constexpr double timeAxisOffset = 13;
    static constexpr double timeAxisPadding = 14;

    std::vector<ChartSeries> series;
    // Seconds of the live range; not read with a slice.
    double window = 3600;
    // A fixed top of the scale; nothing for an automatic one.
    std::optional<double> maximum;
    double minimum = 0;
    bool stacked = false;
    // Height of the plot in points.
    double height = 80;
    // Text of a value on the scale and in the inspector.
    std::function<QString(double)> format;
    bool showsScale = false;
    // Whose busiest apps the inspector lists.
    std::optional<CulpritKind> culprits;
    // A looked-back span; nothing for the live history.
    std::shared_ptr<const HistorySlice> slice;
    // Honoured with a slice only.
    bool showsTimeAxis = false;

    // Read from the machine on show: the date of its latest reading (the
    // live range ends there, else now), its minutes of busiest apps and its
    // logical cores (those its page tells the chart stand before these).
    std::optional<Date> readingDate;
    std::shared_ptr<const CulpritHistory> culpritHistory;
    std::optional<long long> logicalCores;

    struct Range {
        Date start;
        Date end;
        // Seconds, at least 1 for drawing.
        double span() const;
    };
    // The slice's span, or the window ending at the reading (or `now`).
    Range range(Date now = Date::now()) const;
    // The top of the scale, at least 0.000001.
    double top() const;
    // Neighbours further apart than this are not joined.
    double gap() const;
    double scaleWidth() const { return showsScale ? scaleColumnWidth : 0; }
    bool drawsTimeAxis() const { return slice && showsTimeAxis; }
    // The full height the chart takes, axis included.
    double totalHeight() const { return height + (drawsTimeAxis() ? timeAxisPadding : 0); }

    // --- Drawing --------------------------------------------------------

    struct ScaleLabel {
        QString text;
        double y = 0;
        // Anchored at its top (the top label) or its middle.
        bool anchoredAtTop = false;
    };
    struct Run {
        // The drawn line, then the baseline under it in the same order.
        std::vector<QPointF> line;
        std::vector<QPointF> baseline;
    };
    struct SeriesDrawing {
        ThemeColor color;
        double areaOpacity = 0.45;
        std::vector<Run> runs;
        std::vector<std::vector<QPointF>> peakRuns;
    };
    struct Drawing {
        double plotWidth = 0;
        std::vector<ScaleLabel> scale;
        std::vector<SeriesDrawing> series;
        // No series has a run to draw.
        bool isEmpty = true;
    };
    // The chart drawn `width` points wide over the range.
    Drawing draw(double width, Range range) const;

    double xOf(Date date, Range range, double plotWidth) const;
    double yOf(double value) const;

    // --- Inspector ------------------------------------------------------

    struct InspectorValue {
        QString id;
        ThemeColor color;
        QString text;
        bool operator==(const InspectorValue&) const = default;
    };
    struct InspectorApp {
        std::string name;
        std::optional<std::string> path;
        QString text;
        bool operator==(const InspectorApp&) const = default;
    };
    struct Inspector {
        QString time;
        std::vector<InspectorValue> values;
        std::vector<InspectorApp> apps;
        bool operator==(const Inspector&) const = default;
    };
    struct Marker {
        // The marker's x within the chart, clamped to the plot.
        double x = 0;
        Date time;
        double tolerance = 0;
        Inspector inspector;
    };
    // What the marker at `x` of a chart `width` wide shows. `machineCores`,
    // the logical cores of the machine the chart's page shows, stands before
    // `logicalCores` when given.
    Marker inspect(double x, double width, Range range, std::optional<long long> machineCores = std::nullopt) const;
    // The time covered by 4 points, at least 1.5 steps of a slice or 90 s.
    double tolerance(double span, double plotWidth) const;
    // The inspected time as text: the bucket of a slice coarser than a minute,
    // else time with seconds for ten minutes or less, time alone for today or
    // a day's span of live data, else weekday, day and time.
    QString timeText(Date time, double span) const;
    // A bucket of a look-back slice: the day alone for a whole day, the day
    // and both times within one day, else the interval with hours.
    static QString bucketText(Date start, Date end);

    // --- Zoom -----------------------------------------------------------

    static constexpr double shortestZoom = 60;
    static constexpr double dragThreshold = 6;
    // The span a drag from `fromX` to `toX` selects, when it is at least a
    // minute long and the plot has a width.
    static std::optional<Range> zoomSpan(double fromX, double toX, double plotWidth, Range range);
};

// The indexes of a drawn line, ascending in x, to keep so that it costs two
// points per whole column of x at most: in each column its lowest and its
// highest point, in their order; one point where they lie within half a
// point of each other. Every column keeps its drawn extent.
std::vector<std::size_t> columnExtremes(const std::vector<QPointF>& line);

// Where the inspector panel goes on a page: 8 pt right of the marker, or
// left of it when it would pass the page's right edge, kept 4 pt inside the
// page, its top level with the chart's.
QPointF inspectorPlacement(double markerX, double chartTop, QSizeF page, QSizeF panel);

} // namespace tavrick
