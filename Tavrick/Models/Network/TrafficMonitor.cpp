/*
 * Turns periodic samples of per-process socket counters into rows with rates. The first demand
 * starts a coroutine that takes a sample, looks up its processes on a pool thread, applies both
 * and then sleeps on a timer; dropping the last demand ends it by moving the generation on, which
 * the coroutine compares with its own after its waits. Applying a sample sets each socket's
 * counters against those kept from the sample before, so the first sample after a start only lays
 * down the baseline. The kept counters, first-seen times and identities are cut down to what the
 * latest sample held.
 */
#include "Models/Network/TrafficMonitor.h"

#include "NetworkDiagnostics/ServiceNames.h"
#include "Readings/Processes/ProcessSampler.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <algorithm>
#include <set>

namespace tavrick {

namespace {

// "c<pid> tcp4 <local>:<port>><remote>:<port>"; IPv6 addresses unbracketed.
std::string baseKey(std::int32_t pid, const NetTopConnection& socket) {
    std::string key = "c" + std::to_string(pid) + " ";
    key += socket.transport == TransportProtocol::udp ? "udp" : "tcp";
    key += socket.ipv6 ? "6 " : "4 ";
    key += socket.local.address.value_or("*") + ":" + std::to_string(socket.local.port.value_or(0));
    key += ">";
    key += socket.remote.address.value_or("*") + ":" + std::to_string(socket.remote.port.value_or(0));
    return key;
}

// Bytes moved since the stored sample: 1500 after 1000 gives 500. 200 after 1000 gives 200, where
// the unsigned subtraction would wrap to a huge number. With nothing stored the whole counter
// counts.
std::uint64_t delta(std::uint64_t current, std::optional<std::uint64_t> stored) {
    // A counter that went down belongs to a socket that began anew.
    if (!stored || current < *stored) return current;
    return current - *stored;
}

} // namespace

std::optional<std::string> TrafficMonitor::Connection::serviceName() const {
    const std::optional<std::uint16_t> port = isListener ? local.port : remote.port;
    if (!port) return std::nullopt;
    return ServiceNames::name(*port, transport);
}

std::string TrafficMonitor::Connection::remoteText() const {
    if (!remote.address) return "\u2013";
    // A colon in the address means IPv6, which needs brackets to keep the port apart: "::1" with
    // port 443 becomes "[::1]:443".
    std::string text = remote.address->find(':') != std::string::npos ? "[" + *remote.address + "]" : *remote.address;
    text += ":";
    text += remote.port ? std::to_string(*remote.port) : "*";
    return text;
}

std::vector<TrafficMonitor::Connection> TrafficMonitor::ProcessTraffic::activeConnections() const {
    std::vector<Connection> active;
    for (const Connection& connection : connections)
        if (!connection.isListener && connection.state != "Listen") active.push_back(connection);
    return active;
}

TrafficMonitor::TrafficMonitor(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    if (!environment_.makeTimer) environment_.makeTimer = [] { return std::make_unique<BootLoopTimer>(); };
    if (!environment_.sample) environment_.sample = [](bool connections) { return NetTop::sample(connections); };
}

TrafficMonitor::~TrafficMonitor() = default;

void TrafficMonitor::require(const QUuid& demand, bool connections) {
    // Asking again with the same id overwrites its flag, so a view can switch its wish for sockets
    // without a second demand.
    demands_[demand] = connections;
    // Before the loop starts: its first pass reads the flag at once.
    wantsConnections_ = std::any_of(demands_.begin(), demands_.end(), [](const auto& entry) { return entry.second; });
    if (!loopRunning_) {
        // Counters from before a pause would average the whole pause into the first rate. Without
        // them the first pass shows rates of 0 and leaves the updated time empty.
        previous_.clear();
        lastSample_.reset();
        setProcesses({});
        setUpdated(std::nullopt);
        loopRunning_ = true;
        runLoop(loopGeneration_);
    }
}

void TrafficMonitor::release(const QUuid& demand) {
    demands_.erase(demand);
    if (demands_.empty() && loopRunning_) {
        loopRunning_ = false;
        // Moved on before the timer is cancelled, so a loop that wakes from the cancel already
        // finds itself outdated. A later require() starts its loop with the new number, and the
        // two cannot be confused.
        ++loopGeneration_;
        if (LoopTimer* timer = loopTimer_) {
            loopTimer_ = nullptr;
            timer->cancel();
        }
    }
    wantsConnections_ = std::any_of(demands_.begin(), demands_.end(), [](const auto& entry) { return entry.second; });
}

QCoro::Task<void> TrafficMonitor::runLoop(std::uint64_t generation) {
    // The monitor can be destroyed during any wait below, so its members are touched after one
    // only once this pointer has been checked.
    QPointer<TrafficMonitor> self(this);
    // Held by the loop, so it outlives the monitor if the monitor goes first.
    std::unique_ptr<LoopTimer> timer = environment_.makeTimer();
    while (true) {
        if (!self || loopGeneration_ != generation) co_return;
        // Copied before the waits: a demand that changes the flag while the sample is taken shows
        // in the next pass.
        const bool connections = wantsConnections_;
        // Always with sockets: the process rates are summed from them.
        std::optional<std::vector<NetTopProcess>> sample = co_await environment_.sample(true);
        if (!self) co_return;
        if (!sample) {
            setFailed(true);
        } else {
            if (loopGeneration_ != generation) co_return;
            const std::vector<Lookup> lookups = co_await lookUpOffThread(environment_.root, names_, *sample);
            // The last demand may have gone, and a new loop begun, during the lookups. An outdated
            // pass must not put its counters into the new loop's baseline.
            if (!self || loopGeneration_ != generation) co_return;
            apply(*sample, connections, lookups);
            setFailed(false);
        }
        emit passFinished();
        // A slot on passFinished may have released the last demand; then no timer is started.
        if (loopGeneration_ != generation) co_return;
        loopTimer_ = timer.get();
        timer->start(passPeriod);
        co_await qCoro(timer.get(), &LoopTimer::finished);
        if (!self) co_return;
        // By now a newer loop may have stored its own timer here, which must stay reachable for
        // release().
        if (loopTimer_ == timer.get()) loopTimer_ = nullptr;
    }
}

std::vector<TrafficMonitor::Lookup> TrafficMonitor::lookUp(const FileSystemRoot& root,
                                                          std::map<std::int32_t, Identity> known,
                                                          const std::vector<NetTopProcess>& sample) {
    std::vector<Lookup> lookups;
    lookups.reserve(sample.size());
    // One lookup is added per process, in the sample's order, because apply() pairs the two by
    // index. `known` is this call's own copy, so identities added here reach the monitor's cache
    // only through apply().
    for (const NetTopProcess& process : sample) {
        // An identity is read once and kept while its pid stays.
        auto found = known.find(process.pid);
        if (found == known.end()) {
            Identity identity;
            identity.path = ProcessSampler::path(root, process.pid);
            identity.name = ProcessSampler::executableName(identity.path, process.name);
            identity.responsible = ProcessSampler::responsible(root, process.pid);
            found = known.emplace(process.pid, std::move(identity)).first;
        }
        Lookup lookup{found->second, std::nullopt};
        if (const auto responsible = lookup.who.responsible) {
            // The responsible process is often another one already looked up; its path is read
            // anew only when the cache holds none.
            const auto cached = known.find(*responsible);
            if (cached != known.end() && cached->second.path)
                lookup.responsiblePath = cached->second.path;
            else
                lookup.responsiblePath = ProcessSampler::path(root, *responsible);
        }
        lookups.push_back(std::move(lookup));
    }
    return lookups;
}

QCoro::Task<std::vector<TrafficMonitor::Lookup>> TrafficMonitor::lookUpOffThread(FileSystemRoot root,
                                                                                std::map<std::int32_t, Identity> known,
                                                                                std::vector<NetTopProcess> sample) {
    // QPromise can be moved but not copied; sharing it keeps the job itself copyable.
    auto promise = std::make_shared<QPromise<std::vector<Lookup>>>();
    QFuture<std::vector<Lookup>> future = promise->future();
    promise->start();
    // The job holds copies: the monitor may go while it reads.
    QThreadPool::globalInstance()->start(
        [promise, root = std::move(root), known = std::move(known), sample = std::move(sample)]() mutable {
            promise->addResult(lookUp(root, std::move(known), sample));
            promise->finish();
        });
    co_return co_await future;
}

void TrafficMonitor::apply(const std::vector<NetTopProcess>& sample, bool connections) {
    apply(sample, connections, lookUp(environment_.root, names_, sample));
}

void TrafficMonitor::apply(const std::vector<NetTopProcess>& sample, bool connections,
                           const std::vector<Lookup>& lookups) {
    const Date now = environment_.clock->now();
    const double monotonic = environment_.clock->monotonic();
    // A second sample updates the rows whatever it holds: a machine where no
    // process has a socket is measured too, and shows as such.
    const bool followsASample = lastSample_.has_value();
    const double elapsed = lastSample_ ? monotonic - *lastSample_ : 0;
    const bool hadPrevious = !previous_.empty();
    lastSample_ = monotonic;
    // Rates need a time span and earlier counters. Without the latter, each socket's lifetime
    // total would pass for traffic of the last few seconds.
    const bool measured = elapsed > 0 && hadPrevious;

    std::map<std::string, Counters> next;
    std::set<std::int32_t> pids;
    std::vector<ProcessTraffic> rows;
    rows.reserve(sample.size());
    for (std::size_t index = 0; index < sample.size(); ++index) {
        const NetTopProcess& process = sample[index];
        const Lookup& lookup = lookups.at(index);
        pids.insert(process.pid);
        // An identity already kept wins over the looked-up one.
        const Identity who = names_.try_emplace(process.pid, lookup.who).first->second;
        std::map<std::string, int> keyCounts;
        double inSum = 0;
        double outSum = 0;
        std::vector<Connection> sockets;
        for (const NetTopConnection& socket : process.connections) {
            const std::string base = baseKey(process.pid, socket);
            // Sockets with equal keys are numbered in the sample's order: the first keeps the bare
            // key, the next ones get "#1", "#2", so their counters do not overwrite each other.
            const int n = keyCounts[base]++;
            const std::string id = n == 0 ? base : base + "#" + std::to_string(n);
            next[id] = Counters{socket.bytesIn, socket.bytesOut};

            double inRate = 0;
            double outRate = 0;
            if (measured) {
                const auto stored = previous_.find(id);
                const bool known = stored != previous_.end();
                // The divisor is the time really elapsed, not the pass period: 6000 new bytes over
                // 2.5 s make 2400 per second. A socket that appeared since the last sample counts
                // with its whole counter.
                inRate = static_cast<double>(delta(socket.bytesIn, known ? std::optional(stored->second.in)
                                                                         : std::nullopt)) / elapsed;
                outRate = static_cast<double>(delta(socket.bytesOut, known ? std::optional(stored->second.out)
                                                                           : std::nullopt)) / elapsed;
            }
            // Keeps the time of the first sample that held this id; later samples leave it alone.
            const Date seen = firstSeen_.try_emplace(id, now).first->second;

            Connection row;
            row.id = id;
            row.transport = socket.transport;
            row.local = socket.local;
            row.remote = socket.remote;
            row.state = socket.state;
            row.bytesIn = socket.bytesIn;
            row.bytesOut = socket.bytesOut;
            row.inPerSecond = inRate;
            row.outPerSecond = outRate;
            if (socket.remote.address) row.scope = addressScopeOf(*socket.remote.address);
            row.isListener = socket.isListener();
            row.firstSeen = seen;
            inSum += inRate;
            outSum += outRate;
            sockets.push_back(std::move(row));
        }

        ProcessTraffic row;
        row.pid = process.pid;
        row.name = who.name;
        row.path = who.path;
        row.responsiblePID = who.responsible;
        row.responsiblePath = lookup.responsiblePath;
        // The totals are the process's own counters, whereas the rates are sums over its sockets,
        // taken even when the socket rows are dropped below.
        row.bytesIn = process.bytesIn;
        row.bytesOut = process.bytesOut;
        row.inPerSecond = inSum;
        row.outPerSecond = outSum;
        if (connections) row.connections = std::move(sockets);
        rows.push_back(std::move(row));
    }

    // Replaced before the pruning, which drops the first-seen time of every id missing from this
    // sample. A pid that is gone loses its identity too, so if the number turns up again later it
    // is looked up afresh.
    previous_ = std::move(next);
    std::erase_if(firstSeen_, [&](const auto& entry) { return !previous_.contains(entry.first); });
    std::erase_if(names_, [&](const auto& entry) { return !pids.contains(entry.first); });
    // Rows go first, so a slot on updatedChanged already reads the ones that belong to the new
    // time.
    setProcesses(std::move(rows));
    if (followsASample) setUpdated(now);
}

void TrafficMonitor::setProcesses(std::vector<ProcessTraffic> processes) {
    if (processes == processes_) return;
    processes_ = std::move(processes);
    emit processesChanged();
}

void TrafficMonitor::setUpdated(std::optional<Date> updated) {
    if (updated == updated_) return;
    updated_ = updated;
    emit updatedChanged();
}

void TrafficMonitor::setFailed(bool failed) {
    if (failed == failed_) return;
    failed_ = failed;
    emit failedChanged();
}

} // namespace tavrick
