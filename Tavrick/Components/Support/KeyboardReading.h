#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace tavrick {

// What a column of painted views shows, read with the keyboard as a screen
// reader's user reads it: each element with text that no control stands
// for (a line of values, a sentence, a painted list) becomes a stop of the
// keyboard. Tab and Shift+Tab go from stop to stop as between controls,
// Down and Up too, and in a painted list they go from row to row, each row
// announced as it is reached. A ring marks the stop, or the row, the
// keyboard is on.
class KeyboardReading : public QObject {
public:
    // `area`: the widget whose descendants are read, over which the ring is
    // drawn in `ringColor`.
    KeyboardReading(QWidget& area, std::function<QColor()> ringColor);
    ~KeyboardReading() override;

    // Makes stops of the elements with text that came since the last look
    // (the views add theirs as their readings come).
    void update();

    // Whether the keyboard may stop on the widget to read it.
    static bool isStop(const QWidget* widget);

    // The keyboard goes from a stop or a control of the area one step down
    // or up: a control that passes an arrow on (a list at its end) is
    // followed by the next element as a stop is.
    void step(QWidget& from, bool down);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Ring;

    QWidget* neighbour(QWidget& from, bool down) const;
    void followFocus(QWidget* now);

    QPointer<QWidget> area_;
    Ring* ring_;
};

} // namespace tavrick
