#include "MenuWindow/ModuleCardModels.h"

#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Labels/ValueLabels.h"
#include "Components/Style/TextPainting.h"
#include "Components/Support/AccessibleView.h"
#include "Readings/QuantityBounds.h"
#include "Support/Text.h"
#include "ModuleViews/MissingPart.h"
#include "ModuleViews/ModuleLayout.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {


std::optional<double> finite(std::optional<double> value) {
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

// Power drawn is never negative nor past what a machine draws: such a
// figure is a bad reading.
std::optional<double> drawnWatts(std::optional<double> value) {
    return sensible(Quantity::watts, value);
}

double clamp01(double value) {
    if (!std::isfinite(value)) return 0;
    return std::clamp(value, 0.0, 1.0);
}

// A percentage ring's value, or the dash alone for a share past its bounds.
void setShareText(RingGauge& gauge, const QString& value) {
    gauge.value = value;
    gauge.unit = value == missingValueText() ? QString() : QStringLiteral("%");
}

RingGauge ring(double size, double lineWidth) {
    RingGauge gauge;
    gauge.size = size;
    gauge.lineWidth = lineWidth;
    return gauge;
}

std::optional<double> groupMaximum(const SystemReading* reading, SensorGroup group) {
    if (!reading || !reading->sensors) return std::nullopt;
    if (auto found = reading->sensors->group(group)) return finite(found->maximum);
    return std::nullopt;
}

// "3.20GHz": the sensors rings' frequency detail.
std::optional<QString> gigahertzDetail(std::optional<double> megahertz) {
    megahertz = sensible(Quantity::megahertz, megahertz);
    if (!megahertz) return std::nullopt;
    //: A frequency under a temperature ring, in gigahertz with no space, e.g. "3.20GHz".
    return QCoreApplication::translate("ModuleCards", "%1GHz").arg(formatNumber(*megahertz / 1000, 2));
}

// A ring's text, a legend's, each as shown.
QString legendText(const LegendModel& legend) {
    return legend.label + QLatin1Char(' ') + legend.value;
}
QString ringsText(const std::vector<const RingGauge*>& rings) {
    QStringList texts;
    for (const RingGauge* gauge : rings) texts << gauge->accessibleText();
    return joinedForReading(texts);
}

// The power card's header, its chip line and its accessories' batteries.
// Without a battery the title is the module's own name, which the card is
// read with already.
QString powerSpoken(const PowerCardModel& model) {
    QStringList texts{model.hasBattery ? model.title : QString(), model.trailing.value_or(QString()),
                      model.chipLine.value_or(QString()), model.missing.value_or(QString())};
    for (const AccessoryBatteriesModel::Entry& entry : model.accessories.entries)
        for (const AccessoryRing& battery : entry.rings) texts << battery.toolTip();
    return joinedForReading(texts);
}

} // namespace

std::vector<double> recentValues(const History& history, const Metric& metric, std::size_t count) {
    const std::vector<HistoryPoint> points = history.lastPoints(metric, count);
    std::vector<double> values;
    values.reserve(points.size());
    for (const HistoryPoint& point : points) values.push_back(point.value);
    return values;
}

std::optional<double> cpuFrequency(const std::vector<ClusterReading>& clusters) {
    double weighted = 0;
    double weights = 0;
    bool any = false;
    for (const ClusterReading& cluster : clusters) {
        const std::optional<double> f = finite(cluster.deliveredMHz ? cluster.deliveredMHz : cluster.requestedMHz);
        if (!f) continue;
        any = true;
        const double usage = cluster.usage && std::isfinite(*cluster.usage) && *cluster.usage > 0.001 ? *cluster.usage
                                                                                                      : 0.001;
        const double w = static_cast<double>(std::max<std::int64_t>(cluster.cores, 0)) * usage;
        weighted += w * *f;
        weights += w;
    }
    if (!any || !(weights > 0) || !std::isfinite(weighted / weights)) return std::nullopt;
    return weighted / weights;
}

RingGauge::Segment temperatureSegment(const QString& id, std::optional<double> celsius) {
    celsius = sensible(Quantity::celsius, celsius);
    if (!celsius) return {id, 0, {ColorName::gray}};
    return {id, clamp01(*celsius / 105), temperatureColor(*celsius)};
}

CPUCardModel cpuCardModel(const CardInput& input) {
    CPUCardModel model;
    const SystemReading* reading = input.value();
    QStringList pieces;
    if (reading && reading->cpu)
        if (auto mhz = cpuFrequency(reading->cpu->clusters)) pieces << formatFrequency(*mhz);
    if (auto celsius = groupMaximum(reading, SensorGroup::cpu))
        pieces << formatTemperature(*celsius, input.fahrenheit, true);
    //: Joins the CPU card's frequency and temperature, e.g. "3.20 GHz, 52°".
    if (!pieces.isEmpty()) model.trailing = pieces.join(QCoreApplication::translate("ModuleCards", ", "));
    if (input.history) {
        model.user = recentValues(*input.history, Metric::cpuUser(), cardHistoryCount);
        model.system = recentValues(*input.history, Metric::cpuSystem(), cardHistoryCount);
    }
    const bool hasCPU = reading && reading->cpu;
    //: The CPU card's legend: the share of time spent in user programs.
    model.userLegend = {QCoreApplication::translate("ModuleCards", "User"), formatPercent(hasCPU ? finite(reading->cpu->user) : std::nullopt, 0),
                        {ColorName::blue}};
    //: The CPU card's legend: the share of time spent in the kernel.
    model.systemLegend = {QCoreApplication::translate("ModuleCards", "System"), formatPercent(hasCPU ? finite(reading->cpu->system) : std::nullopt, 0),
                          {ColorName::pink}};
    model.spoken = joinedForReading(pieces + QStringList{legendText(model.userLegend), legendText(model.systemLegend)});
    return model;
}

GPUCardModel gpuCardModel(const CardInput& input) {
    GPUCardModel model;
    const SystemReading* reading = input.value();
    // A count from outside: only a plausible one is shown.
    if (input.facts && *input.facts && (*input.facts)->gpuCores && *(*input.facts)->gpuCores > 0 &&
        *(*input.facts)->gpuCores < 1'000'000)
        model.trailing = coreCountText(*(*input.facts)->gpuCores);
    const GPUReading* gpu = reading && reading->gpu ? &*reading->gpu : nullptr;
    const PowerReading* power = reading && reading->power ? &*reading->power : nullptr;

    //: Caption of the GPU card's ring of the GPU's use.
    const QString gpuCaption = QCoreApplication::translate("ModuleCards", "GPU");
    RingGauge use = ring(46, 4);
    use.caption = gpuCaption;
    // A share past its bounds is no figure: the dash, and an empty ring.
    const std::optional<double> reported = gpu ? gpu->utilization : std::nullopt;
    const std::optional<double> utilization = sensibleShare(reported);
    setShareText(use, utilization ? formatNumber(*utilization * 100, 0)
                      : reported  ? missingValueText()
                                  : QStringLiteral("0"));
    use.segments = {{gpuCaption, utilization.value_or(0), {ColorName::blue}}};

    //: Caption of the GPU card's frequency ring (gigahertz; drawn in capitals).
    const QString ghzCaption = QCoreApplication::translate("ModuleCards", "GHz");
    RingGauge frequency = ring(46, 4);
    frequency.caption = ghzCaption;
    const std::optional<double> mhz = gpu ? sensible(Quantity::megahertz, gpu->mhz) : std::nullopt;
    frequency.value = mhz ? formatNumber(*mhz / 1000, 2) : missingValueText();
    double frequencyFraction = 0;
    if (mhz) {
        const std::optional<double> maximum = sensible(Quantity::megahertz, gpu->maxMHz);
        frequencyFraction = maximum && *maximum > 1 ? *mhz / *maximum : *mhz;
    }
    frequency.segments = {{ghzCaption, clamp01(frequencyFraction), {ColorName::blue}}};

    //: Caption of the GPU card's temperature ring, in capitals.
    const QString tmpCaption = QCoreApplication::translate("ModuleCards", "TMP");
    RingGauge temperature = ring(46, 4);
    temperature.caption = tmpCaption;
    const std::optional<double> celsius = groupMaximum(reading, SensorGroup::gpu);
    temperature.value = formatTemperature(celsius, input.fahrenheit, true);
    temperature.segments = {temperatureSegment(tmpCaption, celsius)};

    //: Caption of the GPU card's power ring (drawn in capitals).
    const QString wattsCaption = QCoreApplication::translate("ModuleCards", "Watts");
    RingGauge watts = ring(46, 4);
    watts.caption = wattsCaption;
    const std::optional<double> gpuWatts = power ? drawnWatts(power->gpu) : std::nullopt;
    watts.value = formatNumber(gpuWatts, 1);
    watts.segments = {{wattsCaption, gpuWatts ? clamp01(*gpuWatts / 20) : 0, {ColorName::yellow}}};

    model.rings = {use, frequency, temperature, watts};
    const auto spokenGPU = [&model] {
        QStringList texts{model.trailing.value_or(QString())};
        for (const RingGauge& gauge : model.rings) texts << gauge.accessibleText();
        return joinedForReading(texts);
    };
    model.spoken = spokenGPU();
    // The Neural Engine's ring only where the machine has that power channel:
    // elsewhere (every machine Linux reads no Neural Engine on) it could only
    // ever show the dash.
    if (!power || !power->ane) return model;
    //: Caption of the GPU card's Neural Engine power ring: watts of the Neural Engine.
    const QString aneCaption = QCoreApplication::translate("ModuleCards", "NE W");
    RingGauge ane = ring(46, 4);
    ane.caption = aneCaption;
    const std::optional<double> aneWatts = drawnWatts(power->ane);
    ane.value = formatNumber(aneWatts, 1);
    ane.segments = {{aneCaption, aneWatts ? clamp01(*aneWatts * 0.125) : 0, {ColorName::mint}}};
    model.rings.push_back(ane);
    model.spoken = spokenGPU();
    //: Tooltip of the GPU card's Neural Engine ring.
    model.neuralEngineHelp = QCoreApplication::translate("ModuleCards", "The Neural Engine's power: machine learning, text recognition, photo and voice features");
    return model;
}

MemoryCardModel memoryCardModel(const CardInput& input) {
    MemoryCardModel model;
    const SystemReading* reading = input.value();
    const MemoryReading* memory = reading && reading->memory ? &*reading->memory : nullptr;

    //: Caption of the memory card's pressure ring (drawn in capitals).
    const QString pressureCaption = QCoreApplication::translate("ModuleCards", "Pressure");
    model.pressure = ring(72, 5);
    model.pressure.caption = pressureCaption;
    const std::optional<double> available = memory ? finite(memory->available) : std::nullopt;
    // A share of memory available past 0...1 is no figure: the dash.
    const std::optional<double> shownPressure = available ? sensibleShare(1 - *available) : std::nullopt;
    const double pressure = shownPressure.value_or(0);
    setShareText(model.pressure, shownPressure ? formatNumber(pressure * 100, 0)
                                 : available   ? missingValueText()
                                               : QStringLiteral("0"));
    ThemeColor pressureColor{ColorName::green};
    if (memory && memory->pressure == MemoryPressure::warning) pressureColor = {ColorName::yellow};
    if (memory && memory->pressure == MemoryPressure::critical) pressureColor = {ColorName::red};
    model.pressure.segments = {{pressureCaption, clamp01(pressure), pressureColor}};

    model.memory = ring(72, 5);
    //: Caption of the memory card's ring of memory in use (drawn in capitals).
    model.memory.caption = QCoreApplication::translate("ModuleCards", "Memory");
    const double total = memory && memory->total >= 2 ? static_cast<double>(memory->total) : 1;
    // More used than there is (a counter that wrapped) is no figure: the
    // dash, and no segment of it.
    const std::optional<double> used =
        memory && memory->total > 0
            ? sensibleShare(static_cast<double>(memory->used) / static_cast<double>(memory->total))
            : std::nullopt;
    setShareText(model.memory, used                          ? formatNumber(*used * 100, 0)
                               : memory && memory->total > 0 ? missingValueText()
                                                             : QStringLiteral("0"));
    // Without a total there is nothing to be a share of.
    const auto share = [&](std::uint64_t bytes) {
        return memory && memory->total >= 2 ? sensibleShare(static_cast<double>(bytes) / total).value_or(0) : 0;
    };
    model.memory.segments = {{QStringLiteral("app"), share(memory ? memory->app : 0), {ColorName::blue}},
                             {QStringLiteral("wired"), share(memory ? memory->wired : 0), {ColorName::pink}},
                             {QStringLiteral("compressed"), share(memory ? memory->compressed : 0), {ColorName::yellow}}};
    model.spoken = ringsText({&model.pressure, &model.memory});
    return model;
}

DiskCardModel diskCardModel(const CardInput& input) {
    DiskCardModel model;
    const SystemReading* reading = input.value();
    const VolumeReading* volume = nullptr;
    if (reading && reading->volumes && !reading->volumes->empty()) {
        const auto& volumes = *reading->volumes;
        const auto root = std::find_if(volumes.begin(), volumes.end(), [](const VolumeReading& v) { return v.isRoot; });
        volume = root != volumes.end() ? &*root : &volumes.front();
    }
    double read = 0;
    double write = 0;
    if (reading && reading->disks)
        for (const DiskReading& disk : *reading->disks) {
            read += disk.readBytesPerSecond;
            write += disk.writeBytesPerSecond;
        }

    model.ring = ring(32, 3);
    std::optional<double> usedShare;
    if (volume) {
        const double total = static_cast<double>(volume->total);
        // Space no volume has (a counter that wrapped) is no figure: the
        // dash, and an empty ring.
        const bool sensibleSpace = isSensible(Quantity::bytes, total) &&
                                   isSensible(Quantity::bytes, static_cast<double>(volume->available));
        const double used = total < 1 || !sensibleSpace
                                ? 0
                                : std::max(0.0, total - static_cast<double>(volume->available)) / total;
        model.ring.value = sensibleSpace ? formatNumber(used * 100, 0) : missingValueText();
        if (sensibleSpace && total >= 1) usedShare = used;
        ThemeColor usedColor{ColorName::green};
        if (total >= 1 && used >= 0.6) usedColor = used < 0.85 ? ThemeColor{ColorName::yellow} : ThemeColor{ColorName::red};
        // Widened before subtracting: outside figures may be anything.
        const double purgeableBytes = static_cast<double>(volume->available) - static_cast<double>(volume->free);
        const double purgeable = total >= 1 && purgeableBytes >= 1 ? purgeableBytes / total : 0;
        //: Identifier of the disk ring's used segment (not shown).
        model.ring.segments = {{QStringLiteral("Used"), clamp01(used), usedColor},
                               {QStringLiteral("Purgeable"), clamp01(purgeable), {ColorName::pink}}};
        // A name from outside: no control or direction characters.
        model.title = QString::fromStdString(removingControlCharacters(volume->name));
        //: The disk card's line under the volume's name, e.g. "182 GB available".
        model.availableLine = QCoreApplication::translate("ModuleCards", "%1 available")
                                  .arg(formatDecimalBytes(static_cast<double>(volume->available)));
        const QString free = formatDecimalBytes(static_cast<double>(volume->free));
        // Most Linux file systems keep nothing they could purge: the clause
        // is there only when something is.
        if (purgeableBytes >= 1)
            //: Tooltip of the disk card's available line: bytes free, and bytes the system may free for room.
            model.availableHelp = QCoreApplication::translate("ModuleCards", "%1 free, and %2 Linux can purge for room")
                                      .arg(free, formatDecimalBytes(purgeableBytes));
        else
            //: Tooltip of the disk card's available line when nothing can be purged: bytes free.
            model.availableHelp = QCoreApplication::translate("ModuleCards", "%1 free").arg(free);
    } else {
        model.ring.value = missingValueText();
        //: The disk card's title without a volume.
        model.title = QCoreApplication::translate("ModuleCards", "Disks");
        model.availableLine = missingValueText();
    }
    const auto rate = [](double value) { return formatRate(std::isfinite(value) ? std::optional(value) : std::nullopt); };
    model.readDot = read > 0 ? ThemeColor{ColorName::pink} : idleGray;
    model.writeDot = write > 0 ? ThemeColor{ColorName::blue} : idleGray;
    //: Tooltip of the disk card's read dot, e.g. "Reading 1.2 MB/s".
    model.readHelp = QCoreApplication::translate("ModuleCards", "Reading %1").arg(rate(read));
    //: Tooltip of the disk card's write dot, e.g. "Writing 1.2 MB/s".
    model.writeHelp = QCoreApplication::translate("ModuleCards", "Writing %1").arg(rate(write));
    //: Read aloud for the disk card's ring: how much of the volume is in use, e.g. "76% used"
    const QString usedText =
        usedShare ? QCoreApplication::translate("ModuleCards", "%1 used").arg(formatPercent(*usedShare, 0)) : QString();
    // Without a volume the title is the module's own name, which the card
    // is read with already.
    model.spoken = joinedForReading(
        {volume ? model.title : QString(), usedText, model.availableLine, model.readHelp, model.writeHelp});
    return model;
}

NetworkCardModel networkCardModel(const CardInput& input) {
    NetworkCardModel model;
    const SystemReading* reading = input.value();
    const auto rate = [](double value) { return formatRate(std::isfinite(value) ? std::optional(value) : std::nullopt); };
    model.upload = reading && reading->network ? rate(reading->network->sentPerSecond()) : missingValueText();
    model.download = reading && reading->network ? rate(reading->network->receivedPerSecond()) : missingValueText();
    if (input.history) {
        model.up = recentValues(*input.history, Metric::networkOut(), cardHistoryCount);
        model.down = recentValues(*input.history, Metric::networkIn(), cardHistoryCount);
    }
    //: The network card's column of the rate sent.
    model.uploadLabel = QCoreApplication::translate("ModuleCards", "Upload");
    //: The network card's column of the rate received.
    model.downloadLabel = QCoreApplication::translate("ModuleCards", "Download");
    model.spoken = joinedForReading(
        {model.uploadLabel + QLatin1Char(' ') + model.upload, model.downloadLabel + QLatin1Char(' ') + model.download});
    return model;
}

SensorsCardModel sensorsCardModel(const CardInput& input) {
    SensorsCardModel model;
    const SystemReading* reading = input.value();

    //: Caption of the sensors card's CPU temperature ring.
    model.cpu = ring(64, 5);
    model.cpu.caption = QCoreApplication::translate("ModuleCards", "CPU");
    const std::optional<double> cpuCelsius = groupMaximum(reading, SensorGroup::cpu);
    model.cpu.value = formatTemperature(cpuCelsius, input.fahrenheit, true);
    model.cpu.segments = {temperatureSegment(model.cpu.caption, cpuCelsius)};
    if (reading && reading->cpu) model.cpu.detail = gigahertzDetail(cpuFrequency(reading->cpu->clusters));

    //: Caption of the sensors card's GPU temperature ring.
    model.gpu = ring(64, 5);
    model.gpu.caption = QCoreApplication::translate("ModuleCards", "GPU");
    const std::optional<double> gpuCelsius = groupMaximum(reading, SensorGroup::gpu);
    model.gpu.value = formatTemperature(gpuCelsius, input.fahrenheit, true);
    model.gpu.segments = {temperatureSegment(model.gpu.caption, gpuCelsius)};
    if (reading && reading->gpu) model.gpu.detail = gigahertzDetail(reading->gpu->mhz);

    model.third = ring(64, 5);
    const SensorsReading* sensors = reading && reading->sensors ? &*reading->sensors : nullptr;
    if (sensors && !sensors->fans.empty()) {
        double x = 0;
        for (const FanReading& fan : sensors->fans) {
            if (!fan.minimum || !fan.maximum || !std::isfinite(*fan.minimum) || !std::isfinite(*fan.maximum) ||
                !(*fan.minimum < *fan.maximum) || !isSensible(Quantity::rpm, fan.rpm))
                continue;
            x = std::max(x, clamp01((fan.rpm - *fan.minimum) / (*fan.maximum - *fan.minimum)));
        }
        //: Caption of the sensors card's fan speed ring (drawn in capitals).
        model.third.caption = QCoreApplication::translate("ModuleCards", "Fans");
        model.third.value = formatNumber(x * 100, 0);
        model.third.unit = QStringLiteral("%");
        model.third.segments = {{model.third.caption, x, {ColorName::blue}}};
        model.spoken = ringsText({&model.cpu, &model.gpu, &model.third});
        return model;
    }
    if (sensors)
        for (SensorGroup group : {SensorGroup::storage, SensorGroup::battery, SensorGroup::memory}) {
            const auto found = sensors->group(group);
            if (!found) continue;
            model.third.caption =
                group == SensorGroup::storage ? sensorGroupAbbreviation(group) : sensorGroupName(group);
            const std::optional<double> celsius = finite(found->maximum);
            model.third.value = formatTemperature(celsius, input.fahrenheit, true);
            model.third.segments = {temperatureSegment(model.third.caption, celsius)};
            model.spoken = ringsText({&model.cpu, &model.gpu, &model.third});
            return model;
        }
    model.third.caption = missingValueText();
    model.third.value = missingValueText();
    model.third.segments = {{QStringLiteral("none"), 0, {ColorName::gray}}};
    // No third sensor: the empty ring is drawn, and read as the dash it shows.
    model.spoken = ringsText({&model.cpu, &model.gpu, &model.third});
    return model;
}

QString powerCardStateText(const BatteryReading& battery) {
    const QString percent = formatPercent(finite(battery.charge), 0);
    if (battery.isCharging)
        //: The power card's battery state, e.g. "Charging 85%".
        return QCoreApplication::translate("ModuleCards", "Charging %1").arg(percent);
    if (!battery.externalPower) {
        if (battery.timeRemaining)
            //: The power card's battery state on battery: charge and time left, e.g. "85%, 3 h 10 min left".
            return QCoreApplication::translate("ModuleCards", "%1, %2 left")
                .arg(percent, formatDuration(static_cast<double>(*battery.timeRemaining) * 60));
        return percent;
    }
    //: The power card's battery state: full, on the adapter.
    if (battery.isFullyCharged) return QCoreApplication::translate("ModuleCards", "Charged");
    //: The power card's battery state: on the adapter but not charging, e.g. "Not Charging 80%".
    return QCoreApplication::translate("ModuleCards", "Not Charging %1").arg(percent);
}

PowerCardModel powerCardModel(const CardInput& input) {
    PowerCardModel model;
    const SystemReading* reading = input.value();
    model.accessories = AccessoryBatteriesModel::make(input.reading ? *input.reading : std::nullopt, 22, true);
    const PowerReading* power = reading && reading->power ? &*reading->power : nullptr;
    const BatteryReading* battery = reading && reading->battery ? &*reading->battery : nullptr;
    std::optional<double> watts;
    if (power && power->system)
        watts = finite(power->system);
    else if (battery)
        watts = finite(battery->adapterInputWatts);
    if (battery) {
        model.hasBattery = true;
        //: The power card's title with a battery.
        model.title = QCoreApplication::translate("ModuleCards", "Battery");
        QString trailing = powerCardStateText(*battery);
        //: Joins the battery's state and the watts in the power card's header, e.g. "Charging 85% · 12.5 W".
        if (watts) trailing = QCoreApplication::translate("ModuleCards", "%1 · %2").arg(trailing, formatWatts(watts));
        model.trailing = trailing;
        model.charge = sensibleShare(battery->charge).value_or(0);
        model.chargeColor = std::isfinite(battery->charge) && battery->charge < 0.2 ? ThemeColor{ColorName::red}
                                                                                    : ThemeColor{ColorName::blue};
        model.spoken = powerSpoken(model);
        return model;
    }
    //: The power card's title without a battery.
    model.title = QCoreApplication::translate("ModuleCards", "Power");
    model.trailing = formatWatts(watts);
    if (power && power->soc)
        //: The power card's line of the chip's watts: chip, CPU and GPU, e.g. "Chip 4.20 W · CPU 3.10 W · GPU 0.80 W".
        model.chipLine = QCoreApplication::translate("ModuleCards", "Chip %1 · CPU %2 · GPU %3")
                             .arg(formatWatts(finite(power->soc)), formatWatts(finite(power->cpu)),
                                  formatWatts(finite(power->gpu)));
    if (reading && !watts && !model.chipLine) {
        // The sentence stands for the figure: no dash beside it.
        model.trailing.reset();
        model.missing = missingPartText(power ? MissingPart::systemPower : MissingPart::power, false);
    }
    model.spoken = powerSpoken(model);
    return model;
}

SampleParts moduleSampleParts(Module module) {
    switch (module) {
    case Module::cpu:
        return SampleParts{SampleParts::cpu, SampleParts::processes};
    case Module::gpu:
        return SampleParts{SampleParts::gpu, SampleParts::processes};
    case Module::memory:
        return SampleParts{SampleParts::memory, SampleParts::processes};
    case Module::disk:
        return SampleParts{SampleParts::disks, SampleParts::volumes, SampleParts::processes};
    case Module::network:
        return SampleParts::network;
    case Module::sensors:
        return SampleParts{SampleParts::sensors, SampleParts::allSensors};
    case Module::power:
        return SampleParts{SampleParts::power, SampleParts::battery, SampleParts::processes, SampleParts::sleep};
    }
    return {};
}

SampleParts menuSampleParts(const std::vector<Module>& modules) {
    SampleParts parts;
    for (Module module : modules) parts |= moduleSampleParts(module);
    return parts;
}

} // namespace tavrick
