#pragma once

#include "Support/JsonFwd.h"

#include <algorithm>
#include <optional>
#include <string>

namespace tavrick {

// The health of one NVMe drive as its SMART / Health Information log reports it.
struct DriveHealth {
    // The drive's block device name ("nvme0n1"); else its model; else "disk".
    std::string id;
    std::optional<std::string> model;
    // Fractions: share of the rated endurance used (may exceed 1), spare
    // capacity left, and the spare level below which the drive warns.
    double used = 0;
    double availableSpare = 0;
    double spareThreshold = 0;
    bool hasWarning = false;
    // °C; absent when the drive reports 0 K.
    std::optional<double> temperature;
    double bytesRead = 0;
    double bytesWritten = 0;
    double powerOnHours = 0;
    double powerCycles = 0;
    double unsafeShutdowns = 0;
    double mediaErrors = 0;

    double health() const { return std::max(0.0, 1.0 - used); }

    Json toJson() const;
    static DriveHealth fromJson(const Json& json);
    bool operator==(const DriveHealth&) const = default;
};

} // namespace tavrick
