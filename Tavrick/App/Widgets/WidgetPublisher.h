#pragma once

#include <QFileSystemWatcher>
#include <QImage>
#include <QObject>
#include <QPointer>

#include "App/Services/WidgetService.h"
#include "History/History.h"
#include "History/Metric.h"
#include "History/WidgetSnapshot.h"
#include "Readings/SystemReading.h"
#include "Support/SerialWorker.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrick {

class Monitor;
class SettingsStore;

// Writes what the desktop widgets draw: once a minute, at the end of the live
// monitor's culprit minute, the snapshot "widgets.json" (current values, the
// last hour of seven series, the busiest apps of the last hour, the watched
// machines) and the icons of the apps it names, into the folder shared with
// the widget program, and from time to time asks the widgets to reload.
// It does so only while a widget is registered (WidgetRegistry): it asks
// again as soon as the registrations' folder changes (watched on the main
// thread's loop) and, should a change go unseen, at most once every 600 s
// while publishing. Main thread only; the files are written and
// synced on a thread of its own, in order, and what follows a save (the
// icons, the count, the reload) waits for it on the main thread's loop.
class WidgetPublisher : public QObject, public WidgetService {
    Q_OBJECT
public:
    static constexpr double checkInterval = 600;
    static constexpr std::int64_t reloadEvery = 5;
    static constexpr std::size_t busiestKept = 12;
    static constexpr std::int64_t hourMinutes = 60;
    static constexpr int iconSize = 64;

    // A watched machine as the snapshot shows it.
    struct WatchedMac {
        std::string id;
        std::string name;
        bool isConnected = false;
        std::optional<SystemReading> reading;
        std::optional<Date> lastHeard;
    };

    struct Environment {
        // The shared folder; WidgetSnapshot::folder() when empty.
        std::function<std::optional<std::filesystem::path>()> folder;
        // "temperatureUnit"; Celsius without a store.
        SettingsStore* settings = nullptr;
        // This machine's name; RemoteWire::computerName() when empty.
        std::function<std::string()> computerName;
        // The watched machines, in their order; none when empty.
        std::function<std::vector<WatchedMac>()> watched;
        // The icon of an app's program, any size; the application's icon
        // lookup when empty. A null image writes no icon.
        std::function<QImage(const std::string& path)> icon;
        // Whether `icon` can answer yet: until then the names are left for a
        // later minute rather than drawn with the generic icon. Always with
        // an `icon` of its own; the application's icon index when empty.
        std::function<bool()> iconsReady;
        // The current date for a publish the check starts.
        std::function<Date()> now;
    };

    explicit WidgetPublisher(Environment environment, QObject* parent = nullptr);
    // Waits for the files being written.
    ~WidgetPublisher() override;

    void publish(const Monitor& monitor, Date now) override;
    bool hasWidgets() const override { return hasWidgets_; }

    // Asks for the registered widgets unless that was done 600 s ago or
    // less; returns at once, the answer comes on the event loop.
    void checkInstalled(Date now);
    // The folder watched for registrations: the registrations' own, or its
    // nearest existing parent until it exists. Empty before the first check.
    QString watchedFolder() const { return watched_; }

    WidgetSnapshot makeSnapshot(const Monitor& monitor, const SystemReading& reading, Date now) const;
    static std::vector<std::optional<double>> hourSeries(const Metric& metric, const History& history, Date now,
                                                         double divisor);
    static std::vector<std::optional<double>> sumSeries(const std::vector<std::optional<double>>& a,
                                                        const std::vector<std::optional<double>>& b);
    static WidgetSnapshot::OtherMac otherMac(const WatchedMac& mac);
    // Draws each named app's icon once per run, never over an existing file;
    // the drawing is written in the background.
    void writeIcons(const std::set<std::string>& names, const std::map<std::string, std::string>& paths);

    // Returns once everything handed to the writer is written and what
    // follows it here is done (the end of the run, tests).
    void finishWriting();

    std::optional<Date> lastCheck() const { return lastCheck_; }
    std::int64_t publishCount() const { return publishCount_; }
    const std::set<std::string>& writtenIcons() const { return writtenIcons_; }

signals:
    // A check of the registered widgets ended.
    void checked();
    // A snapshot was saved; `reload` when the widgets were asked to reload.
    void published(bool reload);

private:
    std::optional<std::filesystem::path> folder() const;
    // Asks for the registered widgets now, or once the check under way ends.
    void check(Date now);
    // Watches `folder` in place of the folder watched so far.
    void watch(const QString& folder);
    // Looks again for the folder to watch after a new one was watched: what
    // was made meanwhile was made unwatched. Asks for the widgets when the
    // folder to watch changed again.
    void settleWatch();
    // On the main thread once the snapshot's save ended.
    void afterSave(bool written, const std::set<std::string>& names, const std::map<std::string, std::string>& paths,
                   const std::filesystem::path& shared, Date now);

    Environment environment_;
    // Writes the snapshot, the icons and the reload request, in order. Its
    // jobs use this object: it is finished first when the object goes.
    std::unique_ptr<SerialWorker> writer_;
    bool hasWidgets_ = false;
    std::optional<Date> lastCheck_;
    bool checking_ = false;
    bool checkAgain_ = false;
    QFileSystemWatcher registrations_;
    QString watched_;
    std::int64_t publishCount_ = 0;
    std::set<std::string> writtenIcons_;
    QPointer<const Monitor> monitor_;
};

} // namespace tavrick
