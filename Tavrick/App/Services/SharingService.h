#pragma once

#include "History/Culprits/MinuteCulprits.h"
#include "Readings/SystemReading.h"

#include <map>
#include <string>

namespace tavrick {

// Sharing this machine with the machines that watch it, as the live monitor
// feeds it. An implementation sends only while it has watchers and a server,
// and trims what it sends for the wire itself. The default shares nothing.
class SharingService {
public:
    virtual ~SharingService() = default;
    // Every applied reading (merged, as the views show it).
    virtual void sendReading(const SystemReading& reading) { (void)reading; }
    // Every ranked minute with the paths of the apps it names.
    virtual void sendCulprits(const MinuteCulprits& culprits, const std::map<std::string, std::string>& paths) {
        (void)culprits;
        (void)paths;
    }
};

} // namespace tavrick
