/*
 * Watches the connection along two paths and turns what it sees into history events and notices. A
 * loop pings, waits and pings again, handing each result to the outage detector, which tells when
 * the connection is lost or back. Reports of network changes restart a short wait, after which the
 * state is read afresh and compared with the one kept. Both paths may ask for the public address.
 * The coroutines can outlive the watcher, so after an await they check their guard before touching
 * a member.
 */
#include "Models/Network/NetworkWatcher.h"

#include "App/Settings/SettingsStore.h"
#include "NetworkDiagnostics/NetworkChanges.h"
#include "Support/Log.h"

#include <QPointer>

#include <QCoro/QCoroSignal>

#include <cmath>

namespace tavrick {

namespace {

// The trip matters only when a ping was sent: (true, 0.02) is answered in 0.02 s, (true, nothing)
// is unanswered, (false, anything) is not pinged.
Monitor::Ping pingOf(bool pinged, std::optional<double> trip) {
    if (!pinged) return Monitor::Ping::notPinged();
    if (!trip) return Monitor::Ping::unanswered();
    return Monitor::Ping::answered(*trip);
}

} // namespace

NetworkWatcher::NetworkWatcher(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    if (!environment_.makeTimer) environment_.makeTimer = [] { return std::make_unique<BootLoopTimer>(); };
    if (!environment_.probe) environment_.probe = [](bool internet) { return NetworkProbe::run(internet); };
    if (!environment_.readState) environment_.readState = [] { return NetworkState::read(); };
}

NetworkWatcher::~NetworkWatcher() = default;

bool NetworkWatcher::internetChecks() const {
    return environment_.settings && environment_.settings->boolean(internetChecksKey, false);
}

void NetworkWatcher::start() {
    if (started_) return;
    started_ = true;
    // Read before changes are watched, so the first settled change has a state to be compared
    // with.
    state_ = environment_.readState();
    if (environment_.watchChanges) {
        // Changes are read on this thread's event loop; settle() queues the
        // comparison itself.
        changes_ = std::make_unique<NetworkChanges>([this] { settle(); });
        changes_->start();
    }
    runLoop();
}

void NetworkWatcher::didWake() {
    const Date until = environment_.clock->now().adding(quietAfterWake);
    // The end of the quiet time only moves later: a wake that would end it sooner does not shorten
    // it.
    if (!quietUntil_ || until > *quietUntil_) quietUntil_ = until;
}

QCoro::Task<void> NetworkWatcher::runLoop() {
    QPointer<NetworkWatcher> self(this);
    // Held by the loop, so it outlives the watcher if the watcher goes first.
    std::unique_ptr<LoopTimer> timer = environment_.makeTimer();
    while (true) {
        co_await probe();
        if (!self) co_return;
        // The wait begins once the round has ended, so the loop's rounds do not overlap and start
        // probePeriod plus the length of a round apart.
        timer->start(probePeriod);
        co_await qCoro(timer.get(), &LoopTimer::finished);
        if (!self) co_return;
    }
}

QCoro::Task<void> NetworkWatcher::probe() {
    QPointer<NetworkWatcher> self(this);
    // Read once for the whole round: the setting may change during the awaits, and the pings must
    // be judged by what was asked for.
    const bool internet = internetChecks();
    const NetworkProbe::Result result = co_await environment_.probe(internet);
    if (!self) co_return;
    // Taken before the public address is asked for, so a slow answer there does not shift the time
    // given to these pings.
    const Date now = environment_.clock->now();
    const bool routerAnswered = result.router && result.routerTrip;
    if (environment_.recordPings)
        environment_.recordPings(pingOf(result.router.has_value(), result.routerTrip),
                                 pingOf(internet, result.internetTrip), now);

    if (internet) {
        const double monotonic = environment_.clock->monotonic();
        if (!addressAt_ || monotonic - *addressAt_ >= addressMaxAge) {
            co_await checkPublicAddress();
            if (!self) co_return;
        }
    }

    // No network, and the first moments after a wake, are no evidence
    // either way.
    const bool counts = (!state_ || state_->isConnected()) && (!quietUntil_ || now >= *quietUntil_);
    // With internet checks on only the internet's reply decides, so a router that ignores pings is
    // no outage; with them off the router's reply stands in.
    const bool answered = internet ? result.internetTrip.has_value() : routerAnswered;
    if (const auto change = outages_.ping(answered, counts, now)) {
        switch (change->kind) {
        case OutageDetector::Change::Kind::lost: {
            // With checks off only the router was asked, so the loss is put down to it. With them
            // on, a router answering in 0.004 s beside a silent internet gives false, and the
            // event has no subject.
            const bool routerDown = !routerAnswered || !internet;
            HistoryEvent event;
            event.date = change->since;
            event.kind = HistoryEvent::Kind::internetLost;
            if (routerDown) event.subject = "router";
            record(std::move(event));
            if (environment_.notices.internetLost) environment_.notices.internetLost(change->since, routerDown);
            qCInfo(logNetwork, "Connection lost (router answering: %d)", routerAnswered ? 1 : 0);
            break;
        }
        case OutageDetector::Change::Kind::back: {
            HistoryEvent event;
            event.date = now;
            event.kind = HistoryEvent::Kind::internetBack;
            event.value = change->after;
            record(std::move(event));
            if (environment_.notices.internetBack) environment_.notices.internetBack(change->after);
            // Converting an infinity or NaN to an integer is undefined, so those are logged as 0;
            // 75.8 is logged as 75.
            const double seconds = std::isfinite(change->after) ? std::trunc(change->after) : 0;
            qCInfo(logNetwork, "Connection back after %lld s", static_cast<long long>(seconds));
            break;
        }
        case OutageDetector::Change::Kind::interrupted: {
            HistoryEvent event;
            event.date = now;
            event.kind = HistoryEvent::Kind::internetBack;
            event.value = change->after;
            record(std::move(event));
            break;
        }
        }
    }
    ++probes_;
    emit probeFinished();
}

void NetworkWatcher::settle() {
    // Raised before the cancel, so a task that resumes finds its number outdated. Of three changes
    // in quick succession, numbered 5, 6 and 7, only task 7 goes on to compare, settleDelay after
    // the last.
    const std::uint64_t generation = ++settleGeneration_;
    if (LoopTimer* timer = settleTimer_) {
        // The waiting task sees that it was replaced when it resumes.
        settleTimer_ = nullptr;
        timer->cancel();
    }
    // Runs up to its first await before returning here, so settleTimer_ is already set when the
    // next settle() comes.
    settleTask(generation);
}

QCoro::Task<void> NetworkWatcher::settleTask(std::uint64_t generation) {
    QPointer<NetworkWatcher> self(this);
    std::unique_ptr<LoopTimer> timer = environment_.makeTimer();
    settleTimer_ = timer.get();
    timer->start(settleDelay);
    co_await qCoro(timer.get(), &LoopTimer::finished);
    if (!self) co_return;
    // The timer dies with this coroutine, so the pointer must not outlast it. It is cleared only
    // while still ours, as a newer task may have stored its own.
    if (settleTimer_ == timer.get()) settleTimer_ = nullptr;
    if (generation != settleGeneration_) co_return;

    const NetworkState next = environment_.readState();
    const std::optional<NetworkState> previous = state_;
    state_ = next;
    if (previous && next != *previous) {
        const Date now = environment_.clock->now();
        if (next.interface != previous->interface || next.address != previous->address ||
            next.router != previous->router) {
            HistoryEvent event;
            event.date = now;
            event.kind = HistoryEvent::Kind::networkChanged;
            event.subject = next.interfaceName ? next.interfaceName : next.interface;
            event.detail = next.address;
            record(std::move(event));
            if (environment_.notices.networkChanged) environment_.notices.networkChanged(next);
        }
        if (next.wifi && next.wifi != previous->wifi) {
            HistoryEvent event;
            event.date = now;
            event.kind = HistoryEvent::Kind::wifiChanged;
            event.subject = next.wifi;
            record(std::move(event));
        } else if (!next.wifi && previous->wifi && next.interface == previous->interface) {
            // A Wi-Fi network left behind by a change of interface is told by
            // the network change alone.
            HistoryEvent event;
            event.date = now;
            event.kind = HistoryEvent::Kind::wifiChanged;
            record(std::move(event));
        }
    }
    emit settled();
    if (!previous || next == *previous) co_return;

    if (internetChecks() && next.isConnected()) {
        // Registered again so that a new settle() can end this second wait too.
        settleTimer_ = timer.get();
        timer->start(addressDelay);
        co_await qCoro(timer.get(), &LoopTimer::finished);
        if (!self) co_return;
        if (settleTimer_ == timer.get()) settleTimer_ = nullptr;
        // Also when a newer change cut the wait short.
        co_await checkPublicAddress();
    }
}

QCoro::Task<void> NetworkWatcher::checkPublicAddress() {
    QPointer<NetworkWatcher> self(this);
    // Stamped before asking, so a failed ask also waits its full time.
    addressAt_ = environment_.clock->monotonic();
    if (!environment_.currentPublicAddress) co_return;
    const std::optional<PublicAddress> answer = co_await environment_.currentPublicAddress();
    if (!self || !answer || !environment_.settings) co_return;
    // Read after the await: when the loop and a settled change ask at once, the second answer is
    // compared with what the first stored, and the change is told once. With nothing stored yet,
    // the address is only saved.
    const std::optional<std::string> previous = environment_.settings->string(lastPublicAddressKey);
    environment_.settings->setString(lastPublicAddressKey, answer->address);
    if (previous && *previous != answer->address) {
        HistoryEvent event;
        event.date = environment_.clock->now();
        event.kind = HistoryEvent::Kind::publicAddressChanged;
        event.detail = answer->address;
        record(std::move(event));
        if (environment_.notices.publicAddressChanged)
            environment_.notices.publicAddressChanged(answer->address, answer->country);
    }
}

void NetworkWatcher::record(HistoryEvent event) {
    if (environment_.record) environment_.record(event);
}

} // namespace tavrick
