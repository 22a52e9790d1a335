#include "Remote/RemoteDayAllowance.h"

#include <algorithm>

namespace tavrick {

bool RemoteDayAllowance::take(double now, double daySeconds) {
    if (daySeconds <= 0) return true;
    std::lock_guard lock(mutex_);
    if (reckoned_ && now > *reckoned_) left_ = std::min(inARow, left_ + (now - *reckoned_) / daySeconds);
    // A time before the last one reckoned refills nothing.
    if (!reckoned_ || now > *reckoned_) reckoned_ = now;
    if (left_ < 1) return false;
    left_ -= 1;
    return true;
}

} // namespace tavrick
