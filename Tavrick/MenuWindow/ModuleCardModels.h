#pragma once

#include "Components/Cards/RingGauge.h"
#include "Components/Style/TemperatureColor.h"
#include "Style/ThemeColor.h"
#include "History/History.h"
#include "MenuBar/MenuBarLayout.h"
#include "ModuleViews/Power/AccessoryBatteriesModel.h"
#include "Readings/MacFacts.h"
#include "Readings/SampleParts.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <optional>
#include <vector>

namespace tavrick {

// What the menu window's module cards show, worked out from a machine's
// reading, facts and history: texts, colours and fractions, so that the
// widgets only lay them out and paint them.

// The inputs every card reads: the monitor shown in the menu (the live one,
// or the copy frozen while the menu is hidden).
struct CardInput {
    const std::optional<SystemReading>* reading = nullptr;
    const std::optional<MacFacts>* facts = nullptr;
    const History* history = nullptr;
    bool fahrenheit = false;

    const SystemReading* value() const { return reading && *reading ? &**reading : nullptr; }
};

// How many of the newest raw points the bar histories show.
inline constexpr std::size_t cardHistoryCount = 120;

// The values of the newest `count` raw points of a series, oldest first.
std::vector<double> recentValues(const History& history, const Metric& metric, std::size_t count);

// The CPU's current frequency in MHz: the clusters' delivered (else
// requested) frequencies weighted by cores times usage, an idle or
// unmeasured cluster still counting a little. None without any frequency.
std::optional<double> cpuFrequency(const std::vector<ClusterReading>& clusters);

// A temperature ring's one segment: t / 105 of the turn in the
// temperature's colour; gray and empty without a temperature.
RingGauge::Segment temperatureSegment(const QString& id, std::optional<double> celsius);

// The idle grey of the disk's dots.
inline constexpr ThemeColor idleGray{ColorName::secondary, 0.3};

struct LegendModel {
    QString label;
    QString value;
    ThemeColor color;
    bool operator==(const LegendModel&) const = default;
};

struct CPUCardModel {
    std::optional<QString> trailing;
    std::vector<double> user;
    std::vector<double> system;
    LegendModel userLegend;
    LegendModel systemLegend;
    // What a screen reader reads of the card: the values it shows.
    QString spoken;
};
CPUCardModel cpuCardModel(const CardInput& input);

struct GPUCardModel {
    std::optional<QString> trailing;
    // GPU, GHZ, TMP, WATTS, and NE W where the machine has a Neural Engine
    // power channel.
    std::vector<RingGauge> rings;
    // The Neural Engine ring's tooltip; empty without that ring.
    QString neuralEngineHelp;
    // What a screen reader reads of the card: the values it shows.
    QString spoken;
};
GPUCardModel gpuCardModel(const CardInput& input);

struct MemoryCardModel {
    RingGauge pressure;
    RingGauge memory;
    // What a screen reader reads of the card: the values it shows.
    QString spoken;
};
MemoryCardModel memoryCardModel(const CardInput& input);

struct DiskCardModel {
    RingGauge ring;
    QString title;
    QString availableLine;
    QString availableHelp;
    ThemeColor readDot;
    ThemeColor writeDot;
    QString readHelp;
    QString writeHelp;
    // What a screen reader reads of the card: the values it shows.
    QString spoken;
};
DiskCardModel diskCardModel(const CardInput& input);

struct NetworkCardModel {
    QString upload;
    QString download;
    QString uploadLabel;
    QString downloadLabel;
    std::vector<double> up;
    std::vector<double> down;
    // What a screen reader reads of the card: the values it shows.
    QString spoken;
};
NetworkCardModel networkCardModel(const CardInput& input);

struct SensorsCardModel {
    RingGauge cpu;
    RingGauge gpu;
    RingGauge third;
    // What a screen reader reads of the card: the values it shows.
    QString spoken;
};
SensorsCardModel sensorsCardModel(const CardInput& input);

struct PowerCardModel {
    bool hasBattery = false;
    QString title;
    std::optional<QString> trailing;
    // With a battery: the charge bar.
    double charge = 0;
    ThemeColor chargeColor;
    // Without a battery: the chip line, when the power part has the chip's watts.
    std::optional<QString> chipLine;
    // Without a battery, watts or the chip's watts (a virtual machine): the
    // sentence that says what Linux does not give, in place of a bare dash.
    std::optional<QString> missing;
    // In either form, last: the accessories' batteries, compact with 22 pt
    // rings; empty without accessories.
    AccessoryBatteriesModel accessories;
    // What a screen reader reads of the card: the values it shows.
    QString spoken;
};
PowerCardModel powerCardModel(const CardInput& input);

// The battery's state in the power card's header.
QString powerCardStateText(const BatteryReading& battery);

// The parts of the reading a module's card and details show.
SampleParts moduleSampleParts(Module module);
// The union over the menu's modules.
SampleParts menuSampleParts(const std::vector<Module>& modules);

} // namespace tavrick
