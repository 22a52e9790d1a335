#pragma once

#include "ModuleViews/Fans/FanCurveChartModel.h"

#include <QWidget>

namespace tavrick {

// Draws the Fan Boost curve and the dot of the present; no axes. Its
// tooltip says where the machine is on the curve.
class FanCurveChart : public QWidget {
public:
    explicit FanCurveChart(QWidget* parent = nullptr);

    const FanCurveChartModel& model() const { return model_; }
    void setModel(FanCurveChartModel model, bool fahrenheit);

    QSize sizeHint() const override { return QSize(200, static_cast<int>(height_)); }
    QSize minimumSizeHint() const override { return QSize(40, static_cast<int>(height_)); }

    // Draws a model into a rectangle (the widget and the benchmarks).
    static void paintModel(QPainter& painter, const FanCurveChartModel& model, const QRectF& rect,
                           Appearance appearance);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FanCurveChartModel model_;
    double height_ = 54;
};

} // namespace tavrick
