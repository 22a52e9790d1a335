#pragma once

// How visible the keyboard's mark on a widget is: the pixels that change by
// 3:1 or more (the contrast asked of what is not text) when the keyboard
// comes to it.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tavrick::test {

// The relative luminance of a colour, as contrast ratios are counted.
inline double luminance(QColor color) {
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

inline double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour with its alpha laid over an opaque one.
inline QColor over(QColor top, QColor under) {
    const double a = top.alphaF();
    const auto mix = [a](double t, double u) { return t * a + u * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(top.redF(), under.redF())),
                            static_cast<float>(mix(top.greenF(), under.greenF())),
                            static_cast<float>(mix(top.blueF(), under.blueF())));
}

// What the window shows of a widget's area, as a screen would: the window
// drawn whole, on `ground` where it is see-through (a translucent popup;
// none given: the window's own colour).
inline QImage shown(QWidget* widget, QRect area, QColor ground) {
    QWidget* window = widget->window();
    const QImage drawn = window->grab(QRect(widget->mapTo(window, area.topLeft()), area.size())).toImage();
    QImage onGround(drawn.size(), QImage::Format_RGB32);
    onGround.fill(ground.isValid() ? ground : window->palette().color(QPalette::Window));
    QPainter painter(&onGround);
    painter.drawImage(0, 0, drawn);
    return onGround;
}

// How many pixels within `band` of the edges of two pictures of one place
// differ by 3:1 or more: a mark around what has the keyboard, not a change
// inside it (a title turning blue).
inline int changedAlongEdges(const QImage& before, const QImage& after, int band = 4) {
    int marked = 0;
    const int width = std::min(before.width(), after.width());
    const int height = std::min(before.height(), after.height());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool nearEdge = x < band || y < band || x >= width - band || y >= height - band;
            if (nearEdge && contrast(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3) ++marked;
        }
    return marked;
}

// How many pixels of `area` (in the widget's coordinates) change by 3:1 or
// more along its edges when the keyboard comes to `widget` from
// `elsewhere`: the size of its focus mark, as far as anyone can see it.
inline int markedPixels(QWidget* widget, QRect area, QWidget* elsewhere, QColor ground = {}, int band = 4) {
    elsewhere->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage before = shown(widget, area, ground);
    widget->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(widget->hasFocus());
    return changedAlongEdges(before, shown(widget, area, ground), band);
}

} // namespace tavrick::test
