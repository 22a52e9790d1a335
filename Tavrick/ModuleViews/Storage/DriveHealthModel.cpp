#include "ModuleViews/Storage/DriveHealthModel.h"

#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Style/Palette.h"
#include "Readings/QuantityBounds.h"
#include "Support/Text.h"
#include "Components/Formatting/EnglishPluralForms.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// A count the drive keeps: the dash for one no drive reaches.
QString wholeNumber(double value) {
    return formatNumber(sensible(Quantity::count, value), 0);
}

std::optional<double> finiteOrNone(double value) {
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

} // namespace

double DriveHealthModel::healthShare(const DriveHealth& drive) {
    const double share = 1.0 - drive.used;
    if (std::isnan(share) || share < 0) return 0;
    // A drive never has more than all of its rated endurance left: a
    // negative share used is a fault of the log, not extra health.
    return std::min(share, 1.0);
}

ThemeColor DriveHealthModel::healthColor(const DriveHealth& drive) {
    const double share = 1.0 - drive.used;
    if (drive.hasWarning || std::isnan(share) || share < 0.5) return {ColorName::red};
    if (share < 0.8) return {ColorName::yellow};
    return Palette::good;
}

bool DriveHealthModel::hasProblem(const DriveHealth& drive) {
    return drive.hasWarning || drive.availableSpare < drive.spareThreshold;
}

bool DriveHealthModel::needsHelper(const SystemReading& reading) {
    if (!reading.drives || !reading.drives->empty() || !reading.disks) return false;
    return std::any_of(reading.disks->begin(), reading.disks->end(),
                       [](const DiskReading& disk) { return startsWith(disk.id, "nvme"); });
}

std::size_t DriveHealthModel::lowest(const std::vector<DriveHealth>& drives) {
    std::size_t found = 0;
    for (std::size_t i = 1; i < drives.size(); ++i)
        if (healthShare(drives[i]) < healthShare(drives[found])) found = i;
    return found;
}

DriveHealthModel DriveHealthModel::make(const std::optional<SystemReading>& reading, bool table, bool fahrenheit) {
    DriveHealthModel model;
    //: Title of the SSDs' health, from their own SMART logs, on the Disks page and in the menu's Disks details
    model.title = QCoreApplication::translate("DriveHealth", "SSD Health");
    if (!reading) return model;
    if (needsHelper(*reading))
        //: In place of the SSDs' health on the Disks page when only the privileged helper may read their SMART logs
        model.helperNotice = QCoreApplication::translate(
            "DriveHealth", "The drives' health needs the helper: only root may read their SMART logs.");
    if (!reading->drives || reading->drives->empty()) return model;

    const std::vector<DriveHealth>& drives = *reading->drives;
    model.layout = drives.size() > 1 ? Layout::several : Layout::one;
    model.table = table && model.layout == Layout::several;
    bool anyProblem = false;
    for (const DriveHealth& drive : drives) {
        Drive entry;
        entry.id = drive.id;
        entry.idText = outsideText(drive.id, 128);
        entry.model = optionalOutsideText(drive.model);
        // Endurance used that no drive reports (below 0, past 255 %, not a
        // number) shows the dash and fills no ring or bar.
        const bool usedKnown = isSensible(Quantity::rating, drive.used);
        entry.healthShare = usedKnown ? healthShare(drive) : 0;
        entry.healthColor = healthColor(drive);
        entry.problem = hasProblem(drive);
        anyProblem = anyProblem || entry.problem;
        entry.ringValue = usedKnown ? formatNumber(entry.healthShare * 100, 0) : missingValueText();
        entry.health = usedKnown ? formatPercent(entry.healthShare, 0) : missingValueText();
        //: Tooltip of an SSD's health ring on the Disks page: %1 is the share of its rated endurance used, such as 2%
        entry.ringToolTip = QCoreApplication::translate(
                                "DriveHealth", "The drive's own estimate of the endurance it has left: %1 of its rating used")
                                .arg(formatPercent(drive.used, 0, Quantity::rating));
        entry.written = formatDecimalBytes(drive.bytesWritten);
        entry.read = formatDecimalBytes(drive.bytesRead);
        entry.poweredOn = formatDuration(drive.powerOnHours * 3600);
        entry.spare = formatPercent(drive.availableSpare, 0);
        //: Tooltip of an SSD's spare blocks on the Disks page: %1 is the share below which the drive warns, such as 10%
        entry.spareHelp = QCoreApplication::translate("DriveHealth", "Spare blocks left; the drive warns below %1")
                              .arg(formatPercent(drive.spareThreshold, 0));
        entry.powerCycles = wholeNumber(drive.powerCycles);
        entry.unsafeShutdowns = wholeNumber(drive.unsafeShutdowns);
        entry.mediaErrors = wholeNumber(drive.mediaErrors);
        entry.hasMediaErrors = drive.mediaErrors > 0;
        if (drive.temperature && std::isfinite(*drive.temperature))
            entry.temperature = formatTemperature(*drive.temperature, fahrenheit, false);

        QStringList lines;
        lines << (entry.model ? *entry.model + QStringLiteral(", ") + entry.idText : entry.idText);
        //: Tooltip of an SSD's tile on the Disks page: its health ("98%") and spare blocks left ("100%")
        lines << QCoreApplication::translate("DriveHealth", "Health %1, spare %2").arg(entry.health, entry.spare);
        //: Tooltip of an SSD's tile on the Disks page: the bytes it wrote and read over its life ("120 TB")
        lines << QCoreApplication::translate("DriveHealth", "%1 written, %2 read").arg(entry.written, entry.read);
        //: Tooltip of an SSD's tile on the Disks page: how long it has been powered on over its life, such as 3d 4h
        lines << QCoreApplication::translate("DriveHealth", "Powered on %1").arg(entry.poweredOn);
        if (entry.temperature) lines << *entry.temperature;
        if (entry.hasMediaErrors) {
            // The form follows the count; a count no drive reaches reads as
            // the dash, in the plural. Counted before the lookup: the
            // extraction tool never finishes a translate() whose arguments
            // call through a namespace.
            const int count = translationCount(
                static_cast<std::int64_t>(sensible(Quantity::count, drive.mediaErrors).value_or(0)));
            //: Tooltip of an SSD's tile on the Disks page: how many errors it found in its storage
            lines << QCoreApplication::translate("DriveHealth", "%1 media errors", nullptr, count)
                         .arg(entry.mediaErrors);
        }
        entry.tileToolTip = lines.join(QLatin1Char('\n'));
        model.drives.push_back(std::move(entry));
    }
    if (model.layout == Layout::one) {
        model.trailing = model.drives.front().model;
        if (anyProblem)
            //: Under an SSD's health on the Disks page, when its SMART log reports a problem
            model.notice = QCoreApplication::translate("DriveHealth", "The drive reports a problem: back up what is on it.");
        return model;
    }

    const int driveCount = translationCount(static_cast<std::int64_t>(drives.size()));
    //: Beside the SSD Health title on the Disks page of a machine with several SSDs: how many there are
    model.trailing = QCoreApplication::translate("DriveHealth", "%n drives", nullptr, driveCount);
    const std::size_t low = lowest(drives);
    double written = 0;
    std::optional<double> warmest;
    for (const DriveHealth& drive : drives) {
        if (const auto bytes = finiteOrNone(drive.bytesWritten); bytes && *bytes > 0) written += *bytes;
        if (drive.temperature && std::isfinite(*drive.temperature))
            warmest = warmest ? std::max(*warmest, *drive.temperature) : *drive.temperature;
    }
    const QString lowestHealth = model.drives[low].health;
    const QString lowestName = model.drives[low].idText;
    if (warmest)
        //: Sums up several SSDs on the Disks page: the lowest health ("92%") and that drive's name ("nvme1n1"), the bytes all have written ("120 TB"), the warmest one's temperature ("41 °C")
        model.summary = QCoreApplication::translate("DriveHealth", "Lowest %1, %2 · %3 written · warmest %4")
                            .arg(lowestHealth, lowestName, formatDecimalBytes(written),
                                 formatTemperature(*warmest, fahrenheit, false));
    else
        //: Sums up several SSDs on the Disks page: the lowest health ("92%") and that drive's name ("nvme1n1"), then the bytes all have written ("120 TB")
        model.summary = QCoreApplication::translate("DriveHealth", "Lowest %1, %2 · %3 written")
                            .arg(lowestHealth, lowestName, formatDecimalBytes(written));
    if (anyProblem)
        //: Under the SSDs' health on the Disks page of a machine with several, when one's SMART log reports a problem
        model.notice = QCoreApplication::translate("DriveHealth", "A drive reports a problem: back up what is on it.");
    return model;
}

} // namespace tavrick
