#pragma once

#include "MenuBar/MenuBarLayout.h"
#include "MenuWindow/MenuPlacement.h"
#include "MenuWindow/ModuleDetails.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QKeyEvent;
class QScrollArea;
class QTimer;

namespace tavrick {

class KeyboardReading;
class Monitor;

// The floating panel beside the menu window with the details of the card
// under the pointer. While running it polls the pointer 30 times a second:
// resting on a card shows that module, moving to another card switches, the
// pointer may cross into the panel and stay there, and the panel goes a
// moment after the pointer has left both. A card the keyboard stands on
// shows its details the same way, until the pointer moves. It is a tool
// window that takes the focus from the menu window only when the keyboard
// goes into it from its card, as into a submenu, and gives it back.
class DetailPanel : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // The pointer on screen; QCursor::pos() when empty.
        std::function<QPoint()> pointer;
        // Seconds of a monotonic clock; the steady clock when empty.
        std::function<double()> now;
        // The screens' areas; the system's when empty.
        std::function<std::vector<ScreenArea>()> screens;
        // What the panel shows for a module; the placeholder when empty.
        ModuleDetailsFactory details;
        // Whether start() runs the polling timer (tests call tick() themselves).
        bool polls = true;
    };

    static constexpr int pollInterval = 33;   // milliseconds
    static constexpr double replaceEvery = 0.5; // seconds

    DetailPanel(Monitor& live, Environment environment);
    ~DetailPanel() override;

    // The card of a module in the menu, for the pointer tracking; a later
    // one of the same module replaces it. Cards that go are dropped.
    void registerCard(Module module, QWidget* card);
    void unregisterCards();
    // The menu window the panel stands beside.
    void setMenuWindow(QWidget* menu) { menu_ = menu; }

    // Starts tracking the pointer, unless it runs; stops and hides.
    void start();
    void stop();
    bool isRunning() const { return running_; }

    // One step of the tracking (the timer's).
    void tick();

    // The keyboard came to a module's card (none: it left the cards). The
    // panel shows that module beside the card, the focus staying on the
    // card; the pointer tracking leaves it alone until the pointer moves.
    void showForKeyboard(std::optional<Module> module);
    bool isShownForKeyboard() const { return keyboardAt_.has_value(); }

    // The keyboard goes into the details of a module shown: the panel's
    // window takes the focus, on its first control or value to read. False,
    // and nothing changes, when the panel shows another module or nothing
    // to reach.
    bool takeKeyboard(Module module);
    // While the keyboard is in the panel, the module whose card it came from.
    std::optional<Module> keyboardFrom() const { return keyboardFrom_; }
    // The keyboard leaves the panel for the card it came from: Left or
    // Escape, or the pointer putting the details away or swapping them.
    std::function<void(Module module)> onKeyboardBack;
    // The panel holding the keyboard lost it to another application.
    std::function<void()> onFocusLost;

    std::optional<Module> shown() const { return rule_.shown(); }
    // A card's rectangle on screen, clipped to the scroll view it is in;
    // none when it is in no shown window or scrolled out of sight.
    static std::optional<QRect> cardRect(const QWidget* card);
    // The content the panel shows now (none while hidden).
    QWidget* content() const { return content_; }

signals:
    void shownChanged(std::optional<Module> module);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showModule(Module module);
    void hidePanel();
    void place();
    // The keyboard leaves the panel, which stays shown for it or not.
    void giveKeyboardBack(bool stays);
    bool leavesOn(const QKeyEvent& key) const;
    void setAcceptsFocus(bool accepts);
    QWidget* firstControl() const;
    double now() const;
    QPoint pointer() const;
    std::optional<QRect> availableArea() const;

    QPointer<Monitor> live_;
    Environment environment_;
    DetailFollowRule rule_;
    std::vector<std::pair<Module, QPointer<QWidget>>> cards_;
    QPointer<QWidget> menu_;
    QTimer* timer_;
    QScrollArea* scroll_;
    // The details' values and lists, each a stop of the keyboard.
    KeyboardReading* reading_;
    QWidget* content_ = nullptr;
    bool running_ = false;
    // Where the pointer stood when the keyboard showed the panel; none while
    // the pointer decides.
    std::optional<QPoint> keyboardAt_;
    std::optional<Module> keyboardFrom_;
    int cardTop_ = 0;
    double placed_ = -1e9;
};

} // namespace tavrick
