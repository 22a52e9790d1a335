#pragma once

#include "Support/LoopTimer.h"
#include "App/Monitor/Monitor.h"
#include "History/HistoryEvent.h"
#include "Models/Network/NetworkProbe.h"
#include "NetworkDiagnostics/NetworkState.h"
#include "NetworkDiagnostics/OutageDetector.h"
#include "NetworkDiagnostics/PublicAddress.h"
#include "Support/Clock.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrick {

class NetworkChanges;
class SettingsStore;

// Watches this machine's network for the whole run, window or not: pings the
// router (and the internet target while internet checks are on) 10 s after
// each probe ended, hands the round trips to the monitor's history, turns
// three counted misses in a row into an outage; lets bursts of configuration
// changes settle for 3 s before recording a network or Wi-Fi change; keeps
// the public address, asked when the last ask is 600 s old and 5 s after a
// settled change. Main thread only.
class NetworkWatcher final : public QObject {
    Q_OBJECT
public:
    static constexpr double probePeriod = 10;     // seconds after a probe ends
    static constexpr std::int64_t outageMisses = 3;
    static constexpr double quietAfterWake = 30;  // seconds in which probes do not count
    static constexpr double settleDelay = 3;
    static constexpr double addressDelay = 5;     // after a settled change
    static constexpr double addressMaxAge = 600;
    static constexpr const char* internetChecksKey = "network.internetChecks";
    static constexpr const char* lastPublicAddressKey = "network.lastPublicAddress";

    // What the watcher announces; each one decides from its own alert
    // setting whether a notification is posted.
    struct Notices {
        std::function<void(Date since, bool routerDown)> internetLost;
        std::function<void(double after)> internetBack;
        std::function<void(const NetworkState& state)> networkChanged;
        std::function<void(const std::string& address, const std::optional<std::string>& country)>
            publicAddressChanged;
    };

    struct Environment {
        std::shared_ptr<const Clock> clock = SystemClock::shared();
        // Without a store internet checks are off.
        SettingsStore* settings = nullptr;
        // A boot-time timer when empty.
        std::function<std::unique_ptr<LoopTimer>()> makeTimer;
        // NetworkProbe::run when empty.
        NetworkProbe::Run probe;
        // NetworkState::read when empty.
        std::function<NetworkState()> readState;
        // Whether start() subscribes to the kernel's network changes
        // (tests that call settle() themselves turn it off).
        bool watchChanges = true;
        // The connection model's currentPublicAddress(): one fetch shared
        // with what the views show. Without it no address is kept.
        std::function<QCoro::Task<std::optional<PublicAddress>>()> currentPublicAddress;
        // The live monitor's recordPings and record.
        std::function<void(Monitor::Ping router, Monitor::Ping internet, Date at)> recordPings;
        std::function<void(const HistoryEvent& event)> record;
        Notices notices;
    };

    explicit NetworkWatcher(Environment environment, QObject* parent = nullptr);
    ~NetworkWatcher() override;

    // Reads the state, subscribes to changes and starts the probe loop; once.
    void start();
    bool isStarted() const { return started_; }
    // For every network-configuration change: waits for the burst to settle.
    void settle();
    // At every wake from sleep: probes within the next 30 s do not count.
    void didWake();

    const std::optional<NetworkState>& state() const { return state_; }
    std::optional<Date> lostSince() const { return outages_.lostSince(); }
    std::optional<Date> quietUntil() const { return quietUntil_; }
    // How many probes have ended (tests wait on probeFinished).
    std::int64_t probes() const { return probes_; }

signals:
    void probeFinished();
    // A settled change was compared with the last state.
    void settled();

private:
    bool internetChecks() const;
    QCoro::Task<void> runLoop();
    QCoro::Task<void> probe();
    QCoro::Task<void> settleTask(std::uint64_t generation);
    QCoro::Task<void> checkPublicAddress();
    void record(HistoryEvent event);

    Environment environment_;
    std::unique_ptr<NetworkChanges> changes_;
    bool started_ = false;
    std::optional<NetworkState> state_;
    OutageDetector outages_{probePeriod, outageMisses};
    std::optional<Date> quietUntil_;
    // Monotonic seconds of this watcher's last public-address ask.
    std::optional<double> addressAt_;
    std::uint64_t settleGeneration_ = 0;
    LoopTimer* settleTimer_ = nullptr;
    std::int64_t probes_ = 0;
};

} // namespace tavrick
