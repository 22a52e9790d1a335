#pragma once

#include "Style/ThemeColor.h"

#include <QPainter>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace tavrick {

// A view drawn as pieces laid out for its width: each piece a rectangle,
// how to paint it and its tooltip. The subclass lays its model out; the
// view paints, sizes itself to the pieces and shows their tooltips as plain
// text. Call `relayout()` when the model changes: the widget tree stays.
class TiledView : public QWidget {
public:
    struct Piece {
        QRectF rect;
        std::function<void(QPainter&, const QRectF&, Appearance)> paint;
        QString toolTip;
    };

    explicit TiledView(QWidget* parent = nullptr);

    // The pieces at the current width (laid out again when needed).
    const std::vector<Piece>& pieces() const;
    // The piece with a tooltip under a point, or none.
    const Piece* pieceAt(QPointF point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    // The pieces of the view at a width, from the top at 0.
    virtual std::vector<Piece> layoutPieces(double width) const = 0;
    // The width the view would like.
    virtual double preferredWidth() const { return 280; }
    virtual double smallestWidth() const { return 160; }
    void relayout();

    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static double bottom(const std::vector<Piece>& pieces);

    mutable std::vector<Piece> pieces_;
    mutable double laidOutWidth_ = -1;
};

} // namespace tavrick
