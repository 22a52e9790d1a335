#pragma once

#include "Desktop/WidgetPlacements.h"
#include "History/WidgetSnapshot.h"
#include "Support/Date.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

namespace tavrick::widgets {

class WidgetView;

// One placed widget: a frameless window below the others, on every
// workspace, out of the task bar and the pager. Dragging moves it; a click
// opens its link; its context menu changes its size and measure, removes it
// or opens Tavrick.
class DesktopWidget : public QWidget {
    Q_OBJECT

public:
    explicit DesktopWidget(PlacedWidget placed, QWidget* parent = nullptr);

    const PlacedWidget& placed() const { return placed_; }
    WidgetView* view() const { return view_; }
    void setEntry(Date date, std::optional<WidgetSnapshot> snapshot,
                  std::optional<std::filesystem::path> iconFolder);

    // Opens a link: the application's URL handler by default.
    std::function<void(const QUrl&)> openLink;

signals:
    // The size, measure or position changed and should be kept.
    void changed(const tavrick::widgets::PlacedWidget& placed);
    void removeRequested(const std::string& id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setFamily(WidgetFamily family);
    void setMeasure(WidgetMeasure measure);
    void applyDesktopHints();
    // Names the window with the widget's title and describes it with what it shows.
    void announce();

    PlacedWidget placed_;
    WidgetView* view_ = nullptr;
    std::optional<QPoint> pressedAt_;
    QPoint windowAtPress_;
    bool dragging_ = false;
    // A drag moves the window many times: its place is kept once it rests.
    QTimer keepPosition_;
};

} // namespace tavrick::widgets
