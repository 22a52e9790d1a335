/*
 * Keeps the map of running apps from two sources: one scan of the control-group tree at the start,
 * and the service manager's unit signals after that. A new unit waits in pending_ while its
 * control group is asked for over the bus; its files are then read on the reader thread and the
 * result is queued back to this object's thread, where running_ changes and the signals are
 * emitted. Reader jobs work on copies of the options and leave the maps alone, which is why these
 * need no lock.
 */
#include "App/Events/AppLaunchWatcher.h"

#include "App/AppLog.h"
#include "App/Events/AppUnit.h"
#include "App/Events/DesktopEntry.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaObject>
#include <QStandardPaths>

#include <unistd.h>

namespace tavrick {

namespace {

const QString service = QStringLiteral("org.freedesktop.systemd1");
const QString managerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString manager = QStringLiteral("org.freedesktop.systemd1.Manager");

// Folders below the user manager's control group searched for app units.
constexpr int searchDepth = 3;

std::vector<std::string> environmentFolders() {
    std::vector<std::string> folders;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        folders.push_back(folder.toStdString());
    return folders;
}

} // namespace

// The defaults are filled in once here, so every job copies complete options. A timeout of 0 or
// less is replaced, since Qt reads -1 as its own default deadline.
AppLaunchWatcher::AppLaunchWatcher(QDBusConnection bus, Options options, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), options_(std::move(options)),
      reader_(std::make_unique<SerialWorker>("app-launches")) {
    if (options_.applicationFolders.empty()) options_.applicationFolders = environmentFolders();
    if (options_.locale.empty()) options_.locale = DesktopEntry::currentLocale();
    if (options_.callTimeout <= 0) options_.callTimeout = 5000;
}

AppLaunchWatcher::~AppLaunchWatcher() {
    // Running jobs still call invokeMethod on this object, so they must end before it does.
    // Answers already queued but not delivered are dropped by Qt along with the object.
    reader_->finish();
}

void AppLaunchWatcher::start() {
    if (started_) return;
    started_ = true;
    // Posted before listening begins, so on the one reader thread the scan comes ahead of any
    // lookup of an announced unit. It needs no bus: without one, the apps already running are
    // still found.
    reader_->post([this, options = options_] {
        auto found = seed(options);
        QMetaObject::invokeMethod(
            this, [this, found = std::move(found)]() mutable { seedFound(std::move(found)); }, Qt::QueuedConnection);
    });
    if (!bus_.isConnected()) {
        qCDebug(logMonitor) << "No session bus: launched apps are not seen";
        return;
    }
    listen();
}

// Before start() the bus is only stored, and start() listens on it. The early return keeps a
// connected bus from being listened to twice.
void AppLaunchWatcher::attach(QDBusConnection bus) {
    if (bus_.isConnected()) return;
    bus_ = std::move(bus);
    if (started_ && bus_.isConnected()) listen();
}

void AppLaunchWatcher::listen() {
    // The slots take the whole message: its arguments are checked there.
    bus_.connect(service, managerPath, manager, QStringLiteral("UnitNew"), this, SLOT(onUnitNew(QDBusMessage)));
    bus_.connect(service, managerPath, manager, QStringLiteral("UnitRemoved"), this, SLOT(onUnitRemoved(QDBusMessage)));
    // The manager only sends its unit signals to subscribers; a manager that
    // starts (again) later is subscribed to then.
    owner_ = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(owner_, &QDBusServiceWatcher::serviceRegistered, this, [this] { subscribe(); });
    // The registration watcher only reports a manager that appears later, so one already there is
    // subscribed to at once.
    subscribe();
}

void AppLaunchWatcher::subscribe() {
    const QDBusMessage call = QDBusMessage::createMethodCall(service, managerPath, manager, QStringLiteral("Subscribe"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, options_.callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<> reply = *finished;
        // A failed call is not repeated here; the next try comes when the manager registers on the
        // bus again.
        if (reply.isError()) {
            qCDebug(logMonitor) << "The user's service manager did not take the subscription:" << reply.error().message();
            return;
        }
        emit subscribed();
    });
}

// Picks the process that stands for the app: the hint if it is in the group, else the lowest pid.
// For a group of 812, 790 and 801, hint 801 gives 801, while hint 5000 or no hint gives 790. A
// group that cannot be read or lists no process gives back the hint, which may be absent.
std::optional<std::int32_t> AppLaunchWatcher::firstProcess(const Options& options, const std::string& controlGroup,
                                                           std::optional<std::int32_t> hint) {
    // The group is appended to a file path, so it must start with a slash, and ".." would lead out
    // of the control-group tree.
    if (controlGroup.empty() || controlGroup.front() != '/' || controlGroup.find("..") != std::string::npos)
        return hint;
    const auto procs = options.root.readText("/sys/fs/cgroup" + controlGroup + "/cgroup.procs", 1 << 20);
    if (!procs) return hint;
    std::optional<std::int32_t> lowest;
    for (std::string_view line : split(*procs, '\n')) {
        const auto pid = parseDecimalInteger(trimmed(line));
        if (!pid || *pid <= 0 || *pid > std::numeric_limits<std::int32_t>::max()) continue;
        const auto value = static_cast<std::int32_t>(*pid);
        // The launcher's own number for the app, when it is among them.
        if (hint && value == *hint) return value;
        if (!lowest || value < *lowest) lowest = value;
    }
    return lowest ? lowest : hint;
}

std::optional<RunningApp> AppLaunchWatcher::resolve(const std::string& unitName,
                                                    const std::optional<std::string>& controlGroup) const {
    return resolve(options_, unitName, controlGroup);
}

// Touches no member, so it can run on the reader thread. An unknown pid is told as 0, and both
// seed() and resolved() drop such an app.
std::optional<RunningApp> AppLaunchWatcher::resolve(const Options& options, const std::string& unitName,
                                                    const std::optional<std::string>& controlGroup) {
    const auto unit = AppUnit::parse(unitName);
    if (!unit) return std::nullopt;
    RunningApp app;
    app.unit = unitName;
    app.name = unit->fallbackName;
    std::optional<DesktopEntry> entry;
    // Candidates are tried in AppUnit's order, longest first, and the first one with a desktop
    // entry wins. A failed search resets the entry, so after the loop it is empty unless one was
    // found.
    for (const std::string& id : unit->desktopIDs)
        if ((entry = DesktopEntry::find(id, options.applicationFolders, options.locale))) break;
    if (entry && entry->name) app.name = *entry->name;
    const auto pid = controlGroup ? firstProcess(options, *controlGroup, unit->pidHint) : unit->pidHint;
    app.pid = pid.value_or(0);
    if (app.pid > 0) {
        std::error_code error;
        // The overload with an error code does not throw when the process has ended or its link
        // may not be read; the desktop entry's program then stands in.
        const auto exe =
            std::filesystem::read_symlink(options.root.path("/proc/" + std::to_string(app.pid) + "/exe"), error);
        if (!error && !exe.empty()) app.path = printable(exe.string(), 4096);
    }
    if (!app.path && entry && entry->program) app.path = entry->program;
    return app;
}

std::map<std::string, RunningApp> AppLaunchWatcher::seed(const Options& options) {
    std::map<std::string, RunningApp> running;
    // The user manager's control group is the part of our own up to its
    // "user@<uid>.service" folder.
    const auto own = options.root.readText("/proc/self/cgroup", 64 * 1024);
    if (!own) return running;
    std::string base;
    for (std::string_view line : split(*own, '\n')) {
        if (!startsWith(line, "0::/")) continue;
        const std::string_view path = line.substr(3);
        const std::string needle = "/user@" + std::to_string(::getuid()) + ".service";
        const auto at = path.find(needle);
        if (at != std::string_view::npos) base = std::string(path.substr(0, at + needle.size()));
    }
    if (base.empty()) return running;
    // Folders still to be listed, with their depth; the base is 0. With a search depth of 3, the
    // base, its slices and the slices in those are listed, and nothing deeper.
    std::vector<std::pair<std::string, int>> folders{{base, 0}};
    while (!folders.empty()) {
        auto [folder, depth] = folders.back();
        folders.pop_back();
        for (const std::string& name : options.root.list("/sys/fs/cgroup" + folder)) {
            const std::string child = folder + "/" + name;
            if (startsWith(name, "app-") && (endsWith(name, ".scope") || endsWith(name, ".service"))) {
                if (!options.root.exists("/sys/fs/cgroup" + child + "/cgroup.procs")) continue;
                if (auto app = resolve(options, name, child); app && app->pid > 0) running[name] = *app;
            } else if (depth + 1 < searchDepth && endsWith(name, ".slice")) {
                folders.emplace_back(child, depth + 1);
            }
        }
    }
    return running;
}

// No launched signal is sent for these apps, as they ran before watching began. A unit removed
// during the scan must be skipped: its removal signal has passed, so nothing would take it out of
// the map again.
void AppLaunchWatcher::seedFound(std::map<std::string, RunningApp> found) {
    for (auto& [unit, app] : found) {
        // Announced since (and so known better), or gone already.
        if (running_.count(unit) || pending_.count(unit) || removedWhileSeeding_.count(unit)) continue;
        running_.emplace(unit, std::move(app));
    }
    removedWhileSeeding_.clear();
    // Set before the signal, so that a slot asking isSeeded() gets true. From here on, removals
    // need no remembering.
    seeded_ = true;
    emit seeded();
}

void AppLaunchWatcher::resolved(const std::string& unit, std::optional<RunningApp> app) {
    // Removed while it was looked up: the quit is told by onUnitRemoved.
    if (!pending_.erase(unit)) return;
    // An app without a process is never added or announced, so its removal later emits no quit
    // either.
    if (!app || app->pid <= 0) return;
    running_[unit] = *app;
    emit launched(*app);
}

std::set<std::int32_t> AppLaunchWatcher::pids() const {
    std::set<std::int32_t> pids;
    for (const auto& [unit, app] : running_) pids.insert(app.pid);
    return pids;
}

void AppLaunchWatcher::onUnitNew(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 2 || message.signature() != QLatin1String("so")) return;
    const QString unitName = arguments[0].toString();
    const QDBusObjectPath path = qvariant_cast<QDBusObjectPath>(arguments[1]);
    const std::string unit = unitName.toStdString();
    // Most units are not apps and stop here, as does a unit already known or being looked up, so
    // one launch is not announced twice.
    if (!AppUnit::parse(unit) || running_.count(unit) || pending_.count(unit)) return;
    // Entered before the call goes out, so that a removal arriving before the answer can cancel
    // the lookup by erasing it.
    pending_.insert(unit);
    // Its control group tells its processes; scopes and services both have one.
    const QString interface = unitName.endsWith(QLatin1String(".scope")) ? QStringLiteral("org.freedesktop.systemd1.Scope")
                                                                         : QStringLiteral("org.freedesktop.systemd1.Service");
    QDBusMessage call = QDBusMessage::createMethodCall(service, path.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    call << interface << QStringLiteral("ControlGroup");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, options_.callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, unit](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        std::optional<std::string> group;
        // Without a group the lookup relies on the pid hint. Only scopes can carry one, so a
        // service whose group is unknown ends with pid 0 and is dropped.
        if (!reply.isError()) {
            const QString text = reply.value().variant().toString();
            if (!text.isEmpty()) group = text.toStdString();
        }
        // Saves reading files for a unit that has gone. resolved() checks again, because the
        // removal may also come while the job runs.
        if (!pending_.count(unit)) return;
        reader_->post([this, options = options_, unit, group] {
            auto app = resolve(options, unit, group);
            QMetaObject::invokeMethod(
                this, [this, unit, app = std::move(app)]() mutable { resolved(unit, std::move(app)); },
                Qt::QueuedConnection);
        });
    });
}

void AppLaunchWatcher::onUnitRemoved(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.empty() || !message.signature().startsWith(QLatin1Char('s'))) return;
    const std::string unit = arguments[0].toString().toStdString();
    pending_.erase(unit);
    if (started_ && !seeded_) removedWhileSeeding_.insert(unit);
    const auto found = running_.find(unit);
    if (found == running_.end()) return;
    // Copied because erasing destroys the entry. It is erased before the signal, so slots that
    // call apps() or pids() no longer see the app.
    const RunningApp app = found->second;
    running_.erase(found);
    emit quit(app);
}

} // namespace tavrick
