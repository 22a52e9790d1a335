#pragma once

#include "Style/ThemeColor.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

namespace tavrick {

// A symbol beside a short explanatory sentence that wraps onto as many lines
// as it needs.
struct Notice {
    QString symbol;
    QString text;

    static constexpr double symbolSize = 13;
    static constexpr double spacing = 6;

    QSizeF sizeHint() const;
    double heightForWidth(double width) const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

} // namespace tavrick
