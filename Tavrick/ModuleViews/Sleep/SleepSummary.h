#pragma once

#include "ModuleViews/Sleep/SleepSummaryModel.h"

#include <QPainter>
#include <QSizeF>

namespace tavrick {

// Draws one sleep's four lines; its tooltip lists the wakes in the dark.
// Shown on screen through ComponentWidget.
struct SleepSummary {
    SleepSummaryModel model;

    QSizeF sizeHint() const;
    double heightForWidth(double width) const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    QString toolTipAt(QPointF, QSizeF) const { return model.toolTip; }
};

} // namespace tavrick
