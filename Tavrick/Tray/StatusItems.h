#pragma once

#include "MenuBar/StatusLabel.h"
#include "Tray/StatusNotifierTypes.h"
#include "Tray/TrayMenu.h"

#include "Support/ReturnAddress.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDBusConnection;
class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

namespace tavrick {

class StatusNotifierItem;

// The application in the tray: one item per module in the bar, in the
// layout's order, each with its own id and title so that the host can tell
// them apart and the user hide each on its own; or one item with the product
// icon when "menuBar.iconOnly" is on. The items are our own
// StatusNotifierItems, registered with the session's
// org.kde.StatusNotifierWatcher (again whenever a new watcher takes the
// name); with no watcher they fall back to plain tray icons (XEmbed) with
// the same pictures. The connections are opened, and whether a watcher is
// there is asked, without waiting for the bus: nothing is shown until it
// answers. Main thread only.
class StatusItems : public QObject {
    Q_OBJECT
public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* watcherPath = "/StatusNotifierWatcher";
    static constexpr const char* productId = "app.oskerval.Tavrick";
    // The square sizes, in pixels, the pictures are drawn at: hosts pick.
    static constexpr std::array<int, 5> pictureSizes = {16, 22, 24, 32, 48};

    // How the pictures are drawn: a module's segment fitted into a square of
    // `side` pixels, and the product icon in such a square.
    struct Pictures {
        std::function<QImage(const ModuleSegment& module, int side, bool monochrome)> segment;
        std::function<QImage(int side)> productIcon;
        // What of a segment the drawing shows: two segments with the same
        // form draw the same pixels, so the pictures are not drawn again.
        // Empty: every field shows.
        std::function<StatusSegment(const StatusSegment&)> drawnForm;

        // The status image's drawing, in the colours of the application's palette.
        static Pictures standard();
    };

    struct Actions {
        // Activation: open the menu window beside the item, or at the pointer
        // when the host gives no place.
        std::function<void(std::optional<QPoint> at)> openMenu;
        std::function<void()> openSettings;
        // "Tavrick Help": the help the package installs.
        std::function<void()> openHelp;
        std::function<void()> quit;
    };

    // `busAddress` empty: the session bus.
    StatusItems(Actions actions, Pictures pictures, QString busAddress = {}, QObject* parent = nullptr);
    ~StatusItems() override;

    // Shows the content: adds, removes and reorders items and redraws the
    // pictures that changed. While neither a watcher nor a tray is there to
    // show them, nothing is drawn; the pictures are drawn when one comes.
    void show(const StatusLabelContent& content);

    // Shows the label's content from now on. The label builds it only
    // while a host can show it (see hasHost()), and at once when a watcher
    // comes, so that the first pictures the host gets are current. One label
    // at a time; either may be destroyed first.
    void follow(StatusLabel& label);

    // Whether anything can show the items: a watcher on the bus, or a tray
    // for the plain icons.
    bool hasHost() const;

    // The items' ids in the layout's order.
    std::vector<QString> ids() const;
    // Whether a watcher is on the bus (the items are StatusNotifierItems).
    bool hasWatcher() const { return hasWatcher_; }
    // Whether the bus has told whether a watcher is there.
    bool knowsWatcher() const { return !askingWatcher_; }
    // Whether the plain tray icons stand in.
    bool usesFallback() const { return !fallbacks_.empty(); }

    // Which registrations stay and which are made (again), given the order
    // in which items were registered and the order wanted (hosts draw the
    // item registered last first). An item kept must stay in the same order
    // relative to the others kept; everything after the first that cannot
    // is registered again.
    struct RegistrationPlan {
        std::vector<QString> keep;
        std::vector<QString> add;
        bool operator==(const RegistrationPlan&) const = default;
    };
    static RegistrationPlan planRegistration(const std::vector<QString>& registered,
                                             const std::vector<QString>& wanted);

private:
    struct Slot {
        QString id;
        QString title;
        QString category;
        std::optional<ModuleSegment> module;
        bool monochrome = false;
        StatusIconPixmaps pixmaps;
        StatusToolTip toolTip;
        // Whether the pixmaps and the tooltip show `module` as it is: not
        // while no host could show them (they are drawn when one comes).
        bool painted = false;
        std::unique_ptr<StatusNotifierItem> item;
    };
    // A plain tray icon and the pictures it was last given.
    struct Fallback {
        std::unique_ptr<QSystemTrayIcon> icon;
        StatusIconPixmaps pixmaps;
        QString toolTip;
    };

    // The watch connection opened (or failed to): asks whether a watcher is there.
    void watchBus(const QDBusConnection& bus);
    void watcherAppeared();
    void watcherVanished();
    void sync();
    void syncItems();
    void syncFallbacks();
    void paint(Slot& slot);
    // Whether two modules' pictures have the same pixels.
    bool drawsAlike(const std::optional<ModuleSegment>& a, const std::optional<ModuleSegment>& b) const;
    void paintStale();
    void registerNext();
    StatusNotifierItem* makeItem(const Slot& slot);
    QMenu* fallbackMenu();

    Actions actions_;
    Pictures pictures_;
    QString busAddress_;
    QString watchConnectionName_;
    // Where the connection comes back once opened; closed first when the
    // items go.
    ReturnAddress answers_;
    TrayMenu menu_;
    std::vector<Slot> slots_;
    bool hasWatcher_ = false;
    // The bus was asked whether a watcher is there and has not answered;
    // a change of owner heard meanwhile is newer than the answer.
    bool askingWatcher_ = false;
    bool ownerChangeHeard_ = false;
    // The item whose name the registrations wait for.
    QPointer<StatusNotifierItem> waitingForName_;
    // Ids in the order sent to the current watcher (hosts draw the last first).
    std::vector<QString> registered_;
    std::deque<QPointer<StatusNotifierItem>> registrationQueue_;
    bool registering_ = false;
    static constexpr int registrationSpacingMs = 250;
    std::uint64_t watcherGeneration_ = 0;
    QDBusServiceWatcher* serviceWatcher_ = nullptr;
    std::vector<Fallback> fallbacks_;
    std::vector<QString> fallbackIds_;
    std::unique_ptr<QMenu> fallbackMenu_;
    QPointer<StatusLabel> label_;
};

} // namespace tavrick
