/*
 * Merges the demanders' intervals into one and keeps a single relay process at the smallest.
 * Changes of demand, the timer and the end of a longer run all lead to update(), which compares
 * the wanted interval with the running one and then keeps, stops or launches the relay, or puts
 * the decision off through updateIn(). A process_ of 0 means that no relay is held, and interval_
 * is reset together with it.
 */
#include "EnergySampling.h"

#include "Fans/HelperConstants.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// The kinds of line about the relay, each logged at most once a minute.
constexpr const char* launchedLine = "relay launched";
constexpr const char* failedLine = "relay failed";
constexpr const char* endedLine = "relay ended";

} // namespace

EnergySampling::EnergySampling(std::shared_ptr<ToolLauncher> launcher, std::string tool, Arguments arguments,
                               std::shared_ptr<const Clock> clock, std::shared_ptr<HelperLog> log,
                               double graceSeconds)
    : launcher_(std::move(launcher)), tool_(std::move(tool)), arguments_(std::move(arguments)),
      clock_(std::move(clock)), log_(std::move(log)), grace_(std::max(0.0, graceSeconds)), lines_(log_, clock_),
      self_(std::make_shared<EnergySampling*>(this)) {
    // The launcher is shared and may outlive this sampler: the weak pointer no longer locks once
    // self_ is gone, and a late end report is then dropped.
    std::weak_ptr<EnergySampling*> weak = self_;
    launcher_->onEnded = [weak](std::uint64_t handle, int status) {
        if (auto self = weak.lock()) (*self)->processEnded(handle, status);
    };
}

EnergySampling::~EnergySampling() { *self_ = nullptr; }

EnergySampling::Result EnergySampling::setDemand(std::int64_t milliseconds, std::uint64_t demander) {
    if (milliseconds < 1)
        demands_.erase(demander);
    else
        demands_[demander] = HelperConstants::clampedInterval(milliseconds);
    return update();
}

void EnergySampling::removeDemand(std::uint64_t demander) {
    demands_.erase(demander);
    update();
}

void EnergySampling::stopAll() {
    // No grace period here. launchedAt_ stays as it is, so the launch guard still holds for a
    // demand that comes right after.
    demands_.clear();
    unwantedSince_.reset();
    nextUpdate_.reset();
    if (timer_) timer_->stop();
    stopTool();
}

std::optional<std::int64_t> EnergySampling::smallestDemand() const {
    if (demands_.empty()) return std::nullopt;
    std::int64_t smallest = demands_.begin()->second;
    for (const auto& [demander, interval] : demands_) smallest = std::min(smallest, interval);
    return smallest;
}

void EnergySampling::stopTool() {
    if (process_ != 0) launcher_->terminate(process_);
    // With the handle forgotten, processEnded() ignores a later report of this process's end and
    // relaunches nothing.
    process_ = 0;
    interval_ = 0;
}

void EnergySampling::updateIn(double seconds) {
    // One timer serves for all waits, so a new wait replaces the one before. 2.5 s become 2501 ms.
    nextUpdate_ = clock_->monotonic() + seconds;
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { update(); });
    }
    // A millisecond late rather than early: the update then finds the time up.
    timer_->start(static_cast<int>(std::ceil(seconds * 1000)) + 1);
}

EnergySampling::Result EnergySampling::update() {
    nextUpdate_.reset();
    if (timer_) timer_->stop();
    const std::int64_t wanted = smallestDemand().value_or(0);
    const bool running = process_ != 0 && launcher_->isRunning(process_);
    const double now = clock_->monotonic();

    if (wanted == 0) {
        if (interval_ == 0) return {false, std::nullopt};
        // The relay runs on a while: a demand back soon finds it there.
        if (running) {
            if (!unwantedSince_) unwantedSince_ = now;
            // Unwanted since 100 with a grace of 30, at 112 there are 18 s left; the start is kept
            // across calls, so repeated updates do not extend the grace.
            const double left = *unwantedSince_ + grace_ - now;
            if (left > 0) {
                updateIn(left);
                return {false, std::nullopt};
            }
        }
        unwantedSince_.reset();
        stopTool();
        return {false, std::nullopt};
    }
    unwantedSince_.reset();
    if (wanted == interval_ && running) return {true, std::nullopt};
    // A relay started at 100 is not replaced before 105: at 102 the update is put off by 3 s, and
    // the old interval serves until then.
    if (running && startedAt_ && now - *startedAt_ < launchGuard) {
        // The new interval once the guard is up.
        updateIn(*startedAt_ + launchGuard - now);
        return {true, std::nullopt};
    }
    // At most one launch per guard, whether the last one worked or not.
    if (launchedAt_ && now - *launchedAt_ < launchGuard) {
        updateIn(*launchedAt_ + launchGuard - now);
        // With no relay running, the caller gets the error of the last failed launch again,
        // although nothing was tried this time.
        return {running, running ? std::nullopt : launchError_};
    }

    // The old relay is told to end before the new one starts, and the time is noted before the
    // launch so that a failed one counts for the guard too.
    stopTool();
    launchedAt_ = now;
    auto launch = launcher_->launch(tool_, arguments_(wanted));
    if (launch.handle == 0) {
        launchError_ = launch.error;
        lines_.write(std::nullopt, failedLine, "power relay did not start: " + launch.error, true);
        return {false, launch.error};
    }
    launchError_.reset();
    process_ = launch.handle;
    interval_ = wanted;
    startedAt_ = now;
    lines_.write(std::nullopt, launchedLine, "power relay samples every " + std::to_string(wanted) + " ms", false);
    return {true, std::nullopt};
}

void EnergySampling::processEnded(std::uint64_t handle, int status) {
    if (process_ == 0 || process_ != handle) return;
    process_ = 0;
    interval_ = 0;
    // A relay that ran for 25 s is started again if still wanted; one that ended after 3 s is only
    // logged, and the next call of update() may try again.
    if (startedAt_ && clock_->monotonic() - *startedAt_ > shortRun) {
        update();
        return;
    }
    lines_.write(std::nullopt, endedLine, "power relay ended at once with status " + std::to_string(status), true);
}

} // namespace tavrick
