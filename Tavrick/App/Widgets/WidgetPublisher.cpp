/*
 * Turns the monitor's readings into a snapshot file that the desktop widgets read, and does so
 * only while a widget is registered. The snapshot is built on this object's thread, then saved by
 * the writer, whose answer comes back as a queued call to afterSave(); that queues the icons and,
 * on some saves, a reload request. check() follows the same round trip to learn whether widgets
 * exist, and moves the folder watch that triggers further checks. Member state is changed only on
 * this object's thread: writer jobs work on captured copies and post their results back.
 */
#include "App/Widgets/WidgetPublisher.h"

#include "App/AppLog.h"
#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Widgets/WidgetRegistry.h"
#include "Support/AtomicFile.h"
#include "Components/Processes/AppIcons.h"
#include "Remote/ComputerName.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace tavrick {

namespace {

// A number the snapshot can hold: JSON has no room for NaN or infinity, and
// one such value would make every save fail.
std::optional<double> finite(std::optional<double> value) {
    return value && std::isfinite(*value) ? value : std::nullopt;
}

// A total of 0 is counted as 1, so 0 of 0 gives 0 instead of NaN, while 4 of 16 gives 0.25.
double fraction(std::uint64_t used, std::uint64_t total) {
    return static_cast<double>(used) / static_cast<double>(std::max<std::uint64_t>(total, 1));
}

std::optional<double> powerOf(const SystemReading& reading) {
    // A system figure that is present but not finite gives no value at all; the battery's input is
    // tried only when there is no system figure.
    if (reading.power && reading.power->system) return finite(reading.power->system);
    if (reading.battery) return finite(reading.battery->adapterInputWatts);
    return std::nullopt;
}

QImage defaultIcon(const std::string& path) {
    // Icons are drawn through the GUI; a program without it writes none.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    return appIcon(path).pixmap(WidgetPublisher::iconSize, WidgetPublisher::iconSize).toImage();
}

// The icon at the widgets' size as PNG bytes written atomically at `url`;
// drawn off the main thread (a QImage may be painted on any thread).
void writeWidgetIcon(const std::filesystem::path& url, const QImage& source) {
    QImage bitmap(WidgetPublisher::iconSize, WidgetPublisher::iconSize, QImage::Format_RGBA8888);
    if (bitmap.isNull()) return;
    // A new QImage holds uninitialised pixels, which would show through wherever the icon is
    // transparent.
    bitmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the bitmap is saved below.
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, WidgetPublisher::iconSize, WidgetPublisher::iconSize), source);
    }
    std::error_code error;
    // The error_code overload keeps a folder that cannot be made from throwing on the writer's
    // thread.
    std::filesystem::create_directories(url.parent_path(), error);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!bitmap.save(&buffer, "PNG") || png.isEmpty()) return;
    writeFileAtomically(url, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
}

// The registrations' folder when it exists, else its nearest existing parent:
// the folder whose change tells that a widget may have been placed.
QString folderToWatch(const std::optional<std::filesystem::path>& shared) {
    if (!shared) return {};
    std::filesystem::path folder = *shared / std::string(WidgetRegistry::folderName);
    std::error_code error;
    // Climbs until a folder exists, because a missing path cannot be watched: with /a/b/c wanted
    // and only /a present, the answer is /a. A path with nothing left to climb gives an empty
    // string, meaning no watch.
    while (!std::filesystem::is_directory(folder, error)) {
        if (!folder.has_relative_path()) return {};
        folder = folder.parent_path();
    }
    return QString::fromStdString(folder.string());
}

} // namespace

WidgetPublisher::WidgetPublisher(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), writer_(std::make_unique<SerialWorker>("widget-writer")) {
    if (!environment_.folder) environment_.folder = [] { return WidgetSnapshot::folder(); };
    if (!environment_.computerName) environment_.computerName = [] { return RemoteWire::computerName(); };
    // Settled before `icon` gets its default below, since the choice depends on whether the caller
    // supplied one: a supplied source is ready at once, the default one waits for the apps'
    // entries.
    if (!environment_.iconsReady) {
        if (environment_.icon)
            environment_.iconsReady = [] { return true; };
        else
            environment_.iconsReady = [] { return appIconsReady(); };
    }
    if (!environment_.icon) environment_.icon = defaultIcon;
    if (!environment_.now) environment_.now = [] { return Date::now(); };
    // A widget placed while the application runs is drawn at once, not at
    // the next periodic check.
    connect(&registrations_, &QFileSystemWatcher::directoryChanged, this, [this] { check(environment_.now()); });
}

WidgetPublisher::~WidgetPublisher() {
    // Its jobs post back to this object: none may run once it is gone.
    writer_->finish();
}

void WidgetPublisher::finishWriting() {
    // One pass is not enough: delivering a save's answer runs afterSave(), which queues icon and
    // reload jobs whose own answers need another pass. The loop ends once a delivery leaves the
    // writer with nothing to do. Call it on this object's thread, as sendPostedEvents() requires.
    do {
        writer_->wait();
        // What a job handed back: the icons, the count, a reload to write.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    } while (!writer_->idle());
}

std::optional<std::filesystem::path> WidgetPublisher::folder() const { return environment_.folder(); }

void WidgetPublisher::publish(const Monitor& monitor, Date now) {
    // Kept so that check() can publish by itself when the first widget appears; the monitor must
    // therefore outlive its use here.
    monitor_ = &monitor;
    checkInstalled(now);
    // The check just started answers later, so this flag comes from an earlier one. On the very
    // first call it ends here, and the check's answer calls publish() again if a widget was found.
    if (!hasWidgets_) return;
    const std::optional<SystemReading>& reading = monitor.reading();
    if (!reading) return;
    const auto shared = folder();
    if (!shared) return;
    WidgetSnapshot snapshot = makeSnapshot(monitor, *reading, now);
    std::set<std::string> names;
    for (const auto& [kind, culprits] : snapshot.busiest)
        for (const Culprit& culprit : culprits) names.insert(culprit.name);
    // The paths as they are now: the monitor moves on meanwhile.
    writer_->post([this, snapshot = std::move(snapshot), shared = *shared, names = std::move(names),
                   paths = monitor.culprits().paths(), now] {
        bool saved = true;
        // A failed save becomes a false flag handed to afterSave(), not an exception escaping into
        // the writer's thread.
        try {
            snapshot.save(shared);
        } catch (const std::exception& error) {
            qCDebug(logMonitor) << "The widget snapshot was not saved:" << error.what();
            saved = false;
        }
        QMetaObject::invokeMethod(
            this, [this, saved, names, paths, shared, now] { afterSave(saved, names, paths, shared, now); },
            Qt::QueuedConnection);
    });
}

void WidgetPublisher::afterSave(bool written, const std::set<std::string>& names,
                                const std::map<std::string, std::string>& paths, const std::filesystem::path& shared,
                                Date now) {
    // A failed save does not advance the count, so it neither uses up a reload turn nor writes
    // icons.
    if (!written) return;
    writeIcons(names, paths);
    ++publishCount_;
    const std::int64_t count = publishCount_;
    // With a reloadEvery of 5, for example, saves 1, 6 and 11 ask for a reload and the ones
    // between only replace the snapshot.
    const bool reload = count % reloadEvery == 1;
    // Told after the icons and the reload are written, in the order of the saves.
    writer_->post([this, shared, now, count, reload] {
        // When no reload is due, the request is skipped and `asked` is true, so nothing is logged.
        // A refused request is logged, but published() is still emitted with `reload` true.
        const bool asked = !reload || WidgetRegistry::requestReload(shared, now, count);
        QMetaObject::invokeMethod(
            this,
            [this, asked, reload] {
                if (!asked) qCDebug(logMonitor) << "The widgets were not asked to reload";
                emit published(reload);
            },
            Qt::QueuedConnection);
    });
}

void WidgetPublisher::checkInstalled(Date now) {
    // The interval counts from the start of the last check, whatever caused it, so a check set off
    // by the folder watch also postpones the periodic one.
    if (lastCheck_ && now.secondsSince(*lastCheck_) <= checkInterval) return;
    check(now);
}

void WidgetPublisher::check(Date now) {
    // At most one check is in flight. However many requests arrive meanwhile, they fold into a
    // single further check, which reads the files after the change that prompted them.
    if (checking_) {
        checkAgain_ = true;
        return;
    }
    checking_ = true;
    lastCheck_ = now;
    // The registrations are files: read on the writer, the answer taken here.
    writer_->post([this, shared = folder()] {
        // No shared folder and an unreadable answer both count as no widgets.
        const auto widgets = shared ? WidgetRegistry::installed(*shared) : std::nullopt;
        const bool found = widgets && !widgets->empty();
        QMetaObject::invokeMethod(
            this,
            [this, found, watched = folderToWatch(shared)] {
                // Cleared before anything below can call check() again, or that call would only
                // set checkAgain_ and wait for an answer that is not coming.
                checking_ = false;
                const bool had = hasWidgets_;
                hasWidgets_ = found;
                const bool moved = watched != watched_;
                watch(watched);
                emit checked();
                // Publishes only on the step from no widgets to some; later snapshots come from
                // the regular calls to publish().
                if (found && !had && monitor_) publish(*monitor_, environment_.now());
                // A repeated check looks for the folder afresh, so settleWatch() is needed only
                // when no repeat is due.
                if (checkAgain_) {
                    checkAgain_ = false;
                    check(environment_.now());
                } else if (moved) {
                    settleWatch();
                }
            },
            Qt::QueuedConnection);
    });
}

void WidgetPublisher::watch(const QString& folder) {
    if (folder == watched_) return;
    if (!watched_.isEmpty()) registrations_.removePath(watched_);
    // Takes the folder asked for even if addPath() then refuses it, so later checks that find the
    // same folder do not try it again.
    watched_ = folder;
    if (!folder.isEmpty() && !registrations_.addPath(folder))
        qCDebug(logMonitor) << "The widget registrations are not watched:" << folder;
}

// Looks once more after the watch has moved. The registrations' folder may have been created
// between the search for the nearest folder and the start of the watch, and no signal would tell
// of it; if the nearest folder now differs, a new check runs. One already under way makes that
// unnecessary.
void WidgetPublisher::settleWatch() {
    writer_->post([this, shared = folder()] {
        QMetaObject::invokeMethod(
            this,
            [this, watched = folderToWatch(shared)] {
                if (watched != watched_ && !checking_) check(environment_.now());
            },
            Qt::QueuedConnection);
    });
}

std::vector<std::optional<double>> WidgetPublisher::hourSeries(const Metric& metric, const History& history, Date now,
                                                                double divisor) {
    // Only a positive divisor: a machine whose memory size is unknown (0)
    // must not turn every minute into infinity.
    if (!(std::isfinite(divisor) && divisor > 0)) divisor = 1;
    std::vector<HistoryPoint> points = history.recent(metric, 3600, now);
    // The points are this function's own copy, so the history is untouched. With memory as the
    // metric, 8 GiB used over a 16 GiB divisor becomes 0.5.
    for (HistoryPoint& point : points) point.value /= divisor;
    std::vector<std::optional<double>> minutes = WidgetSnapshot::minutes(points, now, hourMinutes);
    // A minute that is not finite becomes an empty slot, not a removed one, so the others keep
    // their place in the hour.
    for (auto& minute : minutes) minute = finite(minute);
    return minutes;
}

std::vector<std::optional<double>> WidgetPublisher::sumSeries(const std::vector<std::optional<double>>& a,
                                                               const std::vector<std::optional<double>>& b) {
    // A minute is filled only when both series have it, since half a sum would look like a real
    // drop: {0.25, none} and {0.5, 0.5} give {0.75, none}. The result is as long as the shorter
    // input.
    std::vector<std::optional<double>> sum(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < sum.size(); ++i)
        if (a[i] && b[i]) sum[i] = *a[i] + *b[i];
    return sum;
}

// Without a reading only the identity, the connection state and the time last heard are filled in;
// the values stay empty.
WidgetSnapshot::OtherMac WidgetPublisher::otherMac(const WatchedMac& mac) {
    WidgetSnapshot::OtherMac other;
    other.id = mac.id;
    other.name = mac.name;
    other.isConnected = mac.isConnected;
    other.lastHeard = mac.lastHeard;
    if (const auto& reading = mac.reading) {
        if (reading->cpu) other.cpu = finite(reading->cpu->user + reading->cpu->system);
        if (reading->memory) other.memory = fraction(reading->memory->used, reading->memory->total);
        if (reading->sensors && !reading->sensors->groups.empty()) {
            std::optional<double> highest;
            // Takes the hottest of all sensor groups, where makeSnapshot() uses the CPU group
            // alone for this machine. Maxima of 55, NaN and 70 give 70; if none is finite the
            // temperature stays empty.
            for (const SensorGroupReading& group : reading->sensors->groups)
                if (std::isfinite(group.maximum) && (!highest || group.maximum > *highest)) highest = group.maximum;
            other.temperature = highest;
        }
        other.power = powerOf(*reading);
    }
    return other;
}

// Runs on the caller's thread, as it reads the monitor directly. Whatever the reading lacks stays
// unset instead of becoming 0, and measured doubles pass through finite() or fraction() so that
// the save can succeed.
WidgetSnapshot WidgetPublisher::makeSnapshot(const Monitor& monitor, const SystemReading& reading, Date now) const {
    WidgetSnapshot snapshot;
    snapshot.date = now;
    snapshot.name = environment_.computerName();
    const std::optional<MacFacts>& facts = monitor.facts();
    if (facts) snapshot.model = facts->productName;
    // Celsius also when no settings were supplied.
    snapshot.celsius = !environment_.settings ||
                       currentTemperatureUnit(*environment_.settings) == TemperatureUnit::celsius;

    WidgetSnapshot::Values& values = snapshot.now;
    if (reading.cpu) values.cpu = finite(reading.cpu->user + reading.cpu->system);
    if (reading.gpu) values.gpu = finite(reading.gpu->utilization);
    if (reading.memory) {
        values.memory = fraction(reading.memory->used, reading.memory->total);
        values.memoryUsed = reading.memory->used;
        values.memoryTotal = reading.memory->total;
        values.pressure = reading.memory->pressure;
    }
    if (reading.sensors)
        if (auto cpu = reading.sensors->group(SensorGroup::cpu)) values.temperature = finite(cpu->maximum);
    values.power = powerOf(reading);
    if (reading.network) {
        values.received = finite(reading.network->receivedPerSecond());
        values.sent = finite(reading.network->sentPerSecond());
    }
    if (reading.battery) {
        values.battery = finite(reading.battery->charge);
        values.charging = reading.battery->isCharging;
    }
    if (reading.volumes) {
        // Only the root volume is reported; without one among the volumes both disk values stay
        // unset.
        const auto root = std::find_if(reading.volumes->begin(), reading.volumes->end(),
                                       [](const VolumeReading& volume) { return volume.isRoot; });
        if (root != reading.volumes->end()) {
            values.diskFree = root->available;
            values.diskTotal = root->total;
        }
    }

    const History& history = monitor.history();
    // The machine's memory size; a size of 0 (not read) is no divisor.
    double memorySize = 1;
    if (facts && facts->memory > 0) memorySize = static_cast<double>(facts->memory);
    else if (reading.memory && reading.memory->total > 0) memorySize = static_cast<double>(reading.memory->total);
    // The parameter hides the outer `values`: here it is one series for the hour, not the current
    // figures.
    const auto series = [&](WidgetSnapshot::Series key, std::vector<std::optional<double>> values) {
        snapshot.hour[std::string(WidgetSnapshot::rawValue(key))] = std::move(values);
    };
    // The history keeps user and system time as separate metrics, so the total is added up minute
    // by minute.
    series(WidgetSnapshot::Series::cpu,
           sumSeries(hourSeries(Metric::cpuUser(), history, now, 1), hourSeries(Metric::cpuSystem(), history, now, 1)));
    series(WidgetSnapshot::Series::gpu, hourSeries(Metric::gpu(), history, now, 1));
    series(WidgetSnapshot::Series::memory, hourSeries(Metric::memoryUsed(), history, now, memorySize));
    series(WidgetSnapshot::Series::temperature, hourSeries(Metric::temperature(SensorGroup::cpu), history, now, 1));
    series(WidgetSnapshot::Series::power, hourSeries(Metric::systemPower(), history, now, 1));
    series(WidgetSnapshot::Series::received, hourSeries(Metric::networkIn(), history, now, 1));
    series(WidgetSnapshot::Series::sent, hourSeries(Metric::networkOut(), history, now, 1));

    for (CulpritKind kind : allCulpritKinds) {
        std::vector<Culprit> culprits = monitor.culprits().totals(kind, now.adding(-3600)).culprits;
        // Keeps the first entries in the order totals() returns them.
        if (culprits.size() > busiestKept) culprits.resize(busiestKept);
        // A value that is not finite becomes 0, so the entry keeps its name and publish() still
        // asks for its icon.
        for (Culprit& culprit : culprits)
            if (!std::isfinite(culprit.value)) culprit.value = 0;
        snapshot.busiest[std::string(rawValue(kind))] = std::move(culprits);
    }

    if (environment_.watched)
        for (const WatchedMac& mac : environment_.watched()) snapshot.others.push_back(otherMac(mac));
    return snapshot;
}

void WidgetPublisher::writeIcons(const std::set<std::string>& names, const std::map<std::string, std::string>& paths) {
    const auto shared = folder();
    // The icon theme answers on the main thread only; until the apps'
    // entries are read, the names wait for a later minute.
    if (!environment_.iconsReady()) return;
    for (const std::string& name : names) {
        // The order of these tests decides what is retried: a name without a known path, or
        // without a shared folder, is passed over before it is recorded, so a later save tries it
        // again.
        if (writtenIcons_.count(name)) continue;
        const auto path = paths.find(name);
        if (path == paths.end()) continue;
        if (!shared) continue;
        const std::filesystem::path url = WidgetSnapshot::iconURL(*shared, name);
        // Tried once a run, whatever happens next.
        writtenIcons_.insert(name);
        std::error_code error;
        // An icon file already there is kept, and a path that cannot be examined is skipped as
        // well.
        if (std::filesystem::exists(url, error) || error) continue;
        QImage source = environment_.icon(path->second);
        if (source.isNull()) continue;
        // The icon is fetched on this thread, while scaling, encoding and writing go to the
        // writer. afterSave() queues its reload request after these jobs, so the widgets are told
        // once the icons have been dealt with.
        writer_->post([url, source = std::move(source)] { writeWidgetIcon(url, source); });
    }
}

} // namespace tavrick
