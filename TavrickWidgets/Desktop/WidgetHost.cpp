/*
 * Keeps a desktop window for each placed widget and feeds them all from the published snapshot.
 * start() loads the placements, shows their windows, watches the shared folder and draws; after
 * that the timer, a replaced reload file and a followed time zone change each lead back to
 * reload(), which starts the timer again. Changes made in a window flow into placements_, while
 * windows_ holds the live windows under the same ids. Removing a widget or closing the gallery
 * ends in checkIdle().
 */
#include "Desktop/WidgetHost.h"

#include "Desktop/DesktopWidget.h"
#include "Desktop/WidgetGallery.h"
#include "History/TimeZoneWatcher.h"
#include "Style/PopupPalette.h"
#include "Support/LoopTimer.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <sys/stat.h>

#include <algorithm>

namespace tavrick::widgets {

namespace {

constexpr std::string_view reloadName = "reload.json";

// Empty when the file cannot be read by stat, so a missing file compares unequal to a present one.
QString stampOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return {};
    // A replacement is a new file: its inode changes even within one tick
    // of the modification time.
    return QStringLiteral("%1:%2:%3:%4")
        .arg(static_cast<qulonglong>(status.st_ino))
        .arg(static_cast<qlonglong>(status.st_mtim.tv_sec))
        .arg(static_cast<qlonglong>(status.st_mtim.tv_nsec))
        .arg(static_cast<qlonglong>(status.st_size));
}

} // namespace

WidgetHost::WidgetHost(WidgetFiles files, QObject* parent)
    : WidgetHost(
          std::move(files), [] { return std::make_unique<BootLoopTimer>(); }, parent) {}

WidgetHost::WidgetHost(WidgetFiles files, const MakeTimer& makeTimer, QObject* parent)
    : QObject(parent), placements_(std::move(files)), timeline_(makeTimer()) {
    loader = [] { return readPublishedSnapshot(); };
    // A widget's menu takes the widget's palette, not the platform's.
    dressPopups([self = QPointer<const WidgetHost>(this)] {
        // The QPointer lets the callback outlive the host: it then falls back to the platform's
        // appearance.
        return applicationPalette(self ? self->appearance() : PlatformAppearance::current());
    });
    connect(timeline_.get(), &LoopTimer::finished, this, [this](bool fired) {
        if (fired) reload();
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &WidgetHost::folderChanged);
    connect(&platform_, &PlatformAppearance::changed, this, &WidgetHost::dressAll);
    connect(&desktop_, &DesktopPreference::changed, this, &WidgetHost::dressAll);
}

// The windows and the gallery are made without a parent, so nothing else deletes them; gallery_ is
// null once closed.
WidgetHost::~WidgetHost() {
    for (auto& [id, window] : windows_) delete window;
    delete gallery_.data();
}

void WidgetHost::start() {
    placements_.load();
    for (const PlacedWidget& placed : placements_.widgets()) show(placed);
    // Taken before the folder is watched and read: a replacement landing in between leaves a
    // different stamp, so the next folder change reloads.
    reloadStamp_ = stampOf(placements_.files().shared / std::string(reloadName));
    watchFolder();
    reload();
}

void WidgetHost::watchFolder() {
    const QString folder = QString::fromStdString(placements_.files().shared.string());
    // QFileSystemWatcher drops a folder that is deleted, so this has to be asked again to pick up
    // one made anew.
    if (!watcher_.directories().contains(folder) && QFileInfo(folder).isDir()) watcher_.addPath(folder);
}

void WidgetHost::folderChanged() {
    const QString stamp = stampOf(placements_.files().shared / std::string(reloadName));
    if (stamp == reloadStamp_) return;
    reloadStamp_ = stamp;
    // A deleted file is remembered as an empty stamp without redrawing; its return then differs
    // and reloads.
    if (!stamp.isEmpty()) reload();
}

void WidgetHost::reload() {
    // The folder may have been made (or made again) since the last look.
    watchFolder();
    const Date now = Date::now();
    std::optional<std::filesystem::path> icons = placements_.files().shared;
    // One read for every widget: each makes the same timeline from it.
    const auto snapshot = loader ? loader() : std::nullopt;
    // Borrows the local snapshot, so it must not be kept beyond this call.
    const SnapshotLoader same = [&snapshot] { return snapshot; };
    for (auto& [id, window] : windows_) {
        if (window->placed().kind == WidgetKind::busiestApps) {
            auto timeline = BusiestAppsProvider::timeline(now, window->placed().measure, same);
            window->setEntry(timeline.entry.date, std::move(timeline.entry.snapshot), icons);
        } else {
            auto timeline = SnapshotProvider::timeline(now, same);
            window->setEntry(timeline.entry.date, std::move(timeline.entry.snapshot), icons);
        }
    }
    timeline_->start(reloadSeconds);
}

void WidgetHost::follow(TimeZoneWatcher& zones) {
    connect(&zones, &TimeZoneWatcher::changed, this, &WidgetHost::reload);
}

DesktopWidget* WidgetHost::show(const PlacedWidget& placed) {
    auto* window = new DesktopWidget(placed);
    dress(window);
    // Ids are unique here, as load() skips repeated ones and add() makes new ones; a repeat would
    // lose the earlier window's pointer.
    windows_[placed.id] = window;
    connect(window, &DesktopWidget::changed, this, [this](const PlacedWidget& changed) {
        placements_.update(changed);
    });
    connect(window, &DesktopWidget::removeRequested, this, &WidgetHost::remove);
    if (!placed.position) {
        // Down the right edge of the screen, one under the other.
        const QScreen* screen = QGuiApplication::primaryScreen();
        // With the fallback room and windows of 170 by 170, the first goes to x 1279 - 170 - 24 =
        // 1085, y 24. Its bottom is 193, so the second starts at 209, then 394 and 579. A fifth
        // would start at 764 and end past 799, so it goes back to 24. Windows in the left half do
        // not count.
        const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
        int top = room.top() + 24;
        for (const auto& [id, other] : windows_)
            if (other != window && other->x() > room.center().x()) top = std::max(top, other->geometry().bottom() + 16);
        if (top + window->height() > room.bottom()) top = room.top() + 24;
        window->move(room.right() - window->width() - 24, top);
    }
    window->show();
    return window;
}

DesktopWidget* WidgetHost::place(WidgetKind kind, WidgetFamily family) {
    const PlacedWidget placed = placements_.add(kind, family, std::nullopt);
    DesktopWidget* window = show(placed);
    // Its place now, so it comes back there.
    PlacedWidget kept = window->placed();
    kept.position = window->pos();
    placements_.update(kept);
    // Registering the widget may just have made the shared folder, which could not be watched
    // before.
    watchFolder();
    const Date now = Date::now();
    auto snapshot = loader ? loader() : std::nullopt;
    window->setEntry(now, std::move(snapshot), placements_.files().shared);
    return window;
}

void WidgetHost::remove(const std::string& id) {
    placements_.remove(id);
    const auto found = windows_.find(id);
    if (found != windows_.end()) {
        found->second->hide();
        // The call may come from this window's own removeRequested signal, so it is deleted later,
        // not while still emitting.
        found->second->deleteLater();
        windows_.erase(found);
    }
    checkIdle();
}

void WidgetHost::showGallery() {
    // Closing deletes the gallery and clears the QPointer, so the next call builds a new one.
    if (!gallery_) {
        gallery_ = new WidgetGallery();
        dress(gallery_);
        gallery_->setAttribute(Qt::WA_DeleteOnClose);
        connect(gallery_, &WidgetGallery::addRequested, this,
                [this](WidgetKind kind, WidgetFamily family) { place(kind, family); });
        // Queued so that checkIdle() runs after the destruction, when gallery_ is null.
        connect(gallery_, &QObject::destroyed, this, &WidgetHost::checkIdle, Qt::QueuedConnection);
    }
    gallery_->show();
    gallery_->raise();
    gallery_->activateWindow();
}

void WidgetHost::checkIdle() {
    if (windows_.empty() && !gallery_) emit idle();
}

void WidgetHost::followDesktop(const QDBusConnection& bus) { desktop_.follow(bus); }

Appearance WidgetHost::appearance() const { return desktop_.preference().value_or(PlatformAppearance::current()); }

void WidgetHost::dress(QWidget* window) const {
    // The platform's own palette draws its quieter roles (a field's hint, a
    // description under a preview) too faint to read.
    if (window) window->setPalette(applicationPalette(appearance()));
}

void WidgetHost::dressAll() const {
    for (const auto& [id, window] : windows_) dress(window);
    // The gallery may be closed; dress() passes over null.
    dress(gallery_);
}

} // namespace tavrick::widgets
