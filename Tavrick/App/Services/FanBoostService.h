#pragma once

#include <QCoro/QCoroTask>

namespace tavrick {

// The user's Fan Boost choice as the sampling loop sees it: after every tick
// it re-sends the choice when the helper no longer holds it. The default has
// no choice to hold.
class FanBoostService {
public:
    virtual ~FanBoostService() = default;
    virtual QCoro::Task<void> follow() { co_return; }
};

} // namespace tavrick
