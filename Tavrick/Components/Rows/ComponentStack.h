/*
 * Lays out, measures, paints and hit-tests a column of like components held by value. Painting and
 * tooltip lookup walk the items from the top with the same heights and gaps, so a point finds the
 * item drawn under it. Both must change together.
 */
#pragma once

#include "Style/ThemeColor.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrick {

// Components of one kind one under the other, `spacing` apart, as one
// component: a list of rows that changes length without a widget per row.
template <typename Component>
struct ComponentStack {
    std::vector<Component> items;
    double spacing = 2;

    // Chosen at compile time: a component that can fit its height to a width is asked for it,
    // others give the fixed height of their size hint.
    static double heightOf(const Component& item, double width) {
        if constexpr (requires { item.heightForWidth(width); })
            return item.heightForWidth(width);
        else
            return item.sizeHint().height();
    }

    QSizeF sizeHint() const {
        double width = 0;
        double height = 0;
        for (const Component& item : items) {
            const QSizeF hint = item.sizeHint();
            width = std::max(width, hint.width());
            height += hint.height();
        }
        // Gaps stand only between items: three of height 18 at spacing 2 take 58, and an empty
        // stack takes 0.
        if (!items.empty()) height += spacing * static_cast<double>(items.size() - 1);
        return {std::ceil(width), std::ceil(height)};
    }
    double heightForWidth(double width) const {
        double height = 0;
        for (const Component& item : items) height += heightOf(item, width);
        if (!items.empty()) height += spacing * static_cast<double>(items.size() - 1);
        return std::ceil(height);
    }
    bool stretchesHorizontally() const { return true; }

    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
        double top = rect.top();
        for (const Component& item : items) {
            const double height = heightOf(item, rect.width());
            item.paint(painter, QRectF(rect.left(), top, rect.width(), height), appearance);
            top += height + spacing;
        }
    }

    // The point is relative to the stack's top left corner, and is shifted to the item's own
    // corner before being passed on. A point in a gap or below the last item gives an empty
    // string, as does a component without tooltips.
    QString toolTipAt(QPointF point, QSizeF size) const {
        double top = 0;
        for (const Component& item : items) {
            const double height = heightOf(item, size.width());
            if (point.y() >= top && point.y() < top + height) {
                if constexpr (requires { item.toolTipAt(point, size); })
                    return item.toolTipAt(QPointF(point.x(), point.y() - top), QSizeF(size.width(), height));
                else
                    return {};
            }
            top += height + spacing;
        }
        return {};
    }
};

} // namespace tavrick
