/*
 * Keeps a budget that refills by one every `refill_` seconds up to `size_`, working out elapsed
 * time on demand and storing it only when one is taken.
 */
#include "Support/Allowance.h"

#include <algorithm>

namespace tavrick {

double Allowance::available(double now) const {
    if (!(refill_ > 0)) return size_;
    return std::min(size_, left_ + std::max(0.0, now - at_) / refill_);
}

bool Allowance::take(double now) {
    left_ = available(now);
    at_ = std::max(at_, now);
    if (left_ < 1) return false;
    left_ -= 1;
    return true;
}

double Allowance::waitFor(double now) const {
    const double left = available(now);
    return left >= 1 ? 0 : (1 - left) * refill_;
}

} // namespace tavrick
