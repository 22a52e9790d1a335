#pragma once

#include <QRegion>
#include <QWidget>
#include <Qt>
#include <QSize>

class QWidget;

namespace tavrick {

// Rounded top-level windows. Where a window may be transparent (a
// compositing desktop, Wayland, offscreen drawing) its corners are painted
// transparent; X11 gives no transparency without a compositor, so there the
// window is cut to its rounded shape instead (its corners' pixels stay
// outside the shape, never black).
class WindowShape {
public:
    // A frameless tool window kept above others where the platform stacks
    // windows at all (offscreen drawing has no stacking, and says so).
    static Qt::WindowFlags floatingFlags();
    // Call in the window's constructor.
    static void prepare(QWidget* window);
    // Whether the window is cut to its shape (then its background is opaque).
    static bool isShaped(const QWidget* window);
    // Call on every resize.
    static void apply(QWidget* window, double radius);
    // Brings a window to the front (and, with `activate`, gives it the
    // focus) where the platform stacks windows at all.
    static void bringForward(QWidget* window, bool activate);
    // The rounded rectangle of a size as a region of whole pixels.
    static QRegion roundedRegion(QSize size, double radius);
};

// The ground of a scroll view's content in such a window: transparent where
// the window is, the window's own colour where it is cut to its shape (the
// window's opaque surface would otherwise show through as black).
class WindowBackdrop : public QWidget {
public:
    explicit WindowBackdrop(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavrick
