#pragma once

#include <QTimer>
#include <QWidget>

namespace tavrick {

// The indeterminate progress indicator: a ring whose arc turns while it can
// be seen, for work whose end cannot be told (a first sample, a speed test).
// It turns only while shown: hidden, or in a hidden window, it costs nothing.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    // The small control size (beside a caption) and the regular one (over a
    // table or a page).
    static constexpr int small = 16;
    static constexpr int regular = 32;
    // One turn a second, in steps of a thirtieth of a turn.
    static constexpr int stepsPerTurn = 30;
    static constexpr int stepMilliseconds = 1000 / stepsPerTurn;

    explicit BusyIndicator(int side = regular, QWidget* parent = nullptr);

    // Where the arc stands, in steps from the top (0 ... stepsPerTurn - 1).
    int step() const { return step_; }
    bool isTurning() const { return timer_.isActive(); }
    // One step on, as each tick of its timer does.
    void advance();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int side_;
    int step_ = 0;
    QTimer timer_;
};

} // namespace tavrick
