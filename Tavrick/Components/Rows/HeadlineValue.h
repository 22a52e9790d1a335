#pragma once

#include "Components/Style/ThemeColor.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

namespace tavrick {

// A large value over its caption.
struct HeadlineValue {
    QString value;
    QString caption;
    ThemeColor color;

    QSizeF sizeHint() const;
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

} // namespace tavrick
