/*
 * Probes the router and, when the setting allows, the internet, in a coroutine loop that lives as
 * long as some viewer is counted. Each pass appends round trips to bounded lists and may refetch
 * the public address; speed tests run beside the loop on a pool thread and are written to the
 * settings as one JSON list. All of it shares the model's members on the main thread, so a
 * coroutine that touches the model after a co_await first checks a QPointer, as the model may have
 * been destroyed meanwhile.
 */
#include "Models/Network/ConnectionModel.h"

#include "App/Settings/SettingsStore.h"
#include "NetworkDiagnostics/PublicAddressFetch.h"
#include "Support/Json.h"
#include "Support/Log.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QUrl>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

namespace tavrick {

namespace {

// The arguments are taken by value because the coroutine outlives the caller's statement. QPromise
// can only be moved, so a shared pointer carries it into the job, which can then still deliver its
// result if nobody awaits it any more.
QCoro::Task<std::optional<SpeedTest>> speedTestOnPool(SpeedTest::Tools tools, std::shared_ptr<const Clock> clock,
                                                      int seconds, std::stop_token stop) {
    // The tool blocks its pool thread for the whole test, and the application
    // waits for the pool's jobs when it ends: a stop ends the tool.
    auto promise = std::make_shared<QPromise<std::optional<SpeedTest>>>();
    QFuture<std::optional<SpeedTest>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, tools = std::move(tools), clock = std::move(clock), seconds,
                                          stop = std::move(stop)] {
        promise->addResult(SpeedTest::run(seconds, tools, *clock, stop));
        promise->finish();
    });
    co_return co_await future;
}

template <typename List>
void keepLast(List& list, std::size_t count) {
    // Drops the oldest entries from the front: with 31 entries and a count of 30, only the first
    // goes. The size test also keeps end() - count from pointing before begin().
    if (list.size() > count) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(count));
}

} // namespace

ConnectionModel::ConnectionModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    if (!environment_.makeTimer) environment_.makeTimer = [] { return std::make_unique<BootLoopTimer>(); };
    if (!environment_.probe) environment_.probe = [](bool internet) { return NetworkProbe::run(internet); };
    if (!environment_.fetchAddress) {
        network_ = std::make_unique<QNetworkAccessManager>();
        environment_.fetchAddress = [manager = network_.get()] {
            const std::string_view url = PublicAddress::url();
            return fetchPublicAddress(*manager, QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))),
                                      std::chrono::duration_cast<std::chrono::milliseconds>(addressTimeout));
        };
    }
    // A test run given from outside brings its own tool.
    if (!environment_.hasSpeedTool && environment_.speedTest) environment_.hasSpeedTool = [] { return true; };
    if (!environment_.hasSpeedTool)
        environment_.hasSpeedTool = [tools = environment_.speedTestTools] { return SpeedTest::hasTool(tools); };
    // Filled last: the steps above take a non-empty speedTest as one given from outside, so
    // setting this default earlier would make a tool count as present without looking for it.
    if (!environment_.speedTest)
        environment_.speedTest = [tools = environment_.speedTestTools, clock = environment_.clock](
                                     int seconds, std::stop_token stop) {
            return speedTestOnPool(tools, clock, seconds, std::move(stop));
        };
    loadTests();
}

// The tokens share the stop state, so the request reaches a running test even after speedTestStop_
// is gone; speedTestTask then resumes to a null QPointer and returns.
ConnectionModel::~ConnectionModel() { stopSpeedTest(); }

void ConnectionModel::loadTests() {
    if (!environment_.settings) return;
    const std::optional<std::string> stored = environment_.settings->data(speedTestsKey);
    if (!stored) return;
    try {
        const Json list = json::parse(*stored);
        if (!list.is_array()) return;
        // Built aside and moved in at the end, so an element that throws halfway leaves tests_
        // empty, not partly filled.
        std::vector<SpeedTest> tests;
        for (const Json& element : list) tests.push_back(SpeedTest::fromJson(element));
        keepLast(tests, testsKept);
        tests_ = std::move(tests);
    } catch (const std::exception& error) {
        // The stored list stays as it is until the next test overwrites it.
        qCDebug(logNetwork, "Stored speed tests not read: %s", error.what());
    }
}

bool ConnectionModel::internetChecks() const {
    return environment_.settings && environment_.settings->boolean(internetChecksKey, false);
}

void ConnectionModel::startViewing() {
    ++viewers_;
    if (loopRunning_) return;
    // Set before the loop starts, because a QCoro task runs at once up to its first suspension.
    loopRunning_ = true;
    runLoop(loopGeneration_);
}

void ConnectionModel::stopViewing() {
    viewers_ = std::max<std::int64_t>(viewers_ - 1, 0);
    if (viewers_ > 0 || !loopRunning_) return;
    loopRunning_ = false;
    // Ends a loop still waiting in check(): it started with generation 4, say, the stop makes it
    // 5, and a restart passes 5, so only the new loop goes on.
    ++loopGeneration_;
    if (LoopTimer* timer = loopTimer_) {
        loopTimer_ = nullptr;
        timer->cancel();
    }
}

QCoro::Task<void> ConnectionModel::runLoop(std::uint64_t generation) {
    QPointer<ConnectionModel> self(this);
    // Held by the loop itself, so it outlives the model if the model goes first.
    std::unique_ptr<LoopTimer> timer = environment_.makeTimer();
    while (true) {
        if (!self || loopGeneration_ != generation) co_return;
        co_await check();
        // Checked again because viewers may have left during the check; a stale loop would
        // otherwise put its timer in loopTimer_, over that of a newer loop.
        if (!self || loopGeneration_ != generation) co_return;
        loopTimer_ = timer.get();
        timer->start(checkPeriod);
        co_await qCoro(timer.get(), &LoopTimer::finished);
        if (!self) co_return;
        // After a stop and a restart loopTimer_ may already belong to the newer loop, so only this
        // loop's own timer is cleared.
        if (loopTimer_ == timer.get()) loopTimer_ = nullptr;
    }
}

QCoro::Task<void> ConnectionModel::check() {
    QPointer<ConnectionModel> self(this);
    // Read once, so the probe and the handling of its result agree even if the setting changes
    // during the wait.
    const bool internet = internetChecks();
    const NetworkProbe::Result result = co_await environment_.probe(internet);
    if (!self) co_return;
    setRouter(result.router);
    // Without a router an empty entry is still appended, so a gap takes its place in the list.
    appendTrip(routerTrips_, result.router ? result.routerTrip : std::nullopt, &ConnectionModel::routerTripsChanged);
    if (!internet) {
        if (!internetTrips_.empty()) {
            internetTrips_.clear();
            emit internetTripsChanged();
        }
        setPublicAddress(std::nullopt);
        co_return;
    }
    appendTrip(internetTrips_, result.internetTrip, &ConnectionModel::internetTripsChanged);
    const double now = environment_.clock->monotonic();
    if (result.router != addressRouter_ || !addressAt_ || now - *addressAt_ > addressMaxAge) {
        addressRouter_ = result.router;
        // Marked before the fetch, so a failed one counts too and is not repeated at each check.
        // Asked at 1000 s, the address is due again just after 1600 s, or sooner if the router
        // changes.
        addressAt_ = now;
        co_await loadPublicAddress();
    }
}

void ConnectionModel::appendTrip(std::vector<std::optional<double>>& trips, std::optional<double> trip,
                                 void (ConnectionModel::*changed)()) {
    // A full list always changes when an entry is appended, unless every
    // entry and the new one are alike.
    std::vector<std::optional<double>> next = trips;
    next.push_back(trip);
    keepLast(next, tripsKept);
    // Thirty empty entries plus another empty one come out equal after trimming, so no signal
    // fires; with five, the list grows to six and it does.
    if (next == trips) return;
    trips = std::move(next);
    emit(this->*changed)();
}

QCoro::Task<void> ConnectionModel::loadPublicAddress() {
    QPointer<ConnectionModel> self(this);
    AddressReply reply = co_await environment_.fetchAddress();
    // A failed request keeps the last address; an answer that holds none
    // clears it.
    if (!self || !reply.answered) co_return;
    setPublicAddress(std::move(reply.address));
}

QCoro::Task<void> ConnectionModel::refreshAddressIfStale() {
    if (!internetChecks()) co_return;
    const double now = environment_.clock->monotonic();
    if (addressAt_ && !(now - *addressAt_ > addressMaxAge)) co_return;
    // Set before waiting, so a second caller during the fetch finds the address fresh and starts
    // no other.
    addressAt_ = now;
    co_await loadPublicAddress();
}

QCoro::Task<std::optional<PublicAddress>> ConnectionModel::currentPublicAddress() {
    if (!internetChecks()) co_return std::nullopt;
    QPointer<ConnectionModel> self(this);
    addressAt_ = environment_.clock->monotonic();
    co_await loadPublicAddress();
    if (!self) co_return std::nullopt;
    // A copy: the task's promise moves from an lvalue it is handed.
    std::optional<PublicAddress> answer = publicAddress_;
    co_return answer;
}

void ConnectionModel::runSpeedTest() {
    // A stop source cannot be reset, so one stop request bars every later test of this model.
    if (isTesting_ || speedTestStop_.stop_requested()) return;
    // Looked for at each press: the tool may have been installed since.
    const bool missing = !environment_.hasSpeedTool();
    if (missing != speedToolMissing_) {
        speedToolMissing_ = missing;
        emit speedToolMissingChanged();
    }
    if (missing) return;
    // Must precede the task: a test that ends without suspending clears the flag itself, and
    // setting it afterwards would leave it on for good.
    setTesting(true);
    speedTestTask();
}

void ConnectionModel::stopSpeedTest() { speedTestStop_.request_stop(); }

QCoro::Task<void> ConnectionModel::speedTestTask() {
    QPointer<ConnectionModel> self(this);
    std::optional<SpeedTest> result = co_await environment_.speedTest(speedTestSeconds, speedTestStop_.get_token());
    if (!self) co_return;
    // A test without a result leaves the list and the store alone but still reaches the two
    // closing steps. With one, testsChanged fires while isTesting() is still true.
    if (result) {
        if (environment_.recordSpeedTest) environment_.recordSpeedTest(*result);
        tests_.push_back(*result);
        keepLast(tests_, testsKept);
        emit testsChanged();
        if (environment_.settings) {
            try {
                Json list = Json::array();
                for (const SpeedTest& test : tests_) list.push_back(test.toJson());
                environment_.settings->setData(speedTestsKey, json::write(list));
            } catch (const std::exception& error) {
                // A value that cannot be written keeps the list in memory only.
                qCWarning(logNetwork, "Speed tests not stored: %s", error.what());
            }
        }
    }
    setTesting(false);
    emit speedTestFinished();
}

void ConnectionModel::setRouter(std::optional<std::string> router) {
    if (router == router_) return;
    // Stored before the signal, so a slot that calls router() reads the new value; the two setters
    // below keep the same order.
    router_ = std::move(router);
    emit routerChanged();
}

void ConnectionModel::setPublicAddress(std::optional<PublicAddress> address) {
    if (address == publicAddress_) return;
    publicAddress_ = std::move(address);
    emit publicAddressChanged();
}

void ConnectionModel::setTesting(bool testing) {
    if (testing == isTesting_) return;
    isTesting_ = testing;
    emit isTestingChanged();
}

} // namespace tavrick
