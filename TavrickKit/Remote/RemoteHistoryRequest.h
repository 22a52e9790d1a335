#pragma once

#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrick {

// A watcher's request for a span of the sharing machine's history.
struct RemoteHistoryRequest {
    // Chosen by the watcher, echoed in the answer.
    std::int64_t id = 0;
    Date start;
    Date end;
    // The resolution asked for, in seconds.
    double step = 60;
    // The watcher's time-zone identifier, so days and hours fall where its
    // calendar puts them.
    std::optional<std::string> timeZone;

    // The longest span answered, how far back and ahead it may reach, and
    // the most points it may ask for.
    static constexpr double maxSpan = 34560000;      // 400 days
    static constexpr double minStep = 60;
    static constexpr double maxPoints = 3000;
    static constexpr double maxAge = 63244800;       // 732 days
    static constexpr double maxAhead = 86400;        // 1 day

    // Whether the sharing side answers it with a slice: a span of more than
    // 0 and at most 400 days, a step of at least 60 s, at most 3000 points, a
    // start no earlier than 732 days ago and an end no later than a day from
    // now. Anything not a number fails.
    bool isReasonable(Date now) const;

    // {"id", "start", "end", "step", "timeZone"?}
    Json toJson() const;
    static RemoteHistoryRequest fromJson(const Json& json);
    bool operator==(const RemoteHistoryRequest&) const = default;
};

} // namespace tavrick
