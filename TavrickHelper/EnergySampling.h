#pragma once

#include "HelperLog.h"
#include "RefusalLog.h"
#include "ToolLauncher.h"
#include "Support/Clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace tavrick {

// Keeps at most one power relay running for the whole helper, at the
// smallest interval any demander asks for (clamped to 1…60 s), relaunches
// it after a normal run, and stops it once no demand has been left for a
// grace period. A demander is a connection (by its number) or the
// self-test. Used on the event loop's thread only; times come from the
// clock's monotonic seconds, so a change of the time of day changes nothing.
//
// No client can make the helper start relays without end, however it
// toggles its demand: a relay outlives the last demand by the grace period
// (a demand back within it finds the relay running), a new relay starts at
// most once every `launchGuard` seconds (one asked for sooner starts when
// that time is up, if still wanted), and each line about the relay is
// logged at most once a minute.
class EnergySampling {
public:
    struct Result {
        bool running = false;
        std::optional<std::string> error;
        bool operator==(const Result&) const = default;
    };
    // The tool's arguments for an interval in milliseconds.
    using Arguments = std::function<std::vector<std::string>(std::int64_t milliseconds)>;

    // A relaunch is skipped within this many seconds of a launch, and a run
    // shorter than `shortRun` seconds counts as one that ended at once.
    static constexpr double launchGuard = 5;
    static constexpr double shortRun = 10;
    // Seconds a relay runs on once no demand is left.
    static constexpr double defaultGrace = 30;

    EnergySampling(std::shared_ptr<ToolLauncher> launcher, std::string tool, Arguments arguments,
                   std::shared_ptr<const Clock> clock, std::shared_ptr<HelperLog> log,
                   double graceSeconds = defaultGrace);
    ~EnergySampling();
    EnergySampling(const EnergySampling&) = delete;
    EnergySampling& operator=(const EnergySampling&) = delete;

    // Below 1 ms withdraws the demand; otherwise it is clamped and stored.
    Result setDemand(std::int64_t milliseconds, std::uint64_t demander);
    void removeDemand(std::uint64_t demander);
    // Withdraws every demand and stops the tool at once (the daemon's exits).
    void stopAll();
    // Brings the running tool in line with the demands. Runs again by
    // itself (on the event loop) when a grace period or a launch guard
    // that held something back is over.
    Result update();
    // When that next run is due, in the clock's monotonic seconds; nothing
    // when nothing waits.
    std::optional<double> nextUpdate() const { return nextUpdate_; }

    std::optional<std::int64_t> smallestDemand() const;
    std::size_t demandCount() const { return demands_.size(); }
    bool hasDemand(std::uint64_t demander) const { return demands_.count(demander) != 0; }
    // The interval the running tool was started with; 0 when none runs.
    std::int64_t interval() const { return interval_; }

private:
    void processEnded(std::uint64_t handle, int status);
    // Ends the running tool, if any.
    void stopTool();
    void updateIn(double seconds);

    std::shared_ptr<ToolLauncher> launcher_;
    std::string tool_;
    Arguments arguments_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<HelperLog> log_;
    std::uint64_t process_ = 0;
    std::int64_t interval_ = 0;
    double grace_;
    std::optional<double> startedAt_;
    // The last launch, whether it worked or not, and why it did not.
    std::optional<double> launchedAt_;
    std::optional<std::string> launchError_;
    // Since when the running tool has had no demand.
    std::optional<double> unwantedSince_;
    std::optional<double> nextUpdate_;
    std::unique_ptr<QTimer> timer_;
    RefusalLog lines_;
    std::map<std::uint64_t, std::int64_t> demands_;
    // Tells the launcher's end callback whether this sampler still exists.
    std::shared_ptr<EnergySampling*> self_;
};

} // namespace tavrick
