#pragma once

#include "Style/ThemeColor.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tavrick {

// One label and value line, with a dot of a series' colour before the label
// and a tooltip.
struct StatRow {
    QString label;
    QString value;
    std::optional<ThemeColor> color;
    std::optional<QString> help;

    static constexpr double dotSize = 7;
    static constexpr double spacing = 6;
    static constexpr double minimumGap = 8;

    QSizeF sizeHint() const;
    bool stretchesHorizontally() const { return true; }
    // The width the value is drawn in: its own, but never more than leaves
    // the label its width, unless that is less than half the row.
    double valueWidth(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    // The help, or nothing (no tooltip shows for an empty text).
    QString toolTipAt(QPointF, QSizeF) const { return help.value_or(QString()); }
};

} // namespace tavrick
