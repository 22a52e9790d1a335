#pragma once

#include "Style/ThemeColor.h"

#include <QFont>
#include <QPainter>
#include <QSizeF>
#include <QString>

namespace tavrick {

// Plain text in one font and colour: one line shortened at its end, or
// wrapped onto as many lines as it needs. Never read as markup.
struct TextBlock {
    QString text;
    QFont font;
    ThemeColor color;
    bool wraps = false;
    Qt::TextElideMode elide = Qt::ElideRight;

    QSizeF sizeHint() const;
    double heightForWidth(double width) const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

} // namespace tavrick
