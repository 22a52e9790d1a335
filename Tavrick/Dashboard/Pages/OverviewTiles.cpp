#include "Dashboard/Pages/OverviewTiles.h"

#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/EnglishPluralForms.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Style/Palette.h"
#include "Readings/QuantityBounds.h"

#include <QCoreApplication>

namespace tavrick {

namespace {

const QString separator = QStringLiteral(" · ");

ChartSeries series(const char* title, ThemeColor color, const History& history, const Metric& metric, double window,
                   Date now) {
    return ChartSeries{QCoreApplication::translate("OverviewPage", title), color, history.recent(metric, window, now),
                       std::nullopt};
}

// A count of cores as a number; the dash for one no machine has.
QString coreCount(std::int64_t cores) {
    return isSensible(Quantity::cores, static_cast<double>(cores)) ? QString::number(cores) : missingValueText();
}

QString pressureName(const std::optional<MemoryPressure>& pressure) {
    if (!pressure) return missingValueText();
    return QString::fromStdString(displayName(*pressure));
}

} // namespace

const std::vector<DashboardPage>& OverviewTiles::order() {
    static const std::vector<DashboardPage> pages = {DashboardPage::cpu,     DashboardPage::gpu,  DashboardPage::memory,
                                                     DashboardPage::network, DashboardPage::disk, DashboardPage::sensors,
                                                     DashboardPage::power};
    return pages;
}

OverviewTile OverviewTiles::make(DashboardPage page, const std::optional<SystemReading>& reading,
                                 const History& history, double window, Date now, bool fahrenheit) {
    OverviewTile tile;
    tile.page = page;
    tile.title = title(page);
    tile.symbol = symbolName(page);
    tile.value = missingValueText();
    std::optional<QString> detail;
    HistoryChartModel& chart = tile.chart;
    chart.height = 48;
    chart.minimum = 0;
    chart.showsScale = false;
    chart.showsTimeAxis = true;
    chart.window = window;
    if (reading) chart.readingDate = reading->date;
    const auto whole = [](double value) { return formatWholePercent(value); };

    switch (page) {
    case DashboardPage::cpu:
        if (reading && reading->cpu) {
            const auto& cpu = *reading->cpu;
            tile.value = formatPercent(cpu.user + cpu.system, 0);
            //: The CPU tile: %1 and %2 are whole percentages
            detail = QCoreApplication::translate("OverviewPage", "User %1 · System %2")
                         .arg(formatPercent(cpu.user, 0), formatPercent(cpu.system, 0));
        }
        //: A chart series: time the processor spent in the kernel
        chart.series = {series(QT_TRANSLATE_NOOP("OverviewPage", "System"), Palette::cpuSystem, history,
                               Metric::cpuSystem(), window, now),
                        //: A chart series: time the processor spent in apps
                        series(QT_TRANSLATE_NOOP("OverviewPage", "User"), Palette::cpuUser, history, Metric::cpuUser(),
                               window, now)};
        chart.maximum = 1;
        chart.stacked = true;
        chart.format = whole;
        chart.culprits = CulpritKind::cpu;
        break;
    case DashboardPage::gpu:
        if (reading && reading->gpu && reading->gpu->utilization)
            tile.value = formatPercent(*reading->gpu->utilization, 0);
        if (reading && reading->gpu && reading->gpu->mhz) detail = formatFrequency(reading->gpu->mhz);
        chart.series = {series(QT_TRANSLATE_NOOP("OverviewPage", "GPU"), Palette::gpu, history, Metric::gpu(), window,
                               now)};
        chart.maximum = 1;
        chart.format = whole;
        break;
    case DashboardPage::memory: {
        ThemeColor color{ColorName::green};
        if (reading && reading->memory) {
            const auto& memory = *reading->memory;
            tile.value = formatBytes(std::optional<std::uint64_t>(memory.used));
            //: The Memory tile: %1 the pressure (Normal, Warning, Critical), %2 the memory installed
            detail = QCoreApplication::translate("OverviewPage", "Pressure %1 · of %2")
                         .arg(pressureName(memory.pressure), formatBytes(std::optional<std::uint64_t>(memory.total)));
            if (memory.pressure == MemoryPressure::warning) color = {ColorName::yellow};
            if (memory.pressure == MemoryPressure::critical) color = {ColorName::red};
        }
        //: A chart series: memory pressure
        chart.series = {series(QT_TRANSLATE_NOOP("OverviewPage", "Pressure"), color, history, Metric::memoryPressure(),
                               window, now)};
        chart.maximum = 1;
        chart.format = whole;
        chart.culprits = CulpritKind::memory;
        break;
    }
    case DashboardPage::network: {
        const std::optional<double> in =
            reading && reading->network ? std::optional<double>(reading->network->receivedPerSecond()) : std::nullopt;
        const std::optional<double> out =
            reading && reading->network ? std::optional<double>(reading->network->sentPerSecond()) : std::nullopt;
        tile.value = QStringLiteral("↓ ") + formatRate(in);
        detail = QStringLiteral("↑ ") + formatRate(out);
        //: A chart series: data received
        chart.series = {series(QT_TRANSLATE_NOOP("OverviewPage", "In"), Palette::received, history, Metric::networkIn(),
                               window, now),
                        //: A chart series: data sent
                        series(QT_TRANSLATE_NOOP("OverviewPage", "Out"), Palette::sent, history, Metric::networkOut(),
                               window, now)};
        chart.format = [](double rate) { return formatRate(rate); };
        chart.culprits = CulpritKind::network;
        break;
    }
    case DashboardPage::disk:
        if (reading && reading->volumes) {
            for (const auto& volume : *reading->volumes) {
                if (!volume.isRoot) continue;
                // Space no volume has is the dash alone, not "– free".
                if (isSensible(Quantity::bytes, static_cast<double>(volume.available)))
                    //: The Disks tile: %1 the space left on the startup volume
                    tile.value = QCoreApplication::translate("OverviewPage", "%1 free")
                                     .arg(formatDecimalBytes(std::optional<std::int64_t>(volume.available)));
                break;
            }
        }
        if (reading && reading->disks) {
            double read = 0;
            double written = 0;
            for (const auto& disk : *reading->disks) {
                read += disk.readBytesPerSecond;
                written += disk.writeBytesPerSecond;
            }
            //: The Disks tile: %1 and %2 are rates such as 1.2 MB/s
            detail = QCoreApplication::translate("OverviewPage", "Read %1 · Write %2")
                         .arg(formatRate(read), formatRate(written));
        }
        //: A chart series: data read from the disks
        chart.series = {series(QT_TRANSLATE_NOOP("OverviewPage", "Read"), Palette::diskRead, history, Metric::diskRead(),
                               window, now),
                        //: A chart series: data written to the disks
                        series(QT_TRANSLATE_NOOP("OverviewPage", "Write"), Palette::diskWrite, history,
                               Metric::diskWrite(), window, now)};
        chart.format = [](double rate) { return formatRate(rate); };
        chart.culprits = CulpritKind::disk;
        break;
    case DashboardPage::sensors:
        if (reading && reading->sensors) {
            const auto& sensors = *reading->sensors;
            std::optional<double> hottest;
            if (auto cpu = sensors.group(SensorGroup::cpu))
                hottest = cpu->maximum;
            else if (!sensors.groups.empty())
                hottest = sensors.groups.front().maximum;
            if (hottest) tile.value = formatTemperature(hottest, fahrenheit, false);
            QStringList parts;
            if (sensors.thermalPressure)
                //: The Sensors tile: %1 the thermal pressure (Nominal, Moderate, Heavy …)
                parts << QCoreApplication::translate("OverviewPage", "Thermal %1")
                             .arg(QString::fromStdString(displayName(*sensors.thermalPressure)));
            for (const auto& fan : sensors.fans) parts << formatRPM(fan.rpm);
            detail = parts.join(separator);
        }
        chart.series = {series(QT_TRANSLATE_NOOP("OverviewPage", "CPU"), ThemeColor{ColorName::orange}, history,
                               Metric::temperature(SensorGroup::cpu), window, now)};
        chart.maximum = 110;
        chart.format = [fahrenheit](double celsius) { return formatTemperature(celsius, fahrenheit, true); };
        chart.culprits = CulpritKind::energy;
        break;
    case DashboardPage::power:
        if (reading) {
            std::optional<double> watts;
            if (reading->power && reading->power->system)
                watts = reading->power->system;
            else if (reading->battery && reading->battery->adapterInputWatts)
                watts = reading->battery->adapterInputWatts;
            if (watts) tile.value = formatWatts(watts);
            if (reading->battery) {
                const QString charge = formatPercent(reading->battery->charge, 0);
                detail = reading->battery->isCharging
                             //: The Power tile: %1 the battery's charge, a percentage
                             ? QCoreApplication::translate("OverviewPage", "Battery %1, charging").arg(charge)
                             //: The Power tile: %1 the battery's charge, a percentage
                             : QCoreApplication::translate("OverviewPage", "Battery %1").arg(charge);
            } else if (reading->power && reading->power->soc) {
                //: The Power tile: %1 the power the chip draws, such as 4.2 W
                detail = QCoreApplication::translate("OverviewPage", "Chip %1").arg(formatWatts(reading->power->soc));
            }
        }
        //: A chart series: the power the whole machine draws
        chart.series = {series(QT_TRANSLATE_NOOP("OverviewPage", "System"), Palette::power, history,
                               Metric::systemPower(), window, now)};
        chart.format = [](double watts) {
            const std::optional<double> shown = sensible(Quantity::watts, watts);
            if (!shown) return missingValueText();
            //: Power on a chart: %1 a whole number of watts
            return QCoreApplication::translate("OverviewPage", "%1 W").arg(formatPlainNumber(*shown, 0));
        };
        chart.culprits = CulpritKind::energy;
        break;
    default: break;
    }
    tile.detail = detail && !detail->isEmpty() ? *detail : QStringLiteral(" ");
    return tile;
}

QString OverviewTile::accessibleName() const {
    const QString line = detail.trimmed();
    //: A tile's spoken label when no line is under its value: the module and its value
    if (line.isEmpty()) return QCoreApplication::translate("OverviewPage", "%1: %2").arg(title, value);
    //: A tile's spoken label: the module, its value and the line under it
    return QCoreApplication::translate("OverviewPage", "%1: %2. %3").arg(title, value, line);
}

std::optional<MacFactsText> MacFactsText::make(const std::optional<MacFacts>& facts,
                                               const std::optional<SystemReading>& reading,
                                               const std::string& machineName) {
    if (!facts) return std::nullopt;
    MacFactsText text;
    text.symbol = facts->hasBattery ? QStringLiteral("laptopcomputer") : QStringLiteral("desktopcomputer");
    // Names come from the machine's firmware or from a peer: one plain line.
    if (facts->productName && !facts->productName->empty())
        text.name = outsideText(*facts->productName);
    else if (facts->model && !facts->model->empty())
        text.name = outsideText(*facts->model);
    else if (const QString name = outsideText(machineName, 120); !name.trimmed().isEmpty())
        text.name = name;
    else
        //: The machine's name on the Overview when neither its firmware nor its owner names it
        text.name = QCoreApplication::translate("OverviewPage", "Computer");
    QStringList hardware;
    if (facts->chip && !facts->chip->empty()) hardware << outsideText(*facts->chip);
    hardware << coresText(*facts);
    if (facts->gpuCores && isSensible(Quantity::cores, static_cast<double>(*facts->gpuCores)))
        hardware << gpuCoresText(*facts->gpuCores);
    hardware << formatBytes(std::optional<std::uint64_t>(facts->memory));
    text.hardware = hardware.join(separator);
    std::optional<double> uptime;
    if (reading && reading->cpu) uptime = reading->cpu->uptime;
    //: The facts card: %1 the system's version, %2 how long it has been running
    text.system = QCoreApplication::translate("OverviewPage", "%1 · up %2")
                      .arg(outsideText(facts->osVersion), uptime ? formatDuration(uptime) : missingValueText());
    return text;
}

QString MacFactsText::coresText(const MacFacts& facts) {
    QStringList kinds;
    for (const auto& tier : facts.tiers) {
        const char* letter = "O";
        switch (tier.tier) {
        case CoreTier::superCore: letter = "S"; break;
        case CoreTier::performance: letter = "P"; break;
        case CoreTier::efficiency: letter = "E"; break;
        case CoreTier::other: letter = "O"; break;
        }
        kinds << coreCount(tier.cores) + QLatin1String(letter);
    }
    // A count no machine has is no count at all.
    if (coreCount(facts.logicalCores) == missingValueText()) return missingValueText();
    const int count = translationCount(facts.logicalCores);
    if (kinds.isEmpty())
        //: %n the number of processor cores
        return QCoreApplication::translate("OverviewPage", "%n cores", nullptr, count);
    //: %n the number of processor cores, %1 their kinds such as 4P+6E
    return QCoreApplication::translate("OverviewPage", "%n cores (%1)", nullptr, count).arg(kinds.join(QLatin1Char('+')));
}

QString MacFactsText::gpuCoresText(std::int64_t cores) {
    //: %1 the number of GPU cores
    return QCoreApplication::translate("OverviewPage", "%1-core GPU").arg(formatCount(cores));
}

} // namespace tavrick
