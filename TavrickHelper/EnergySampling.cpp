#include "EnergySampling.h"

#include "Fans/HelperConstants.h"

#include <algorithm>

namespace tavrick {

EnergySampling::EnergySampling(std::shared_ptr<ToolLauncher> launcher, std::string tool, Arguments arguments,
                               std::shared_ptr<const Clock> clock, std::shared_ptr<HelperLog> log)
    : launcher_(std::move(launcher)), tool_(std::move(tool)), arguments_(std::move(arguments)),
      clock_(std::move(clock)), log_(std::move(log)), self_(std::make_shared<EnergySampling*>(this)) {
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
    demands_.clear();
    update();
}

std::optional<std::int64_t> EnergySampling::smallestDemand() const {
    if (demands_.empty()) return std::nullopt;
    std::int64_t smallest = demands_.begin()->second;
    for (const auto& [demander, interval] : demands_) smallest = std::min(smallest, interval);
    return smallest;
}

EnergySampling::Result EnergySampling::update() {
    const std::int64_t wanted = smallestDemand().value_or(0);
    const bool running = process_ != 0 && launcher_->isRunning(process_);
    const double now = clock_->monotonic();
    if (wanted == interval_ && (wanted == 0 || running)) return {wanted > 0, std::nullopt};
    if (wanted >= 1 && running && startedAt_ && now - *startedAt_ < launchGuard) return {true, std::nullopt};

    if (process_ != 0) launcher_->terminate(process_);
    process_ = 0;
    interval_ = 0;
    if (wanted == 0) return {false, std::nullopt};

    auto launch = launcher_->launch(tool_, arguments_(wanted));
    if (launch.handle == 0) {
        log_->error("power relay did not start: " + launch.error);
        return {false, launch.error};
    }
    process_ = launch.handle;
    interval_ = wanted;
    startedAt_ = now;
    log_->info("power relay samples every " + std::to_string(wanted) + " ms");
    return {true, std::nullopt};
}

void EnergySampling::processEnded(std::uint64_t handle, int status) {
    if (process_ == 0 || process_ != handle) return;
    process_ = 0;
    interval_ = 0;
    if (startedAt_ && clock_->monotonic() - *startedAt_ > shortRun) {
        update();
        return;
    }
    log_->error("power relay ended at once with status " + std::to_string(status));
}

} // namespace tavrick
