#pragma once

#include "Support/JsonFwd.h"

namespace tavrick {

// One series over one minute (or, in the hour records, over one hour): the
// mean of its values and the largest of them.
struct MinuteValue {
    double mean = 0;
    double max = 0;

    bool operator==(const MinuteValue&) const = default;

    // {"mean": number, "max": number}, both required.
    Json toJson() const;
    static MinuteValue fromJson(const Json& json);
};

} // namespace tavrick
