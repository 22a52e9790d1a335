#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>

#include "Support/FileSystemRoot.h"
#include "Support/SerialWorker.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QDBusServiceWatcher;

namespace tavrick {

// An application as its unit shows it.
struct RunningApp {
    std::string unit;
    std::string name;
    // The program it runs: the executable of its first process when it can
    // be read, else the program its desktop entry names.
    std::optional<std::string> path;
    std::int32_t pid = 0;

    bool operator==(const RunningApp&) const = default;
};

// Applications launched and quit, from the transient "app-*" units of the
// user's service manager (org.freedesktop.systemd1 on the session bus):
// `UnitNew` of such a unit is a launch and `UnitRemoved` its quit. An app's
// name and program come from its desktop entry; its pid is the first process
// in the unit's control group. The apps already running when watching
// starts are found in the control-group tree. Calls on the bus have a
// deadline and never block: a manager that is missing, vanishes or never
// answers only leaves apps unseen. The files an app is found in (the
// control groups, /proc, the desktop entries) are read on a thread of the
// watcher's own, one app after the other in the order announced; the
// answers come back on the watcher's thread.
class AppLaunchWatcher : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The "applications" folders, earliest first; the environment's when empty.
        std::vector<std::string> applicationFolders;
        // "ll_CC"; the user's when empty.
        std::string locale;
        // Where /proc and /sys/fs/cgroup are read.
        FileSystemRoot root = FileSystemRoot::fromEnvironment();
        // Milliseconds a call on the bus may take.
        int callTimeout = 5000;
    };

    AppLaunchWatcher(QDBusConnection bus, Options options, QObject* parent = nullptr);
    ~AppLaunchWatcher() override;

    // Starts finding the running apps (`seeded` tells when they are found)
    // and listening; a second call does nothing.
    void start();
    // Watches on `bus` from now on, when it had none: the session bus may
    // answer long after the program started.
    void attach(QDBusConnection bus);

    // The pids of the apps running, as far as seen.
    std::set<std::int32_t> pids() const;
    // Whether the apps running at the start have been found.
    bool isSeeded() const { return seeded_; }
    const std::map<std::string, RunningApp>& apps() const { return running_; }

    // The app a unit stands for, with its pid found from its control group
    // (a path below the cgroup file system's root); nothing when the unit is
    // not an app's.
    std::optional<RunningApp> resolve(const std::string& unit, const std::optional<std::string>& controlGroup) const;
    static std::optional<RunningApp> resolve(const Options& options, const std::string& unit,
                                             const std::optional<std::string>& controlGroup);

signals:
    void launched(const tavrick::RunningApp& app);
    void quit(const tavrick::RunningApp& app);
    // The manager answered the subscription (tests wait for it).
    void subscribed();
    // The apps running at the start are found: apps() and pids() hold them.
    void seeded();

private slots:
    void onUnitNew(const QDBusMessage& message);
    void onUnitRemoved(const QDBusMessage& message);

private:
    // Listens to the service manager on the bus.
    void listen();
    void subscribe();
    static std::map<std::string, RunningApp> seed(const Options& options);
    void seedFound(std::map<std::string, RunningApp> found);
    void resolved(const std::string& unit, std::optional<RunningApp> app);
    static std::optional<std::int32_t> firstProcess(const Options& options, const std::string& controlGroup,
                                                    std::optional<std::int32_t> hint);

    QDBusConnection bus_;
    Options options_;
    bool started_ = false;
    bool seeded_ = false;
    QDBusServiceWatcher* owner_ = nullptr;
    std::map<std::string, RunningApp> running_;
    // Units announced and still being looked up.
    std::set<std::string> pending_;
    // Units that went while the running apps were being found.
    std::set<std::string> removedWhileSeeding_;
    // Reads the files; its jobs post back to this object, so it is
    // finished first when the object goes.
    std::unique_ptr<SerialWorker> reader_;
};

} // namespace tavrick
