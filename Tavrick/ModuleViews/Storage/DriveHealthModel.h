#pragma once

#include "Style/ThemeColor.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// What the NVMe drives report of themselves in their SMART logs: for one
// drive a health ring beside its figures, for several a summary line and a
// tile or table row per drive, with a notice when a drive reports a problem.
struct DriveHealthModel {
    enum class Layout { none, one, several };

    struct Drive {
        std::string id;
        QString idText;
        std::optional<QString> model;
        double healthShare = 0;
        ThemeColor healthColor;
        bool problem = false;
        // "98" in the ring, "98%" elsewhere.
        QString ringValue;
        QString health;
        QString ringToolTip;
        QString written;
        QString read;
        QString poweredOn;
        QString spare;
        QString spareHelp;
        QString powerCycles;
        QString unsafeShutdowns;
        QString mediaErrors;
        bool hasMediaErrors = false;
        std::optional<QString> temperature;
        QString tileToolTip;
    };

    Layout layout = Layout::none;
    QString title;
    // The model with one drive, "%1 drives" with several.
    std::optional<QString> trailing;
    // Several drives: the lowest health, all bytes written, the warmest.
    QString summary;
    bool table = false;
    std::vector<Drive> drives;
    std::optional<QString> notice;
    // The machine has NVMe drives whose logs this process could not read
    // (they need root): the notice says the helper reads them.
    std::optional<QString> helperNotice;

    static DriveHealthModel make(const std::optional<SystemReading>& reading, bool table, bool fahrenheit);

    // 1 − used, 0 when below 0 or not a number.
    static double healthShare(const DriveHealth& drive);
    // Red with a warning or below half, yellow below 0.8, else green.
    static ThemeColor healthColor(const DriveHealth& drive);
    // A warning, or spare blocks below the drive's threshold.
    static bool hasProblem(const DriveHealth& drive);
    // Drives of the machine whose health this process could not read: an
    // empty drive list while the disks list NVMe devices.
    static bool needsHelper(const SystemReading& reading);
    // The index of the drive with the lowest health share (the first on a tie).
    static std::size_t lowest(const std::vector<DriveHealth>& drives);
};

} // namespace tavrick
