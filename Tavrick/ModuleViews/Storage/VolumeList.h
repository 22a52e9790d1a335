#pragma once

#include "ModuleViews/Storage/VolumeListModel.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace tavrick {

class Monitor;
class SamplingModifier;

// The mounted volumes of the machine on show, one row each: icon, name,
// free space, a bar of the space in use and a legend; a tooltip with the
// mount path and format; a context menu that shows a local volume in the
// file manager. While its window can be seen it asks the monitor for the
// volume list (the volume space chart draws from it too). Arrow keys move
// between rows; the menu key opens a row's menu.
class VolumeList : public QWidget {
    Q_OBJECT
public:
    VolumeList(Monitor& monitor, bool isRemote, QWidget* parent = nullptr);
    ~VolumeList() override;

    const VolumeListModel& model() const { return model_; }
    SamplingModifier* sampling() const { return sampling_; }
    void refresh();

    // The rectangles of the rows at the widget's width.
    std::vector<QRectF> rowRects(double width) const;
    // The height of the legend of a row at a width: one line when the items
    // fit side by side, else one under another.
    static double legendHeight(const VolumeListModel::Row& row, double width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Tells assistive technology the rows and the keyboard's row.
    void announce();
    double contentHeight(double width) const;
    int rowAt(QPointF point) const;

    QPointer<Monitor> monitor_;
    bool isRemote_;
    VolumeListModel model_;
    SamplingModifier* sampling_;
    int current_ = 0;
};

} // namespace tavrick
