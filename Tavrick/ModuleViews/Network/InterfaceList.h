#pragma once

#include "ModuleViews/Network/InterfaceListModel.h"
#include "ModuleViews/TiledView.h"

#include <QPointer>

namespace tavrick {

class Monitor;

// The network interfaces of the machine on show. A row's context menu
// copies any of its addresses to the clipboard; arrow keys move between
// rows and the menu key opens the current row's menu.
class InterfaceList : public TiledView {
    Q_OBJECT
public:
    explicit InterfaceList(Monitor& monitor, QWidget* parent = nullptr);
    ~InterfaceList() override;

    const InterfaceListModel& model() const { return model_; }
    void refresh();
    // Puts one address, and nothing else, on the clipboard.
    static void copyAddress(const QString& address);
    // The rectangles of the rows at a width.
    std::vector<QRectF> rowRects(double width) const;

protected:
    std::vector<Piece> layoutPieces(double width) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Tells assistive technology the rows and the keyboard's row.
    void announce();
    int rowAt(QPointF point) const;

    QPointer<Monitor> monitor_;
    InterfaceListModel model_;
    int current_ = 0;
};

} // namespace tavrick
