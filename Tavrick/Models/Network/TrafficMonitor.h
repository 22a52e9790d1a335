#pragma once

#include "Support/LoopTimer.h"
#include "NetworkDiagnostics/AddressScope.h"
#include "NetworkDiagnostics/NetTop.h"
#include "NetworkDiagnostics/TransportProtocol.h"
#include "Support/Clock.h"
#include "Support/Date.h"
#include "Support/FileSystemRoot.h"

#include <QObject>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The live traffic of each process and its sockets, sampled from the traffic
// table only while at least one visible view asks for it, each pass 2 s after
// the previous one was applied. Rates are per second against the previous
// sample, summed from the sockets' counters. Main thread only; every change
// signal fires only when the value really differs. The table and the
// processes' paths and app scopes are read on a pool thread, so the
// interface thread never waits on /proc.
class TrafficMonitor final : public QObject {
    Q_OBJECT
public:
    struct Connection {
        std::string id;
        TransportProtocol transport = TransportProtocol::tcp;
        Endpoint local;
        Endpoint remote;
        std::optional<std::string> state;
        std::uint64_t bytesIn = 0;
        std::uint64_t bytesOut = 0;
        double inPerSecond = 0;
        double outPerSecond = 0;
        // Of the remote address; nothing without one.
        std::optional<AddressScope> scope;
        bool isListener = false;
        Date firstSeen;

        bool operator==(const Connection&) const = default;

        // The well-known service of the remote port, or of the local port
        // for a listener; nothing when that port is absent or unknown.
        std::optional<std::string> serviceName() const;
        // "address:port" ("[v6]:port"), "*" for an absent port, "–" without
        // a remote address.
        std::string remoteText() const;
    };

    struct ProcessTraffic {
        std::int32_t pid = 0;
        std::string name;
        std::optional<std::string> path;
        std::optional<std::int32_t> responsiblePID;
        std::optional<std::string> responsiblePath;
        std::uint64_t bytesIn = 0;
        std::uint64_t bytesOut = 0;
        double inPerSecond = 0;
        double outPerSecond = 0;
        // Only while a demand wants sockets.
        std::vector<Connection> connections;

        bool operator==(const ProcessTraffic&) const = default;

        // The sockets that are neither listeners nor in state "Listen".
        std::vector<Connection> activeConnections() const;
    };

    static constexpr double passPeriod = 2; // seconds after a pass was applied

    using Sample = std::function<QCoro::Task<std::optional<std::vector<NetTopProcess>>>(bool connections)>;

    struct Environment {
        std::shared_ptr<const Clock> clock = SystemClock::shared();
        // A boot-time timer when empty.
        std::function<std::unique_ptr<LoopTimer>()> makeTimer;
        // NetTop::sample when empty.
        Sample sample;
        // Where the processes' paths and app scopes are read.
        FileSystemRoot root = FileSystemRoot::fromEnvironment();
    };

    explicit TrafficMonitor(Environment environment, QObject* parent = nullptr);
    ~TrafficMonitor() override;

    const std::vector<ProcessTraffic>& processes() const { return processes_; }
    // When the last sample that followed an earlier one was applied, whatever
    // it held: nothing before a second sample (no rates measured yet).
    const std::optional<Date>& updated() const { return updated_; }
    // The latest pass could not read the traffic table.
    bool failed() const { return failed_; }
    bool isRunning() const { return loopRunning_; }
    bool wantsConnections() const { return wantsConnections_; }

    // Registers or updates a view's demand; the first starts sampling.
    void require(const QUuid& demand, bool connections);
    // Drops a demand; the last one stops sampling (the rows stay).
    void release(const QUuid& demand);

    // Applies one sample, filling the sockets when `connections` (for tests
    // that drive samples by hand: the processes are looked up on the
    // calling thread).
    void apply(const std::vector<NetTopProcess>& sample, bool connections);

signals:
    void processesChanged();
    void updatedChanged();
    void failedChanged();
    // A pass ended (tests wait on it).
    void passFinished();

private:
    struct Identity {
        std::string name;
        std::optional<std::string> path;
        std::optional<std::int32_t> responsible;
    };
    struct Counters {
        std::uint64_t in = 0;
        std::uint64_t out = 0;
    };
    // What /proc tells of one process of a sample: its identity (the kept
    // one when its pid is known) and the path of the process responsible
    // for it.
    struct Lookup {
        Identity who;
        std::optional<std::string> responsiblePath;
    };
    // The lookups of every process of `sample`, in order, as applying it
    // would make them with `known` as the identity cache. Any thread.
    static std::vector<Lookup> lookUp(const FileSystemRoot& root, std::map<std::int32_t, Identity> known,
                                      const std::vector<NetTopProcess>& sample);
    // The same on a pool thread.
    static QCoro::Task<std::vector<Lookup>> lookUpOffThread(FileSystemRoot root, std::map<std::int32_t, Identity> known,
                                                            std::vector<NetTopProcess> sample);

    QCoro::Task<void> runLoop(std::uint64_t generation);
    void apply(const std::vector<NetTopProcess>& sample, bool connections, const std::vector<Lookup>& lookups);
    void setProcesses(std::vector<ProcessTraffic> processes);
    void setUpdated(std::optional<Date> updated);
    void setFailed(bool failed);

    Environment environment_;
    std::vector<ProcessTraffic> processes_;
    std::optional<Date> updated_;
    bool failed_ = false;
    std::map<QUuid, bool> demands_;
    bool wantsConnections_ = false;
    bool loopRunning_ = false;
    std::uint64_t loopGeneration_ = 0;
    LoopTimer* loopTimer_ = nullptr;
    std::map<std::string, Counters> previous_;
    std::map<std::string, Date> firstSeen_;
    std::map<std::int32_t, Identity> names_;
    // Monotonic seconds of the last applied sample: rates are measured on a
    // clock that wall-clock changes do not move.
    std::optional<double> lastSample_;
};

} // namespace tavrick
