#pragma once

#include "Style/ThemeColor.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

namespace tavrick {

// The rounded frame around every card: 10 pt of padding, its content in a
// column 6 pt apart, a light fill and a hairline border, or an accent
// border when highlighted.
class MenuCard : public QWidget {
public:
    static constexpr double padding = 10;
    static constexpr double spacing = 6;
    static constexpr double cornerRadius = 10;

    explicit MenuCard(QWidget* parent = nullptr);

    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // The card's column: add the content here.
    QVBoxLayout* contentLayout() const { return layout_; }

    // The frame alone, for views that paint cards themselves.
    static void paintFrame(QPainter& painter, const QRectF& rect, bool highlighted, Appearance appearance);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
    bool highlighted_ = false;
};

} // namespace tavrick
