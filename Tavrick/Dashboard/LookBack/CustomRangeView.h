#pragma once

#include "Dashboard/LookBack/RangeCalendarModel.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimeEdit;
class QToolButton;

namespace tavrick {

class DashboardModel;

// The month grid of the range: six weeks of day cells under the month's
// title and its two month buttons, and a hint under them. The grid takes the
// keyboard as a whole: the arrows move a day cursor, Page Up and Down turn
// the month, Space picks the day. Return is left to the range's "Show".
class RangeCalendar : public QWidget {
    Q_OBJECT
public:
    static constexpr int cellWidth = 34;
    static constexpr int cellHeight = 30;
    static constexpr int headerHeight = 24;
    static constexpr int symbolRowHeight = 18;
    static constexpr int rowSpacing = 2;
    static constexpr int partSpacing = 6;

    explicit RangeCalendar(RangeCalendarModel& model, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QToolButton* earlierButton() const { return earlier_; }
    QToolButton* laterButton() const { return later_; }
    // The rectangle of the cell in row w, column i.
    QRect cellRect(int row, int column) const;
    // The day under a point of the grid, if any.
    std::optional<Date> dayAt(const QPoint& point) const;
    void refresh();

signals:
    // A day was clicked or picked with the keyboard.
    void picked(Date day);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int gridTop() const;
    void tellFocusedDay();

    RangeCalendarModel& model_;
    QString name_;
    QToolButton* earlier_ = nullptr;
    QToolButton* later_ = nullptr;
    std::vector<std::array<std::optional<Date>, 7>> weeks_;
    QStringList symbols_;
    QString title_;
};

// The popover's content: the calendar, the start and end day with their
// times, the range's length and "Show", which makes the dashboard show the
// range and closes the popover. Return presses "Show" from anywhere inside.
class CustomRangeView : public QWidget {
    Q_OBJECT
public:
    // Its days are counted in the zone the user is in as it opens, to the
    // end, whatever zone the machine moves to meanwhile.
    explicit CustomRangeView(DashboardModel& dashboard, QWidget* parent = nullptr);

    CustomRangeModel& model() { return model_; }
    RangeCalendar* calendar() const { return calendar_; }
    QTimeEdit* fromEdit() const { return fromEdit_; }
    QTimeEdit* toEdit() const { return toEdit_; }
    QPushButton* showButton() const { return show_; }
    QLabel* lengthLabel() const { return length_; }
    QLabel* firstDayLabel() const { return firstDay_; }
    QLabel* lastDayLabel() const { return lastDay_; }

    // Shows the range on the dashboard; false (and nothing done) without one.
    bool applyRange();
    void refresh();

signals:
    void applied();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    DashboardModel& dashboard_;
    CustomRangeModel model_;
    RangeCalendar* calendar_ = nullptr;
    QLabel* firstDay_ = nullptr;
    QLabel* lastDay_ = nullptr;
    QTimeEdit* fromEdit_ = nullptr;
    QTimeEdit* toEdit_ = nullptr;
    QLabel* length_ = nullptr;
    QPushButton* show_ = nullptr;
    bool refreshing_ = false;
};

// The popup that holds a new range view below the span button. A click
// outside or Escape closes it and drops the edits; Return presses "Show".
// It deletes itself when closed.
class CustomRangePopover : public QFrame {
    Q_OBJECT
public:
    explicit CustomRangePopover(DashboardModel& dashboard, QWidget* parent = nullptr);

    // Opens one below `anchor`, kept on the anchor's screen.
    static CustomRangePopover* open(DashboardModel& dashboard, QWidget* anchor);

    CustomRangeView* view() const { return view_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CustomRangeView* view_ = nullptr;
};

} // namespace tavrick
