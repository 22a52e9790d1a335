#pragma once

#include "HelperLog.h"
#include "Support/Clock.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace tavrick {

// Writes the helper's refusals to its log at most once a minute for each
// user and kind of refusal, so that a client refused again and again, or
// one that opens connection after connection, cannot flood the journal; the
// next line of that user and kind says how many were left out meanwhile.
class RefusalLog {
public:
    static constexpr double seconds = 60;

    RefusalLog(std::shared_ptr<HelperLog> log, std::shared_ptr<const Clock> clock)
        : log_(std::move(log)), clock_(std::move(clock)) {}

    // `uid` is nothing when the peer's user could not be read.
    void refused(std::optional<uid_t> uid, const std::string& kind, const std::string& line);

private:
    struct Kept {
        double logged = 0;
        std::size_t leftOut = 0;
    };
    // Users and kinds kept before the ones past their minute are let go.
    static constexpr std::size_t keptAtMost = 256;

    std::shared_ptr<HelperLog> log_;
    std::shared_ptr<const Clock> clock_;
    std::map<std::pair<std::optional<uid_t>, std::string>, Kept> kept_;
};

} // namespace tavrick
