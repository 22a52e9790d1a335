#pragma once

#include "Style/ThemeColor.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace tavrick {

// A widget that paints what a view hands it: the pieces of a module view
// around its charts. The view replaces the content on each tick, so the
// widget tree stays as it is; the height follows the width it is given.
class PaintedPanel : public QWidget {
public:
    struct Content {
        // The height the content needs at a width.
        std::function<double(double width)> height;
        std::function<void(QPainter& painter, const QRectF& rect, Appearance appearance)> paint;
        // The tooltip at a point; empty for none.
        std::function<QString(QPointF point, QSizeF size)> toolTip;
        // Below this width the content cannot be drawn.
        double minimumWidth = 0;
        // What a screen reader says of it.
        QString accessibleName;
    };

    explicit PaintedPanel(QWidget* parent = nullptr);

    void setContent(Content content);
    const Content& content() const { return content_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Content content_;
    int lastHeight_ = -1;
};

} // namespace tavrick
