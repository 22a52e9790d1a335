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
// The same holds for any other line a client can make the helper write
// again and again (the power relay started and stopped at its demand).
class RefusalLog {
public:
    static constexpr double seconds = 60;

    RefusalLog(std::shared_ptr<HelperLog> log, std::shared_ptr<const Clock> clock)
        : log_(std::move(log)), clock_(std::move(clock)) {}

    // `uid` is nothing when the peer's user could not be read.
    void refused(std::optional<uid_t> uid, const std::string& kind, const std::string& line) {
        write(uid, kind, line, true);
    }
    // Any line, at the error level or not.
    void write(std::optional<uid_t> uid, const std::string& kind, const std::string& line, bool error);
    // The same, with the line made only when it is written: for refusals
    // that come by the thousand.
    template <typename MakeLine>
    void refusedLazily(std::optional<uid_t> uid, const std::string& kind, MakeLine makeLine) {
        if (auto leftOut = due(uid, kind)) writeLine(makeLine(), *leftOut, true);
    }

private:
    // How many of the user and kind were left out since the last line,
    // when one is to be written now; nothing when it is left out too.
    std::optional<std::size_t> due(std::optional<uid_t> uid, const std::string& kind);
    void writeLine(const std::string& line, std::size_t leftOut, bool error);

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
