#pragma once

// How well the text a widget draws stands out, measured on the pixels it
// draws as a screen would show them: small antialiased letters never reach
// their colour, so the colour a view asks for says too little.

#include "FocusMarks.h"

#include <QApplication>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace tavrick::test {

// What `widget`'s window shows of `area` (in `widget`'s coordinates), drawn
// at `scale` device pixels per point, on `ground` where it is see-through
// (none: the window's own colour).
inline QImage drawnArea(QWidget* widget, QRect area, double scale = 1, QColor ground = {}) {
    QWidget* window = widget->window();
    const QRect source(widget->mapTo(window, area.topLeft()), area.size());
    QImage image(QSize(qRound(area.width() * scale), qRound(area.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(ground.isValid() ? ground : window->palette().color(QPalette::Window));
    window->render(&image, QPoint(), QRegion(source), QWidget::DrawChildren);
    QImage opaque = image.convertToFormat(QImage::Format_RGB32);
    opaque.setDevicePixelRatio(1);
    return opaque;
}

// Scrolls each scroll area `widget` stands in so that it shows: a window
// draws only what its scroll areas show.
inline void scrollIntoView(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(widget, 0, 0);
    QApplication::processEvents();
}

// The text drawn in a picture: the background is the colour most of its
// pixels have, and the text stands out by its strongest pixel.
struct DrawnText {
    QColor background;
    QColor strongest;
    double contrast = 1;
    // Pixels other than the background: none means nothing was drawn.
    int inked = 0;
};

inline DrawnText drawnText(const QImage& image, QRect within = {}) {
    const QRect area = within.isValid() ? within.intersected(image.rect()) : image.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    DrawnText found;
    if (counts.isEmpty()) return found;
    QRgb most = counts.constBegin().key();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > counts.value(most)) most = it.key();
    found.background = QColor(most);
    found.strongest = found.background;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel(image.pixel(x, y) | 0xff000000u);
            if (pixel.rgb() == most) continue;
            ++found.inked;
            const double ratio = contrast(pixel, found.background);
            if (ratio > found.contrast) {
                found.contrast = ratio;
                found.strongest = pixel;
            }
        }
    return found;
}

// The text drawn in a hue (a warning, an error, a link) in a picture, told
// from the grey text beside it by its pixels' saturation: the background is
// the colour most of its pixels have, the text stands out by its strongest
// saturated pixel.
inline DrawnText drawnHueText(const QImage& image, QRect within = {}) {
    const QRect area = within.isValid() ? within.intersected(image.rect()) : image.rect();
    DrawnText found = drawnText(image, area);
    found.strongest = found.background;
    found.contrast = 1;
    found.inked = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel(image.pixel(x, y) | 0xff000000u);
            if (pixel.rgb() == found.background.rgb() || pixel.hsvSaturation() < 90) continue;
            ++found.inked;
            const double ratio = contrast(pixel, found.background);
            if (ratio > found.contrast) {
                found.contrast = ratio;
                found.strongest = pixel;
            }
        }
    return found;
}

// The text `widget` draws in `area` (all of it when none), at `scale`.
inline DrawnText drawnText(QWidget* widget, double scale = 1, QRect area = {}, QColor ground = {}) {
    return drawnText(drawnArea(widget, area.isValid() ? area : widget->rect(), scale, ground));
}

// The bands of rows of a picture that hold something other than its
// background, top to bottom, each as [first row, last row]: the lines of
// text (and symbols) a view draws one under the other.
inline std::vector<QRect> inkedBands(const QImage& image, QColor background) {
    std::vector<QRect> bands;
    int start = -1;
    for (int y = 0; y <= image.height(); ++y) {
        bool inked = false;
        for (int x = 0; y < image.height() && x < image.width() && !inked; ++x)
            inked = (image.pixel(x, y) | 0xff000000u) != (background.rgb() | 0xff000000u);
        if (inked && start < 0) start = y;
        if (!inked && start >= 0) {
            bands.emplace_back(0, start, image.width(), y - start);
            start = -1;
        }
    }
    return bands;
}

} // namespace tavrick::test
