#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>

#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <map>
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
// answers only leaves apps unseen.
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

    // Finds the running apps and starts listening; a second call does nothing.
    void start();

    // The pids of the apps running, as far as seen.
    std::set<std::int32_t> pids() const;
    const std::map<std::string, RunningApp>& apps() const { return running_; }

    // The app a unit stands for, with its pid found from its control group
    // (a path below the cgroup file system's root); nothing when the unit is
    // not an app's.
    std::optional<RunningApp> resolve(const std::string& unit, const std::optional<std::string>& controlGroup) const;

signals:
    void launched(const tavrick::RunningApp& app);
    void quit(const tavrick::RunningApp& app);
    // The manager answered the subscription (tests wait for it).
    void subscribed();

private slots:
    void onUnitNew(const QDBusMessage& message);
    void onUnitRemoved(const QDBusMessage& message);

private:
    void subscribe();
    void seed();
    std::optional<std::int32_t> firstProcess(const std::string& controlGroup, std::optional<std::int32_t> hint) const;

    QDBusConnection bus_;
    Options options_;
    bool started_ = false;
    QDBusServiceWatcher* owner_ = nullptr;
    std::map<std::string, RunningApp> running_;
    // Units announced and still being looked up.
    std::set<std::string> pending_;
};

} // namespace tavrick
