#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tavrick {

// Tells whether the window a widget is in can be seen, so views ask for live
// data only while someone can look at them. It follows the widget's window
// through show, hide, expose, minimise, close and activation, and again
// 0.3 s and 1 s after the widget enters a window (a panel may settle late).
// The callback runs later on the event loop, never inside the event that
// caused it, and only when the answer changes.
//
// X11 and Wayland do not say when a window is wholly covered by others, so
// a covered window counts as visible.
class WindowVisibilityReader : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(bool visible)>;

    WindowVisibilityReader(QWidget* widget, Callback onChange);
    ~WindowVisibilityReader() override;

    // Every later report goes to this callback.
    void setOnChange(Callback onChange) { onChange_ = std::move(onChange); }
    // The last answer reported; none before the first.
    std::optional<bool> reported() const { return reported_; }

    // Whether a window counts as visible now.
    static bool isVisible(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* window);
    void report(bool visible);
    void recheck();

    QPointer<QWidget> widget_;
    QPointer<QWidget> window_;
    Callback onChange_;
    std::optional<bool> reported_;
};

} // namespace tavrick
