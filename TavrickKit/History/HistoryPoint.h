#pragma once

#include "Support/Date.h"
#include "Support/JsonFwd.h"

namespace tavrick {

// One value of one series at one instant.
struct HistoryPoint {
    Date date;
    double value = 0;

    bool operator==(const HistoryPoint&) const = default;

    // {"date": seconds since 2001, "value": number}
    Json toJson() const;
    static HistoryPoint fromJson(const Json& json);
};

} // namespace tavrick
