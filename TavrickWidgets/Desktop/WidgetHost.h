#pragma once

#include "Desktop/WidgetPlacements.h"
#include "Style/DesktopPreference.h"
#include "Style/PlatformAppearance.h"
#include "Timeline/Providers.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QDBusConnection;
class QWidget;

namespace tavrick {
class LoopTimer;
class TimeZoneWatcher;
}

namespace tavrick::widgets {

class DesktopWidget;
class WidgetGallery;

// Runs the placed widgets: makes a timeline for each from the published
// snapshot now, 300 s later, at once when the application replaces
// "reload.json" and when the system's time zone changes; keeps what the
// person changes; offers the gallery. The 300 s are counted on the boot-time
// clock, which runs through a system sleep: a wake after them reloads at
// once rather than after 300 s more awake. Each window it shows gets the
// application's palette in the appearance the desktop states, as the
// application reads it, or where it states none the appearance of the
// platform's palette (light without one); again whenever either changes.
class WidgetHost : public QObject {
    Q_OBJECT

public:
    // The timer the next reload waits on; by default on the boot-time clock.
    using MakeTimer = std::function<std::unique_ptr<LoopTimer>()>;
    WidgetHost(WidgetFiles files, QObject* parent = nullptr);
    WidgetHost(WidgetFiles files, const MakeTimer& makeTimer, QObject* parent = nullptr);
    ~WidgetHost() override;

    // Loads the placed widgets and shows them.
    void start();
    void showGallery();
    // Places a widget where there is room; it shows at once.
    DesktopWidget* place(WidgetKind kind, WidgetFamily family);
    void remove(const std::string& id);

    const WidgetPlacements& placements() const { return placements_; }
    std::size_t shownWidgets() const { return windows_.size(); }
    // Makes every widget's timeline now; the next follows 300 s later.
    void reload();
    // Makes the timelines again whenever the watcher follows a new zone:
    // the times of day the widgets show are the zone's. The watcher
    // outlives the host, or is stopped first.
    void follow(TimeZoneWatcher& zones);
    // Follows the desktop's stated light or dark preference, which the
    // settings portal tells on this bus.
    void followDesktop(const QDBusConnection& bus);
    // The appearance the windows are drawn in.
    Appearance appearance() const;
    // Read each timeline; the published snapshot by default.
    SnapshotLoader loader;

signals:
    // The last widget went and the gallery is closed: nothing is left to show.
    void idle();

private:
    DesktopWidget* show(const PlacedWidget& placed);
    void watchFolder();
    void folderChanged();
    void checkIdle();
    void dress(QWidget* window) const;
    void dressAll() const;

    WidgetPlacements placements_;
    std::map<std::string, DesktopWidget*> windows_;
    QPointer<WidgetGallery> gallery_;
    std::unique_ptr<LoopTimer> timeline_;
    QFileSystemWatcher watcher_;
    PlatformAppearance platform_;
    DesktopPreference desktop_;
    // The reload file as last seen, so other files written into the folder
    // (the snapshot itself, once a minute) redraw nothing.
    QString reloadStamp_;
};

} // namespace tavrick::widgets
