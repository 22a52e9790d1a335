#pragma once

#include "History/Culprits/CulpritHistory.h"
#include "Readings/SystemReading.h"
#include "Support/Date.h"

namespace tavrick {

class Monitor;

// The alert checks the live monitor runs: one per applied reading, one per
// ranked minute. The default checks nothing.
class AlertService {
public:
    virtual ~AlertService() = default;
    // `reading` is the merged reading the views show.
    virtual void check(const SystemReading& reading, const Monitor& monitor) {
        (void)reading;
        (void)monitor;
    }
    // After a minute's culprits were appended; `at` is the reading's date.
    virtual void checkApps(const CulpritHistory& culprits, Date at) {
        (void)culprits;
        (void)at;
    }
};

} // namespace tavrick
