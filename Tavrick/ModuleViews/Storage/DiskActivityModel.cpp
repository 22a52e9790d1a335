#include "ModuleViews/Storage/DiskActivityModel.h"

#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Style/Palette.h"
#include "Readings/QuantityBounds.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

QString DiskActivityModel::formatLatency(std::optional<double> seconds) {
    seconds = sensible(Quantity::seconds, seconds);
    if (!seconds) return missingValueText();
    //: A disk's latency in milliseconds: "0.12 ms"
    return QCoreApplication::translate("DiskActivity", "%1 ms").arg(formatPlainNumber(*seconds * 1000, 2));
}

int DiskActivityModel::tileColumns(double width) {
    if (!std::isfinite(width) || width <= tileMinimumWidth) return 1;
    const double columns = std::floor((width + tileSpacing) / (tileMinimumWidth + tileSpacing));
    return static_cast<int>(std::clamp(columns, 1.0, 64.0));
}

DiskActivityModel DiskActivityModel::make(const std::optional<SystemReading>& reading, const History& history,
                                          double chartHeight, double window, Date now) {
    DiskActivityModel model;
    //: Title of the disks' reads and writes, on the Disks page and in the menu's Disks details
    model.title = QCoreApplication::translate("DiskActivity", "Activity");
    if (!reading || !reading->disks) return model;
    model.isShown = true;

    //: What the disks read: a chart's series named under the pointer, a disk's read rate, a drive's bytes read over its life
    const QString read = QCoreApplication::translate("DiskActivity", "Read");
    //: What the disks write: a chart's series named under the pointer, and a disk's write rate
    const QString write = QCoreApplication::translate("DiskActivity", "Write");
    HistoryChartModel& chart = model.chart;
    chart.series = {ChartSeries{read, Palette::diskRead, history.recent(Metric::diskRead(), window, now), std::nullopt},
                    ChartSeries{write, Palette::diskWrite, history.recent(Metric::diskWrite(), window, now), std::nullopt}};
    chart.window = window;
    chart.minimum = 0;
    chart.height = chartHeight;
    chart.format = [](double value) { return formatRate(value); };
    chart.showsScale = true;
    chart.culprits = CulpritKind::disk;
    chart.showsTimeAxis = true;

    const std::vector<DiskReading>& disks = *reading->disks;
    model.usesTiles = disks.size() >= tilesFrom;
    model.disks.reserve(disks.size());
    for (const DiskReading& disk : disks) {
        Disk entry;
        entry.id = disk.id;
        entry.idText = outsideText(disk.id, 128);
        entry.name = disk.name ? outsideText(*disk.name) : entry.idText;
        entry.kind = disk.isExternal
                         //: Beside a disk's name on the Disks page: the disk is outside the machine
                         ? QCoreApplication::translate("DiskActivity", "External")
                         //: Beside a disk's name on the Disks page: the disk is built in
                         : QCoreApplication::translate("DiskActivity", "Internal");
        entry.readRate = formatRate(disk.readBytesPerSecond);
        entry.writeRate = formatRate(disk.writeBytesPerSecond);
        //: A disk's read rate in its tile on the Disks page, where space is short: R for read, then a rate such as 1.2 MB/s
        entry.readLine = QCoreApplication::translate("DiskActivity", "R %1").arg(entry.readRate);
        //: A disk's write rate in its tile on the Disks page, where space is short: W for write, then a rate such as 1.2 MB/s
        entry.writeLine = QCoreApplication::translate("DiskActivity", "W %1").arg(entry.writeRate);
        entry.readColor = disk.readBytesPerSecond > 0 ? Palette::diskRead : ThemeColor{ColorName::secondary};
        entry.writeColor = disk.writeBytesPerSecond > 0 ? Palette::diskWrite : ThemeColor{ColorName::secondary};

        QStringList lines;
        if (model.usesTiles)
            lines << (disk.isExternal
                          //: Tooltip of a disk's tile on the Disks page: its name ("Samsung SSD 980"), and that it is outside the machine
                          ? QCoreApplication::translate("DiskActivity", "%1, external")
                          //: Tooltip of a disk's tile on the Disks page: its name ("Samsung SSD 980"), and that it is built in
                          : QCoreApplication::translate("DiskActivity", "%1, internal"))
                         .arg(entry.name);
        lines << entry.idText
              //: Tooltip of a disk on the Disks page: how long its reads and writes take, such as 0.12 ms
              << QCoreApplication::translate("DiskActivity", "Read latency %1, write latency %2")
                     .arg(formatLatency(disk.readLatency), formatLatency(disk.writeLatency))
              //: Tooltip of a disk on the Disks page: the bytes it read and wrote ("12.3 GB") since the machine started
              << QCoreApplication::translate("DiskActivity", "%1 read, %2 written since boot")
                     .arg(formatDecimalBytes(static_cast<double>(disk.bytesRead)),
                          formatDecimalBytes(static_cast<double>(disk.bytesWritten)));
        entry.toolTip = lines.join(QLatin1Char('\n'));
        entry.reading =
            joinedForReading({model.usesTiles ? entry.idText : entry.name, model.usesTiles ? QString() : entry.kind,
                              //: Read aloud for a disk on the Disks page: the rate it reads at, such as 1.2 MB/s
                              QCoreApplication::translate("DiskActivity", "Read %1").arg(entry.readRate),
                              //: Read aloud for a disk on the Disks page: the rate it writes at, such as 1.2 MB/s
                              QCoreApplication::translate("DiskActivity", "Write %1").arg(entry.writeRate)});
        model.disks.push_back(std::move(entry));
    }
    return model;
}

AccessibleView DiskActivityModel::accessibleView() const {
    QStringList items;
    for (const Disk& disk : disks) items << disk.reading;
    //: Read aloud: the list of disks with their rates under the disks' activity chart
    return AccessibleView::list(disks.empty() ? QString() : QCoreApplication::translate("DiskActivity", "Disks"),
                                items);
}

} // namespace tavrick
