#pragma once

#include <mutex>
#include <optional>

namespace tavrick {

// The days a sharer may still have read: two in a row (one that does not
// decode, and the next), then one more every so many seconds. A watched
// machine's link keeps one across its connections and hands it to each of
// its clients, so that a sharer that sends its days and hangs up finds no
// fresh allowance when the watcher comes back. Clients take from it on
// their own threads.
class RemoteDayAllowance {
public:
    static constexpr double inARow = 2;

    // Takes one day at `now` (seconds of a monotonic clock), the allowance
    // refilled by one every `daySeconds`: false when none is left.
    bool take(double now, double daySeconds);

private:
    std::mutex mutex_;
    double left_ = inARow;
    // When the allowance was last reckoned.
    std::optional<double> reckoned_;
};

} // namespace tavrick
