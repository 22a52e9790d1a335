/*
 * Chooses per window, by the platform plugin's name, between a translucent background and a mask
 * for the rounded corners. prepare stores that choice as a property on the widget, and apply,
 * isShaped and the backdrop's painting read it back, so prepare has to run before them.
 */
#include "MenuWindow/WindowShape.h"

#include "Style/ThemeColor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace tavrick {

namespace {
constexpr const char* shapedProperty = "tavrickShapedWindow";
}

Qt::WindowFlags WindowShape::floatingFlags() {
    // Qt raises a tool window as it shows it, which offscreen drawing warns of.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return Qt::Window | Qt::FramelessWindowHint;
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

void WindowShape::prepare(QWidget* window) {
    const bool shaped = QGuiApplication::platformName() == QLatin1String("xcb");
    window->setProperty(shapedProperty, shaped);
    if (!shaped) window->setAttribute(Qt::WA_TranslucentBackground);
}

// A window that was never prepared has no such property, which reads as false: it is treated as
// translucent and gets no mask.
bool WindowShape::isShaped(const QWidget* window) { return window->property(shapedProperty).toBool(); }

void WindowShape::apply(QWidget* window, double radius) {
    if (isShaped(window)) window->setMask(roundedRegion(window->size(), radius));
}

void WindowShape::bringForward(QWidget* window, bool activate) {
    // Offscreen drawing has no stacking and says so on every call.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    window->raise();
    if (activate) window->activateWindow();
}

QRegion WindowShape::roundedRegion(QSize size, double radius) {
    if (size.isEmpty()) return {};
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    // The curves are flattened into a polygon whose points are rounded to whole pixels.
    return QRegion(path.toFillPolygon().toPolygon());
}

WindowBackdrop::WindowBackdrop(QWidget* parent) : QWidget(parent) {}

void WindowBackdrop::paintEvent(QPaintEvent*) {
    if (!WindowShape::isShaped(window())) return;
    QColor color = resolve({ColorName::panelBackground}, appearanceOf(this));
    // A cut window has nothing to blend with, so a see-through theme colour is made opaque.
    color.setAlpha(255);
    QPainter(this).fillRect(rect(), color);
}

} // namespace tavrick
