#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Components/Rows/SectionTitle.h"
#include "History/History.h"
#include "Readings/SystemReading.h"

#include <QPainter>

#include <memory>
#include <optional>

namespace tavrick {

// What the Neural Engine's summary shows: its power now, whether it works or
// rests, its peak over the span and a chart of its power. Linux machines
// without such an accelerator, and those whose chip power cannot be read,
// have no figure for it: the summary then takes no space, rather than
// speaking of a part the machine may not have.
struct NeuralEngineSummaryModel {
    static constexpr double spacing = 6;
    static constexpr double valueSpacing = 6;
    // At and above this power (watts) the Neural Engine is working.
    static constexpr double workingThreshold = 0.05;

    bool isVisible = false;
    SectionTitle title;
    QString power;
    // "working" or "resting".
    QString state;
    HistoryChartModel chart;

    static NeuralEngineSummaryModel make(const std::optional<SystemReading>& reading, const History& history,
                                         std::shared_ptr<const CulpritHistory> culprits, double window,
                                         double chartHeight);
    // The largest finite value, none without one.
    static std::optional<double> peak(const std::vector<HistoryPoint>& points);
    static QString stateText(double watts);

    // The title, then the power and its state.
    double headerHeight() const;
    void paintHeader(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    QString accessibleName() const;
};

} // namespace tavrick
