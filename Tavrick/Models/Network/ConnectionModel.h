#pragma once

#include "Support/LoopTimer.h"
#include "Models/Network/NetworkProbe.h"
#include "NetworkDiagnostics/PublicAddress.h"
#include "NetworkDiagnostics/PublicAddressFetch.h"
#include "NetworkDiagnostics/SpeedTest.h"
#include "Support/Clock.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QNetworkAccessManager;

namespace tavrick {

class SettingsStore;

// The live connection diagnostics the network views show: the router, the
// last round trips to it and to the internet target, the public address and
// the kept speed tests. It checks only while a view looks (startViewing /
// stopViewing): every 2 s after the previous check ended. The network watcher
// asks it for the public address, so the address shown and the address
// recorded come from one fetch. Main thread only; every change signal fires
// only when the value really differs.
class ConnectionModel final : public QObject {
    Q_OBJECT
public:
    static constexpr double checkPeriod = 2;        // seconds between checks
    static constexpr std::size_t tripsKept = 30;    // per target
    static constexpr std::size_t testsKept = 10;
    static constexpr double addressMaxAge = 600;    // seconds
    static constexpr int speedTestSeconds = 20;
    static constexpr auto addressTimeout = std::chrono::seconds(5);
    static constexpr const char* internetChecksKey = "network.internetChecks";
    static constexpr const char* speedTestsKey = "network.speedTests";

    // What one fetch of the public-address page gave: a failed request
    // keeps the last address, an answer without one clears it.
    using AddressReply = PublicAddressReply;
    using AddressFetch = std::function<QCoro::Task<AddressReply>()>;
    // Runs one speed test of the given seconds without blocking the caller;
    // a stop ends it at once, without a result.
    using SpeedTestRun = std::function<QCoro::Task<std::optional<SpeedTest>>(int seconds, std::stop_token stop)>;

    struct Environment {
        std::shared_ptr<const Clock> clock = SystemClock::shared();
        // Without a store internet checks are off and nothing is kept.
        SettingsStore* settings = nullptr;
        // A boot-time timer when empty.
        std::function<std::unique_ptr<LoopTimer>()> makeTimer;
        // NetworkProbe::run when empty.
        NetworkProbe::Run probe;
        // The diagnostic page over HTTPS with a 5 s time-out when empty.
        AddressFetch fetchAddress;
        // SpeedTest::run of these tools on a pool thread when empty.
        SpeedTestRun speedTest;
        SpeedTest::Tools speedTestTools;
        // Whether a tool is there to test with; when empty, SpeedTest::hasTool
        // of these tools, or always with a `speedTest` given.
        std::function<bool()> hasSpeedTool;
        // Every new speed test result, for the event recorder's speed-test event.
        std::function<void(const SpeedTest&)> recordSpeedTest;
    };

    explicit ConnectionModel(Environment environment, QObject* parent = nullptr);
    // Ends a speed test that runs, so that nothing waits for its tool.
    ~ConnectionModel() override;

    const std::optional<std::string>& router() const { return router_; }
    const std::vector<std::optional<double>>& routerTrips() const { return routerTrips_; }
    const std::vector<std::optional<double>>& internetTrips() const { return internetTrips_; }
    const std::optional<PublicAddress>& publicAddress() const { return publicAddress_; }
    const std::vector<SpeedTest>& tests() const { return tests_; }
    bool isTesting() const { return isTesting_; }
    // The last press of Test Speed found no tool to test with.
    bool speedToolMissing() const { return speedToolMissing_; }
    std::int64_t viewers() const { return viewers_; }
    bool isChecking() const { return loopRunning_; }

    // A visible view holds one viewer; the first starts the check loop, the
    // last one's release stops it.
    void startViewing();
    void stopViewing();

    // Fetches the public address when internet checks are on and the last
    // ask is more than 600 s old (or there was none).
    QCoro::Task<void> refreshAddressIfStale();
    // Always fetches (when internet checks are on) and answers the address
    // as it then stands: the previous one when the fetch failed, nothing
    // when the answer held no address. Nothing while internet checks are
    // off.
    QCoro::Task<std::optional<PublicAddress>> currentPublicAddress();

    // Starts a speed test unless one runs; returns at once.
    void runSpeedTest();
    // Ends the speed test that runs, if any, at once and without a result;
    // no test starts after (the application is quitting).
    void stopSpeedTest();

    // One check of the loop (for tests that drive checks by hand).
    QCoro::Task<void> check();

signals:
    void routerChanged();
    void routerTripsChanged();
    void internetTripsChanged();
    void publicAddressChanged();
    void testsChanged();
    void isTestingChanged();
    void speedToolMissingChanged();
    // A speed test ended (with or without a result).
    void speedTestFinished();

private:
    bool internetChecks() const;
    QCoro::Task<void> runLoop(std::uint64_t generation);
    QCoro::Task<void> loadPublicAddress();
    QCoro::Task<void> speedTestTask();
    void setRouter(std::optional<std::string> router);
    void setPublicAddress(std::optional<PublicAddress> address);
    void setTesting(bool testing);
    void appendTrip(std::vector<std::optional<double>>& trips, std::optional<double> trip, void (ConnectionModel::*changed)());
    void loadTests();

    Environment environment_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::optional<std::string> router_;
    std::vector<std::optional<double>> routerTrips_;
    std::vector<std::optional<double>> internetTrips_;
    std::optional<PublicAddress> publicAddress_;
    std::vector<SpeedTest> tests_;
    bool isTesting_ = false;
    bool speedToolMissing_ = false;
    std::int64_t viewers_ = 0;
    // Bumped at each stop, so a loop from before ends at its next step.
    std::uint64_t loopGeneration_ = 0;
    bool loopRunning_ = false;
    LoopTimer* loopTimer_ = nullptr;
    // Monotonic seconds of the last ask.
    std::optional<double> addressAt_;
    std::optional<std::string> addressRouter_;
    std::stop_source speedTestStop_;
};

} // namespace tavrick
