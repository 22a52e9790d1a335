#pragma once

#include "ClosedSocketWatch.h"
#include "EnergySampling.h"
#include "FanBoostThread.h"
#include "HelperService.h"
#include "HelperSettings.h"
#include "Listener.h"
#include "HelperWorkThread.h"
#include "SleepWatcher.h"

#include <QObject>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;
class QTimer;

namespace tavrick {
class PolkitAuthority;
}

namespace tavrick {

// The helper as the service manager runs it: gives back fans an earlier
// helper left taken, serves the application on the socket it was handed,
// gives the fans back around sleep and on SIGTERM, and exits (always with
// status 0) when idle for a minute (a client waiting to be taken is no
// idleness) or when its executable was replaced.
// The fans, every process's figures and the drives' health logs are worked
// on threads of their own: the event loop only serves.
class Daemon final : public QObject {
    Q_OBJECT
public:
    // A file's identity and modification time: a replaced or rewritten
    // executable has another.
    struct ExecutableStamp {
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        bool operator==(const ExecutableStamp& other) const {
            return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
                   modified.tv_nsec == other.modified.tv_nsec;
        }
    };
    struct Environment {
        HelperSettings settings;
        std::shared_ptr<HelperLog> log;
        std::shared_ptr<const Clock> clock;
        std::shared_ptr<ToolLauncher> launcher;
        // Opens fan control; FanControl::open on the machine when empty.
        std::function<std::unique_ptr<FanControl>()> openControl;
        // Ends the run with a status (the event loop's exit when empty).
        std::function<void(int)> exit;
        // Runs after each housekeeping check that found the helper still
        // needed (nothing when empty).
        std::function<void()> checked;
        // The running executable's path, resolved once at start (its
        // /proc/self/exe link when empty).
        std::optional<std::string> executable;
        bool watchSleep = true;
    };

    explicit Daemon(Environment environment, QObject* parent = nullptr);
    ~Daemon() override;

    // Start-up, in order: sleep and wake, SIGTERM, the start stamp and the
    // housekeeping timer, then, once the fans an earlier helper left taken
    // are given back, the listener. `terminationSignal` is a signalfd for
    // SIGTERM (or -1).
    void start(int listeningSocket, int terminationSignal);

    // Gives the fans back, then runs `done` (which lets the sleep proceed).
    void willSleep(std::function<void()> done);
    void poweredOn();
    void terminate();
    void housekeeping();

    FanBoostThread& fans() { return *fans_; }
    EnergySampling& energy() { return *energy_; }
    Listener& listener() { return *listener_; }

    static std::optional<ExecutableStamp> executableStamp(const std::string& path);
    // The path /proc/self/exe names; nothing when the file is gone.
    static std::optional<std::string> ownExecutable();

private:
    void finish(int status);
    // Whether a client waits on the listening socket to be taken.
    bool clientWaiting() const;

    Environment environment_;
    std::unique_ptr<EnergySampling> energy_;
    FanBoostThread* fans_ = nullptr;
    HelperWorkThread* processReads_ = nullptr;
    HelperWorkThread* driveReads_ = nullptr;
    ClosedSocketWatch* closedSockets_ = nullptr;
    HelperContext context_;
    PolkitAuthority* authority_ = nullptr;
    Listener* listener_ = nullptr;
    SleepWatcher* sleep_ = nullptr;
    QSocketNotifier* signals_ = nullptr;
    QTimer* housekeeping_ = nullptr;
    int listening_ = -1;
    std::optional<std::string> executable_;
    std::optional<ExecutableStamp> startStamp_;
    bool finished_ = false;
};

} // namespace tavrick
