#pragma once

#include "Style/ThemeColor.h"
#include "Connections/ConnectionPlaces.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The column beside the map: the list of places, or the detail of the
// selected one with its connections. Painted, with keyboard use: the arrows
// move through the list, Return opens a place, Escape goes back to all.
class PlaceColumn final : public QWidget {
    Q_OBJECT
public:
    static constexpr double columnWidth = 290;
    static constexpr double inset = 12;

    explicit PlaceColumn(QWidget* parent = nullptr);

    // `emptyText` stands in the list when there is no place.
    void setPlaces(std::vector<MapPlace> places, std::optional<std::string> selection, QString emptyText);
    // The selected place when it is among the places.
    const MapPlace* shownPlace() const;
    // The height everything takes at a width.
    double contentHeight(double width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void placeChosen(const std::optional<std::string>& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Hit {
        enum class Kind { none, back, place, connection } kind = Kind::none;
        std::size_t index = 0;
    };
    // The rectangles of the rows at the current width.
    std::vector<QRectF> rowRects(double width) const;
    QRectF backRect() const;
    Hit hitAt(QPointF point) const;

    std::vector<MapPlace> places_;
    std::optional<std::string> selection_;
    QString emptyText_;
    std::optional<std::size_t> focused_;
    std::optional<std::size_t> hovered_;
};

} // namespace tavrick
