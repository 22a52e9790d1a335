/*
 * The interface through which the Fan Boost model reaches the helper: state and last sent request
 * are read at once, while sending a request and reading the status are awaited.
 */
#pragma once

#include "App/Services/HelperService.h"
#include "Fans/FanBoostRequest.h"
#include "Fans/FanBoostStatus.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <utility>

namespace tavrick {

// What the Fan Boost model needs of the helper's client.
class FanBoostHelper {
public:
    virtual ~FanBoostHelper() = default;
    virtual HelperService::State helperState() const = 0;
    virtual std::optional<FanBoostRequest> sentRequest() const = 0;
    virtual QCoro::Task<std::pair<bool, std::optional<std::string>>> sendFanBoost(const FanBoostRequest& request) = 0;
    virtual QCoro::Task<std::optional<FanBoostStatus>> readFanBoostStatus() = 0;
};

} // namespace tavrick
