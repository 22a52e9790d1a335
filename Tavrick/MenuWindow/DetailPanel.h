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

class QScrollArea;
class QTimer;

namespace tavrick {

class Monitor;

// The floating panel beside the menu window with the details of the card
// under the pointer. While running it polls the pointer 30 times a second:
// resting on a card shows that module, moving to another card switches, the
// pointer may cross into the panel and stay there, and the panel goes a
// moment after the pointer has left both. It is a tool window that never
// takes the focus from the menu window. A card the keyboard stands on shows
// its details the same way, until the pointer moves.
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

private:
    void showModule(Module module);
    void hidePanel();
    void place();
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
    QWidget* content_ = nullptr;
    bool running_ = false;
    // Where the pointer stood when the keyboard showed the panel; none while
    // the pointer decides.
    std::optional<QPoint> keyboardAt_;
    int cardTop_ = 0;
    double placed_ = -1e9;
};

} // namespace tavrick
