#pragma once

#include "App/Services/HelperService.h"
#include "Models/FanBoostHelper.h"
#include "Models/HelperSetupProgram.h"
#include "Fans/FanBoostRequest.h"
#include "Fans/FanBoostStatus.h"
#include "Fans/HelperProtocol.h"
#include "Readings/Processes/RawProcessUsage.h"
#include "Readings/Storage/DriveHealth.h"
#include "Support/Clock.h"
#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLocalSocket;
class QTimer;

namespace tavrick {

// The application's side of the privileged helper: installs and removes its
// systemd units (one pkexec prompt), tells from systemd whether it is
// installed, and keeps one connection to its socket while it is, over which
// it asks for the Fan Boost, power sampling, every user's processes, the
// drives' health and the final counts of closed sockets. Every call has a
// time limit and takes its reply once. The helper exits when idle; the
// next call connects again (and the service manager starts it again).
// Main thread only.
class HelperClient final : public QObject, public HelperService, public FanBoostHelper {
    Q_OBJECT
public:
    // Whether the setup ran well, and why not in a sentence.
    using SetupResult = HelperSetupProgram::Result;
    struct Environment {
        std::string socketPath;
        // The state of the helper's socket unit as systemd reports its unit
        // file ("enabled", "disabled", ...); nothing when systemd cannot say.
        std::function<QCoro::Task<std::optional<std::string>>()> unitFileState;
        // Runs the setup script through pkexec ("install" or "uninstall").
        std::function<QCoro::Task<SetupResult>(const std::string& action)> runSetup;
        // What this program is to the installed helper (read while the
        // helper is installed); this very copy when not given.
        std::function<QCoro::Task<InstalledCopy>()> installedCopy;
        // Where the one Tavrick the helper serves is installed.
        std::string installedApplication;
        // The helper must run as this user (root).
        std::uint32_t helperUser = 0;
        std::chrono::milliseconds timeout{10000};
        std::shared_ptr<const Clock> clock;

        // The installed machine's: systemd over D-Bus, pkexec, root.
        static Environment system();
    };
    using ClosedSocket = ClosedTCPSocket;

    explicit HelperClient(Environment environment, QObject* parent = nullptr);
    ~HelperClient() override;

    // The application's one client.
    static HelperClient& shared();

    // HelperService.
    State state() const override { return state_; }
    std::string failure() const override { return failure_; }
    InstalledCopy installedCopy() const override { return installedCopy_; }
    const std::string& installedApplication() const { return environment_.installedApplication; }
    QCoro::Task<void> refresh() override;
    QCoro::Task<std::optional<std::map<std::int32_t, RawProcessUsage>>> processUsage() override;
    bool samplesEnergy() const override { return samplesEnergy_; }
    std::optional<Date> energyRequested() const override { return energyRequested_; }
    QCoro::Task<void> setEnergySampling(std::int64_t milliseconds, bool force) override;

    // Installs the units and enables the socket (from a build: copies this
    // build in the installed copy's place first); the state says how it went.
    QCoro::Task<void> install();
    // Gives the fans back, disconnects and removes the units.
    QCoro::Task<void> uninstall();
    void disconnect();
    bool isConnected() const { return connected_; }

    QCoro::Task<std::optional<FanBoostStatus>> fanBoostStatus();
    // Accepted, and the helper's sentence.
    QCoro::Task<std::pair<bool, std::optional<std::string>>> setFanBoost(const FanBoostRequest& request);
    // The last request the helper accepted over the current connection.
    const std::optional<FanBoostRequest>& fanBoostSent() const { return fanBoostSent_; }
    QCoro::Task<std::optional<std::vector<DriveHealth>>> driveHealth() override;
    // The TCP sockets closed since the last call, with their final counts
    // (nothing new on the first call, which starts the watching).
    QCoro::Task<std::optional<std::vector<ClosedSocket>>> closedSockets() override;
    // Closures the helper said it no longer had when asked (other programs
    // closed more sockets between two calls than it keeps): the bytes those
    // sockets moved after their last sample go uncounted. Said in the log
    // at most once a minute.
    std::uint64_t closedSocketsLost() const { return closedSocketsLost_; }
    // Asks the helper for the energy counters its relay sampled last and
    // hands them to the energy readers (the counters are root's: no file
    // holds them for others). Runs once per relay interval by itself while
    // the helper samples energy; false when none came.
    QCoro::Task<bool> readEnergyCounters();
    // How often the counters are asked for now; nothing while the helper
    // does not sample energy.
    std::optional<std::chrono::milliseconds> energyCountersEvery() const;

    // FanBoostHelper.
    State helperState() const override { return state_; }
    std::optional<FanBoostRequest> sentRequest() const override { return fanBoostSent_; }
    QCoro::Task<std::pair<bool, std::optional<std::string>>> sendFanBoost(const FanBoostRequest& request) override {
        return setFanBoost(request);
    }
    QCoro::Task<std::optional<FanBoostStatus>> readFanBoostStatus() override { return fanBoostStatus(); }

    // The sentence of a Fan Boost asked for without the helper.
    static std::string helperMissingText();

signals:
    void stateChanged();
    void connectedChanged();
    void samplesEnergyChanged();

private:
    struct Call;
    // The reply to one request; nothing on a transport error (`error` then
    // says why) or a time-out.
    QCoro::Task<std::optional<Json>> call(const char* method, Json args, std::string* error = nullptr);
    QCoro::Task<QLocalSocket*> activeConnection(std::string* error);
    void setState(State state, std::string failure = {});
    void setConnected(bool connected);
    void setSamplesEnergy(bool samples);
    void readReplies();
    // The helper went away: every call waiting on it ends with `error`.
    void connectionLost(const std::string& error);
    // Counts (and logs, at most once a minute) closures the helper lost.
    void noteLostClosures(std::uint64_t lost);

    Environment environment_;
    State state_ = State::notInstalled;
    std::string failure_;
    InstalledCopy installedCopy_ = InstalledCopy::thisProgram;
    bool connected_ = false;
    bool samplesEnergy_ = false;
    std::int64_t energyInterval_ = 0;
    std::optional<Date> energyRequested_;
    std::optional<FanBoostRequest> fanBoostSent_;
    QLocalSocket* socket_ = nullptr;
    std::unique_ptr<HelperProtocol::FrameReader> reader_;
    std::uint64_t nextID_ = 1;
    std::map<std::uint64_t, std::shared_ptr<Call>> pending_;
    std::uint64_t closedSocketsMark_ = 0;
    std::uint64_t closedSocketsLost_ = 0;
    // Lost closures not yet in the log, and when the log last said so.
    std::uint64_t lostUnlogged_ = 0;
    std::optional<double> lostLoggedAt_;
    QTimer* energyTimer_ = nullptr;
    bool readingCounters_ = false;
};

} // namespace tavrick
