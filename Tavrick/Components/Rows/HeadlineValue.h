#pragma once

#include "Style/ThemeColor.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

namespace tavrick {

// A large value over its caption.
struct HeadlineValue {
    QString value;
    QString caption;
    ThemeColor color;

    // Read aloud: the caption, then the value ("Download 1.2 MB/s").
    QString accessibilityLabel() const { return caption + QLatin1Char(' ') + value; }

    QSizeF sizeHint() const;
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

} // namespace tavrick
