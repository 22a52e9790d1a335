#pragma once

#include "MenuBar/MenuBarLayout.h"
#include "MenuWindow/DetailPanel.h"
#include "MenuWindow/MenuPlacement.h"
#include "MenuWindow/ModuleDetails.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tavrick {

struct FrozenCards;
class MenuBarConfiguration;
class ModuleCardFrame;
class Monitor;
class RemoteMacCard;
class WatchedMacs;
class SamplingModifier;
class SettingsStore;
class TrafficMonitor;
class TrafficSamplingModifier;

// The window a click on a status item opens: one card per module chosen for
// the menu, in the layout's order, and a footer of four buttons. A frameless
// popup with rounded corners beside the item; Escape, a second click of the
// item and the loss of the focus close it. While it is shown it keeps the
// monitor sampling fast (and the traffic sampled with a network card) and
// runs the detail panel; while hidden its cards read what they showed when
// it was hidden (the reading and the points they chart, not the monitor's
// history) and it costs nothing.
class MenuWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 10;
    static constexpr int spacing = 8;
    static constexpr double cornerRadius = 12;
    // A hide within this time of an activation is that activation's doing
    // (the click on the item took the focus): the activation does not reopen.
    static constexpr double reopenGuard = 0.4;

    struct Actions {
        // Opens the dashboard at a page ("overview", "cpu", ...).
        std::function<void(const QString& page)> openDashboard;
        std::function<void()> openSettings;
        std::function<void()> quit;
        // Opens the dashboard at a watched machine's Overview.
        std::function<void(const QUuid& id)> openWatchedMac;
    };

    struct Environment {
        Actions actions;
        // The traffic monitor, asked for rates while a network card is shown.
        TrafficMonitor* traffic = nullptr;
        SettingsStore* settings = nullptr;
        DetailPanel::Environment panel;
        // The screens' areas; the system's when empty.
        std::function<std::vector<ScreenArea>()> screens;
        // The pointer; QCursor::pos() when empty.
        std::function<QPoint()> pointer;
        // Seconds of a monotonic clock; the steady clock when empty.
        std::function<double()> now;
        // Replaces the computed limit of the cards' height.
        std::optional<int> cardsLimit;
        // Gives a window the application's appearance (light, dark or the
        // desktop's) before it shows, as its activation would.
        std::function<void(QWidget* window)> applyAppearance;
        // The desktop entry of the system monitor; looked for when not given.
        std::optional<std::optional<std::filesystem::path>> systemMonitor;
        // The watched machines, one card each under the modules' cards.
        WatchedMacs* watched = nullptr;
    };

    MenuWindow(Monitor& live, const MenuBarConfiguration& configuration, Environment environment);
    ~MenuWindow() override;

    // What an activation of a status item does: opens the window at the
    // item's point (at the pointer without one), or closes it when open.
    void toggle(std::optional<QPoint> at);
    void open(std::optional<QPoint> at);

    // What the cards read while the window is hidden; none while shown,
    // when they read the live monitor.
    const FrozenCards* frozen() const { return frozen_.get(); }
    DetailPanel& detailPanel() const { return *panel_; }
    const SamplingModifier& sampling() const { return *sampling_; }
    const TrafficSamplingModifier* trafficSampling() const { return trafficSampling_; }
    std::vector<ModuleCardFrame*> cards() const;
    const std::vector<RemoteMacCard*>& remoteCards() const { return remoteCards_; }
    // Each watched machine's demand for its temperatures, held while the
    // window is shown, so that its card's ring is never stale.
    const std::vector<SamplingModifier*>& remoteSampling() const { return remoteSampling_; }
    // The cards' height limit, and whether they scroll now.
    int cardsLimit() const;
    bool cardsScroll() const { return scrolls_; }
    // What the content shows: the progress before the first reading, the
    // note without modules, or the cards.
    enum class Content { progress, noCards, cards };
    Content content() const { return content_; }
    // The footer's system monitor button is there only with a system monitor.
    bool hasSystemMonitorButton() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildCards();
    void buildRemoteCards();
    // The watched machines' cards go after the modules' cards.
    void placeRemoteCards();
    void scheduleRefresh();
    void refresh();
    void updateContent(bool resized);
    // Holds the watched machines' demands while their cards can be seen.
    void followRemoteDemands(bool windowShown);
    void fitSize();
    void cardActivated(Module module);
    void openDashboard(const QString& page);
    void openSettings();
    void quit();
    void openSystemMonitor();
    QToolButton* footerButton(const QString& symbol, const QString& help);
    // Where Tab leads, in order: the cards as shown, then the footer.
    std::vector<QWidget*> focusOrder() const;
    void orderFocus();
    std::vector<ScreenArea> screens() const;
    double now() const;

    Monitor& live_;
    const MenuBarConfiguration& configuration_;
    Environment environment_;
    std::unique_ptr<FrozenCards> frozen_;
    std::unique_ptr<DetailPanel> panel_;
    SamplingModifier* sampling_ = nullptr;
    TrafficSamplingModifier* trafficSampling_ = nullptr;
    std::vector<Module> modules_;
    std::vector<ModuleCardFrame*> cards_;
    std::vector<RemoteMacCard*> remoteCards_;
    std::vector<SamplingModifier*> remoteSampling_;
    // Holds the connections to the watched machines of the cards and their
    // demands.
    QObject* remoteWatch_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* noCards_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* cardsHolder_ = nullptr;
    QWidget* footer_ = nullptr;
    QToolButton* systemMonitorButton_ = nullptr;
    std::optional<std::filesystem::path> systemMonitor_;
    Content content_ = Content::progress;
    bool scrolls_ = false;
    bool refreshPending_ = false;
    // The cards or the screen changed: the window is measured again.
    bool layoutStale_ = true;
    double hiddenAt_ = -1e9;
    std::optional<QPoint> openedAt_;
};

} // namespace tavrick
