#pragma once

#include "Style/ThemeColor.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tavrick {

// A card's title line: the title in upper case in the accent colour, and a
// short value at the right end.
struct CardHeader {
    QString title;
    std::optional<QString> trailing;

    // Shortest gap between the title and the trailing value.
    static constexpr double minimumGap = 6;

    QSizeF sizeHint() const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

} // namespace tavrick
