#pragma once

#include "Style/ThemeColor.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tavrick {

// A small heading in upper case, with a short value at its right end.
struct SectionTitle {
    QString title;
    std::optional<QString> trailing;

    static constexpr double topPadding = 2;

    QSizeF sizeHint() const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
};

} // namespace tavrick
