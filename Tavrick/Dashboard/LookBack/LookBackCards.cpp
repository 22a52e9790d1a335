/*
 * Turns one recorded span of history into the cards of a look-back page. lookBackState first tells
 * whether the page has cards to show or only a message, and lookBackCards then picks the cards by
 * dashboard page. Small builders in the unnamed namespace make the items: a page describes its
 * charts as ChartSpec values, and chart() fills each series from the slice's values and maxima by
 * metric. The exported helpers find which clusters, sensor groups, fans and accessories the span
 * holds, so a page's series follow what was recorded. Nothing is drawn or read from disk here, and
 * no state is kept between calls.
 */
#include "Dashboard/LookBack/LookBackCards.h"

#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Labels/ValueLabels.h"
#include "Dashboard/LookBack/LookBackTexts.h"
#include "Dashboard/Pages/OverviewTiles.h"
#include "ModuleViews/MissingPart.h"
#include "Readings/QuantityBounds.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using Kind = HistoryEvent::Kind;

// One line of a chart before its points are looked up. The label serves both as the text and as
// the id of the finished series.
struct SeriesSpec {
    QString label;
    ColorName color;
    Metric metric;
};

// What a page says about one chart. The pages fill it by position, so the order of the fields is
// part of its use: moving or inserting one shifts the meaning of each braced list below, and some
// shifts would still compile.
struct ChartSpec {
    std::vector<SeriesSpec> series;
    bool stacked = false;
    // The top of the scale, such as 1.0 for shares that run from 0 to 1. Left empty, it reaches
    // the chart model empty, which suits rates, watts and other values without a fixed ceiling.
    std::optional<double> maximum;
    double height = 90;
    // Writes a value of the series as text. It is an empty function until set, so a spec built
    // with {} here needs its format assigned before it goes to chart().
    std::function<QString(double)> format;
    std::optional<CulpritKind> culprits;
    bool peaks = true;
};

// These three give a formatter the exact shape that ChartSpec::format stores: one double in, one
// QString out.
QString wholePercent(double value) { return formatWholePercent(value); }
QString bytes(double value) { return formatBytes(value); }
QString frequency(double value) { return formatFrequency(value); }

// Builds a chart item by looking up each series' metric in the slice. `slice` and `shared` must be
// the same span: points are copied through the reference, while the model is handed the pointer.
// The spec comes by value because its format is moved out.
LookBackItem chart(const HistorySlice& slice, const std::shared_ptr<const HistorySlice>& shared, ChartSpec spec) {
    LookBackItem item;
    item.kind = LookBackItem::Kind::chart;
    HistoryChartModel& model = item.chart;
    for (auto& s : spec.series) {
        ChartSeries series;
        series.id = s.label;
        series.color = ThemeColor{s.color};
        series.quantity = s.metric.quantity();
        // A metric the span doesn't hold still yields a series, with its label and color but no
        // points. Callers that want no empty series must leave it out of the spec.
        if (const auto it = slice.values.find(s.metric); it != slice.values.end()) series.points = it->second;
        // Peaks are looked up apart from the values, so a series can have points and no peaks. The
        // stacked CPU chart asks for none: the maxima of System and User may fall at different
        // moments, and stacking them could show a load that never occurred.
        if (spec.peaks)
            if (const auto it = slice.maxima.find(s.metric); it != slice.maxima.end()) series.peaks = it->second;
        model.series.push_back(std::move(series));
    }
    model.window = 120;
    model.maximum = spec.maximum;
    model.minimum = 0;
    model.stacked = spec.stacked;
    model.height = spec.height;
    model.format = std::move(spec.format);
    model.showsScale = true;
    model.culprits = spec.culprits;
    model.slice = shared;
    model.showsTimeAxis = true;
    return item;
}

// Builds the strip of events that stands with a page's charts. It takes its start and end from the
// slice, not from the first and last event, so quiet time at either end keeps its width.
LookBackItem lane(const HistorySlice& slice, const std::vector<HistoryEvent>& events) {
    LookBackItem item;
    item.kind = LookBackItem::Kind::lane;
    item.lane.events = events;
    item.lane.start = slice.start;
    item.lane.end = slice.end;
    // The charts here show a scale, so the lane leaves the width of that column free at its
    // trailing end. Without it the same moment would sit at different places in the lane and in
    // the chart.
    item.lane.trailing = HistoryChartModel::scaleColumnWidth;
    return item;
}

// Builds the list of apps behind one kind of load. Callers can add the result without checking the
// kind, since energy may come back as a plain line of text instead.
LookBackItem culprits(CulpritKind kind, int count) {
    LookBackItem item;
    // No span ever recorded an app's energy where processes carry none.
    if (kind == CulpritKind::energy && processEnergyMissing(false)) {
        // As a line the item carries only its text; its culprit kind and count keep their
        // defaults, so a reader of the item must look at `kind` first.
        item.kind = LookBackItem::Kind::line;
        item.text = missingPartText(MissingPart::processEnergy, false);
        return item;
    }
    item.kind = LookBackItem::Kind::culprits;
    item.culprits = kind;
    item.count = count;
    return item;
}

// Builds a titled list of events. `count` is passed along and doesn't shorten the list here: with
// 30 events and a count of 10, the item still carries all 30.
LookBackItem eventList(const QString& title, std::vector<HistoryEvent> events, long long count, bool showsDate) {
    LookBackItem item;
    item.kind = LookBackItem::Kind::events;
    item.events.title = title;
    item.events.events = std::move(events);
    item.events.count = count;
    item.events.showsDate = showsDate;
    return item;
}

// Tells whether the slice has an entry for the metric, even one with an empty list of points.
// Where an empty list must not count, the points have to be checked too, as recordsNeuralEngine
// does.
bool hasValues(const HistorySlice& slice, const Metric& metric) { return slice.values.count(metric) != 0; }

// The Neural Engine's power is charted only for a machine that has that
// channel, which a span tells by having recorded it: no Linux machine reads
// one, and its series could only stand empty.
bool recordsNeuralEngine(const HistorySlice& slice) {
    const auto found = slice.values.find(Metric::anePower());
    return found != slice.values.end() && !found->second.empty();
}

// Each group has a fixed color, so it looks the same whichever other groups a span holds. The
// return after the switch covers a value outside the named groups.
ColorName groupColor(SensorGroup group) {
    switch (group) {
    case SensorGroup::cpu: return ColorName::orange;
    case SensorGroup::gpu: return ColorName::purple;
    case SensorGroup::memory: return ColorName::teal;
    case SensorGroup::storage: return ColorName::pink;
    case SensorGroup::battery: return ColorName::green;
    case SensorGroup::other: return ColorName::gray;
    }
    return ColorName::gray;
}

// Handed out in the order of the sorted accessories and started over after the last one.
const ColorName accessoryColors[] = {ColorName::blue, ColorName::teal,   ColorName::indigo,
                                     ColorName::mint, ColorName::purple, ColorName::cyan};

} // namespace

// A slice decides before a problem does: once there is one, hasProblem is ignored and the page
// shows what it has. Only without a slice does the flag choose between a problem and a read still
// under way.
LookBackState lookBackState(const HistorySlice* slice, bool hasProblem) {
    if (!slice) return hasProblem ? LookBackState::problem : LookBackState::reading;
    // All three must be empty. A span with a single event and no measured values still gets cards.
    if (slice->values.empty() && slice->events.empty() && slice->culprits.empty())
        return LookBackState::nothingRecorded;
    return LookBackState::cards;
}

//: Shown on a look-back page while its span's history is read
QString readingText() {
    return QCoreApplication::translate("LookBack", "Reading the history…");
}

QString nothingRecordedText() {
    //: A look-back page over a span of which the history holds nothing
    return QCoreApplication::translate(
        "LookBack", "Nothing was recorded then: Tavrick wasn't running, or the history doesn't go back that far.");
}

// Copies the notable events in the order the slice holds them.
std::vector<HistoryEvent> notableEvents(const HistorySlice& slice) {
    std::vector<HistoryEvent> out;
    for (const auto& event : slice.events)
        if (event.isNotable()) out.push_back(event);
    return out;
}

// Picks the events whose kind is in the list, in their own order and not in that of the kinds. An
// empty list of kinds gives no events.
std::vector<HistoryEvent> eventsOfKinds(const std::vector<HistoryEvent>& events, std::initializer_list<Kind> kinds) {
    std::vector<HistoryEvent> out;
    for (const auto& event : events)
        if (std::find(kinds.begin(), kinds.end(), event.kind) != kinds.end()) out.push_back(event);
    return out;
}

// Collects the clusters from the span's own metrics rather than from a current reading, so a
// cluster that was recorded is listed even if no reading names it now.
std::vector<std::string> clusterNames(const HistorySlice& slice) {
    std::vector<std::string> names;
    for (const auto& [metric, points] : slice.values)
        if (metric.kind() == Metric::Case::cluster) names.push_back(metric.name());
    // std::unique drops only neighbors that are equal, so the sort has to come first: E, P, E
    // becomes E, E, P and then E, P. It also gives the clusters a steady order from one span to
    // the next.
    std::sort(names.begin(), names.end(), isStringOrdered);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Walks the fixed list of groups and not the slice, so the series keep that list's order whatever
// was recorded.
std::vector<SensorGroup> sensorGroups(const HistorySlice& slice) {
    std::vector<SensorGroup> groups;
    for (SensorGroup group : allSensorGroups)
        if (hasValues(slice, Metric::temperature(group))) groups.push_back(group);
    return groups;
}

// Returns the fans' numbers as recorded, ascending and without duplicates. They are keys for
// Metric::fan, so any counting from 1 belongs in the label and not here.
std::vector<std::int64_t> fanNumbers(const HistorySlice& slice) {
    std::vector<std::int64_t> fans;
    for (const auto& [metric, points] : slice.values)
        if (metric.kind() == Metric::Case::fan) fans.push_back(metric.number());
    std::sort(fans.begin(), fans.end());
    fans.erase(std::unique(fans.begin(), fans.end()), fans.end());
    return fans;
}

// An accessory is told apart by name and part together, so two parts under one name stay two
// entries. As with the clusters, the sort brings equal pairs together for std::unique.
std::vector<std::pair<std::string, std::string>> accessoryPairs(const HistorySlice& slice) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [metric, points] : slice.values)
        if (metric.kind() == Metric::Case::accessoryCharge) pairs.emplace_back(metric.name(), metric.part());
    sortAccessoryPairs(pairs);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

namespace {
// Looks a recorded cluster name up in a reading. The result points into that reading and must not
// outlive it; it is null without a reading, without CPU data in it, or when no cluster bears the
// name.
const ClusterReading* findCluster(const std::string& name, const std::optional<SystemReading>& reading) {
    if (!reading || !reading->cpu) return nullptr;
    for (const auto& cluster : reading->cpu->clusters)
        if (cluster.name == name) return &cluster;
    return nullptr;
}
} // namespace

// The history keeps just the name, so the proper title needs a reading that still knows the
// cluster. Otherwise the recorded name itself is shown.
QString clusterTitle(const std::string& name, const std::optional<SystemReading>& reading) {
    if (const auto* cluster = findCluster(name, reading)) return tavrick::clusterTitle(*cluster);
    return QString::fromStdString(name);
}

// The tier, and with it the color, comes from the reading. A cluster the reading doesn't know is
// gray, the same as one of the tier `other`.
ThemeColor clusterColor(const std::string& name, const std::optional<SystemReading>& reading) {
    const auto* cluster = findCluster(name, reading);
    if (!cluster) return ThemeColor{ColorName::gray};
    switch (cluster->tier) {
    case CoreTier::superCore: return ThemeColor{ColorName::pink};
    case CoreTier::performance: return ThemeColor{ColorName::orange};
    case CoreTier::efficiency: return ThemeColor{ColorName::mint};
    case CoreTier::other: return ThemeColor{ColorName::gray};
    }
    return ThemeColor{ColorName::gray};
}

// Builds the cards of one page from top to bottom in the order they are pushed. Without a slice
// the result is empty, and everything after that check may dereference it.
std::vector<LookBackCard> lookBackCards(const LookBackInputs& inputs) {
    std::vector<LookBackCard> cards;
    if (!inputs.slice) return cards;
    const HistorySlice& slice = *inputs.slice;
    // Two ways to the same span: `slice` for lookups here, `shared` to hand on to the chart
    // models.
    const auto& shared = inputs.slice;
    // Filtered once for the lanes and most event lists. The processes page filters slice.events
    // instead, so its app and process events appear whether or not they count as notable.
    const std::vector<HistoryEvent> notable = notableEvents(slice);
    // Long spans show dates in their event lists, where a time of day alone could mean several
    // days.
    const bool isLong = isLongSpan(slice);
    const auto watts = [](double value) { return wattsText(value); };
    const auto rates = [](double value) { return rateText(value); };

    switch (inputs.page) {
    case DashboardPage::cpu: {
        LookBackCard first;
        first.title = inputs.facts && inputs.facts->chip ? QString::fromStdString(*inputs.facts->chip)
                                                         //: Title of the CPU look-back card without a chip name
                                                         : QCoreApplication::translate("LookBack", "CPU");
        // The two shares are stacked under a ceiling of 1.0, so the top edge is the whole load:
        // System at 0.1 and User at 0.3 reach 0.4, which is 40 percent.
        first.items.push_back(
            chart(slice, shared,
                  {{{QCoreApplication::translate("LookBack", "System"), ColorName::pink, Metric::cpuSystem()},
                    {QCoreApplication::translate("LookBack", "User"), ColorName::blue, Metric::cpuUser()}},
                   true,
                   1.0,
                   150,
                   wholePercent,
                   CulpritKind::cpu,
                   false}));
        first.items.push_back(lane(slice, notable));
        cards.push_back(std::move(first));
        const auto names = clusterNames(slice);
        if (!names.empty()) {
            LookBackCard clusters;
            //: Title of the look-back card of the CPU's core clusters
            clusters.title = QCoreApplication::translate("LookBack", "Clusters");
            // Load and speed are filled in one loop but differ in scale: load is a share with its
            // top at 1.0, while frequency has no fixed maximum and names no culprits.
            ChartSpec load{{}, false, 1.0, 90, wholePercent, CulpritKind::cpu, true};
            ChartSpec speed{{}, false, std::nullopt, 90, frequency, std::nullopt, true};
            for (const auto& name : names) {
                const QString title = clusterTitle(name, inputs.reading);
                // SeriesSpec holds a plain ColorName, so the name is taken out of the ThemeColor
                // here and chart() wraps it again. Title and color are shared by both charts,
                // which lets a reader follow one cluster from load to speed.
                const ColorName color = clusterColor(name, inputs.reading).name;
                load.series.push_back({title, color, Metric::cluster(name)});
                speed.series.push_back({title, color, Metric::clusterFrequency(name)});
            }
            clusters.items.push_back(chart(slice, shared, std::move(load)));
            clusters.items.push_back(chart(slice, shared, std::move(speed)));
            cards.push_back(std::move(clusters));
        }
        // The empty first field leaves the card without a title.
        cards.push_back({{}, {culprits(CulpritKind::cpu, 10)}});
        break;
    }
    case DashboardPage::gpu: {
        LookBackCard first;
        // A count of no cores, or of more than any GPU has, is no count.
        const std::optional<std::int64_t> gpuCores = inputs.facts ? inputs.facts->gpuCores : std::nullopt;
        if (gpuCores && *gpuCores > 0 && isSensible(Quantity::cores, static_cast<double>(*gpuCores)))
            first.title = MacFactsText::gpuCoresText(*gpuCores);
        else
            //: Title of the GPU look-back card without a count of cores
            first.title = QCoreApplication::translate("LookBack", "GPU");
        first.items.push_back(
            chart(slice, shared,
                  {{{QCoreApplication::translate("LookBack", "GPU"), ColorName::purple, Metric::gpu()}},
                   false,
                   1.0,
                   150,
                   wholePercent,
                   {},
                   true}));
        first.items.push_back(lane(slice, notable));
        cards.push_back(std::move(first));
        LookBackCard power;
        //: Title of the look-back card of the GPU's power
        power.title = QCoreApplication::translate("LookBack", "Power");
        // The parts are gathered in a vector because the second is optional. The GPU's series is
        // there in any case and stays empty if its power wasn't recorded.
        std::vector<SeriesSpec> parts{
            {QCoreApplication::translate("LookBack", "GPU"), ColorName::purple, Metric::gpuPower()}};
        if (recordsNeuralEngine(slice))
            //: A chart series: the machine-learning accelerator's power
            parts.push_back(
                {QCoreApplication::translate("LookBack", "Neural Engine"), ColorName::mint, Metric::anePower()});
        power.items.push_back(
            chart(slice, shared, {std::move(parts), false, std::nullopt, 110, watts, CulpritKind::energy, true}));
        cards.push_back(std::move(power));
        break;
    }
    case DashboardPage::memory: {
        LookBackCard memory;
        //: Title of the memory look-back card
        memory.title = QCoreApplication::translate("LookBack", "Memory");
        memory.items.push_back(
            chart(slice, shared,
                  {{{QCoreApplication::translate("LookBack", "Pressure"), ColorName::green, Metric::memoryPressure()}},
                   false,
                   1.0,
                   120,
                   wholePercent,
                   CulpritKind::memory,
                   true}));
        memory.items.push_back(lane(slice, notable));
        // With the installed memory as the top, the height of the curve tells how full the machine
        // was: 8 GB used of 16 GB stands halfway up. An amount of zero is treated as unknown,
        // since a scale from 0 to 0 could show nothing.
        std::optional<double> installed;
        if (inputs.facts && inputs.facts->memory > 0) installed = static_cast<double>(inputs.facts->memory);
        memory.items.push_back(
            chart(slice, shared,
                  {{{QCoreApplication::translate("LookBack", "Used"), ColorName::blue, Metric::memoryUsed()}},
                   false,
                   installed,
                   90,
                   bytes,
                   CulpritKind::memory,
                   true}));
        // Swap gets a chart only if some point lies above zero. A metric recorded as zero
        // throughout leaves the card without it, as does one that is absent.
        bool swapped = false;
        if (const auto it = slice.values.find(Metric::swapUsed()); it != slice.values.end())
            swapped = std::any_of(it->second.begin(), it->second.end(), [](const auto& p) { return p.value > 0; });
        if (swapped)
            memory.items.push_back(
                chart(slice, shared,
                      {{{QCoreApplication::translate("LookBack", "Swap"), ColorName::pink, Metric::swapUsed()}},
                       false,
                       {},
                       60,
                       bytes,
                       {},
                       true}));
        cards.push_back(std::move(memory));
        cards.push_back({{}, {culprits(CulpritKind::memory, 10)}});
        break;
    }
    case DashboardPage::disk: {
        LookBackCard activity;
        //: Title of the disk look-back card
        activity.title = QCoreApplication::translate("LookBack", "Activity");
        // Read and write are drawn over each other and not stacked, so each line can be read
        // against the scale by itself. The rates have no fixed ceiling.
        activity.items.push_back(
            chart(slice, shared,
                  {{{QCoreApplication::translate("LookBack", "Read"), ColorName::pink, Metric::diskRead()},
                    {QCoreApplication::translate("LookBack", "Write"), ColorName::blue, Metric::diskWrite()}},
                   false,
                   {},
                   130,
                   rates,
                   CulpritKind::disk,
                   true}));
        activity.items.push_back(lane(slice, notable));
        cards.push_back(std::move(activity));
        // Only the kind is set: the item marks where the volumes belong and carries no data about
        // them.
        LookBackItem volumes;
        volumes.kind = LookBackItem::Kind::volumes;
        cards.push_back({{}, {volumes}});
        cards.push_back({{}, {culprits(CulpritKind::disk, 10)}});
        break;
    }
    case DashboardPage::network: {
        LookBackCard throughput;
        //: Title of the network look-back card
        throughput.title = QCoreApplication::translate("LookBack", "Throughput");
        throughput.items.push_back(
            chart(slice, shared,
                  {{{QCoreApplication::translate("LookBack", "In"), ColorName::blue, Metric::networkIn()},
                    {QCoreApplication::translate("LookBack", "Out"), ColorName::pink, Metric::networkOut()}},
                   false,
                   {},
                   140,
                   rates,
                   CulpritKind::network,
                   true}));
        throughput.items.push_back(lane(slice, notable));
        cards.push_back(std::move(throughput));
        // One of the two latencies is enough for the card. The loss chart comes along with it, and
        // a series without values is kept but stays empty.
        if (hasValues(slice, Metric::routerLatency()) || hasValues(slice, Metric::internetLatency())) {
            LookBackCard latency;
            //: Title of the look-back card of round trips to the router and the internet
            latency.title = QCoreApplication::translate("LookBack", "Latency");
            latency.items.push_back(chart(
                slice, shared,
                {{{QCoreApplication::translate("LookBack", "Router"), ColorName::green, Metric::routerLatency()},
                  {QCoreApplication::translate("LookBack", "Internet"), ColorName::blue, Metric::internetLatency()}},
                 false,
                 {},
                 90,
                 [](double v) { return roundTripText(v); },
                 {},
                 true}));
            // Loss is a share of 1, so 0.05 reads as 5 percent, and it needs a chart of its own
            // beside round trip times on another scale.
            latency.items.push_back(chart(
                slice, shared,
                {{{QCoreApplication::translate("LookBack", "Router lost"), ColorName::green, Metric::routerLoss()},
                  {QCoreApplication::translate("LookBack", "Internet lost"), ColorName::red, Metric::internetLoss()}},
                 false,
                 1.0,
                 44,
                 wholePercent,
                 {},
                 true}));
            cards.push_back(std::move(latency));
        }
        // The culprits and the event list share one card and stand next to each other. An event
        // reaches the list only if it is notable and also of one of the kinds named.
        LookBackCard row;
        row.sideBySide = true;
        row.items.push_back(culprits(CulpritKind::network, 10));
        //: Title of the look-back list of network changes, outages and speed tests
        row.items.push_back(
            eventList(QCoreApplication::translate("LookBack", "The network"),
                      eventsOfKinds(notable, {Kind::networkChanged, Kind::wifiChanged, Kind::publicAddressChanged,
                                              Kind::speedTest, Kind::internetLost, Kind::internetBack}),
                      10, isLong));
        cards.push_back(std::move(row));
        break;
    }
    case DashboardPage::sensors: {
        LookBackCard temperatures;
        //: Title of the look-back card of temperatures
        temperatures.title = QCoreApplication::translate("LookBack", "Temperatures");
        ChartSpec spec{{}, false, {}, 130, {}, CulpritKind::energy, true};
        const QString unit = inputs.unitName;
        // Set after the spec is built because it needs the unit. The lambda holds its own copy:
        // the chart keeps the function after this call has returned, when a reference to a local
        // or to the inputs could be dangling.
        spec.format = [unit](double v) { return lookBackTemperatureText(v, unit); };
        // With no group recorded the loop adds nothing, and the card still appears with a chart
        // without series, unlike the fans' card below.
        for (SensorGroup group : sensorGroups(slice))
            spec.series.push_back({sensorGroupName(group), groupColor(group), Metric::temperature(group)});
        temperatures.items.push_back(chart(slice, shared, std::move(spec)));
        temperatures.items.push_back(lane(slice, notable));
        cards.push_back(std::move(temperatures));
        const auto fans = fanNumbers(slice);
        if (!fans.empty()) {
            LookBackCard card;
            //: Title of the look-back card of fan speeds
            card.title = QCoreApplication::translate("LookBack", "Fans");
            ChartSpec fanSpec{{}, false, {}, 90, [](double v) { return fanSpeedText(v); }, {}, true};
            // Only the label is shifted: fan 0 is shown as "Fan 1" but its points are still looked
            // up under number 0. The fans share one color, so it is the label that tells them
            // apart.
            for (auto number : fans) {
                // Counted from 1; a number read from a damaged file may sit at
                // the top of its range and has no next.
                const std::int64_t counted = number < std::numeric_limits<std::int64_t>::max() ? number + 1 : number;
                //: A fan's series in the look-back chart: %1 the fan's number counted from 1
                fanSpec.series.push_back({QCoreApplication::translate("LookBack", "Fan %1").arg(counted),
                                          ColorName::teal, Metric::fan(number)});
            }
            card.items.push_back(chart(slice, shared, std::move(fanSpec)));
            cards.push_back(std::move(card));
        }
        break;
    }
    case DashboardPage::power: {
        LookBackCard power;
        //: Title of the power look-back card
        power.title = QCoreApplication::translate("LookBack", "Power");
        // The events stand between the whole machine and its parts.
        power.items.push_back(
            chart(slice, shared,
                  {{{QCoreApplication::translate("LookBack", "System"), ColorName::yellow, Metric::systemPower()}},
                   false,
                   {},
                   130,
                   watts,
                   CulpritKind::energy,
                   true}));
        power.items.push_back(lane(slice, notable));
        // The parts are drawn unstacked, so they aren't meant to add up to the System curve above
        // the lane.
        std::vector<SeriesSpec> parts{
            {QCoreApplication::translate("LookBack", "CPU"), ColorName::blue, Metric::cpuPower()},
            {QCoreApplication::translate("LookBack", "GPU"), ColorName::purple, Metric::gpuPower()}};
        if (recordsNeuralEngine(slice))
            //: A chart series: the machine-learning accelerator's power
            parts.push_back(
                {QCoreApplication::translate("LookBack", "Neural Engine"), ColorName::mint, Metric::anePower()});
        power.items.push_back(chart(slice, shared, {std::move(parts), false, {}, 90, watts, CulpritKind::energy, true}));
        cards.push_back(std::move(power));
        if (hasValues(slice, Metric::batteryCharge())) {
            LookBackCard battery;
            //: Title of the look-back card of the battery's charge
            battery.title = QCoreApplication::translate("LookBack", "Battery");
            battery.items.push_back(
                chart(slice, shared,
                      {{{QCoreApplication::translate("LookBack", "Charge"), ColorName::green, Metric::batteryCharge()}},
                       false,
                       1.0,
                       90,
                       wholePercent,
                       CulpritKind::energy,
                       true}));
            cards.push_back(std::move(battery));
        }
        // Unlike the charge, health needs at least one point and not just an entry, so an empty
        // list gives no card.
        if (const auto it = slice.values.find(Metric::batteryHealth()); it != slice.values.end() && !it->second.empty()) {
            // Health can exceed 1, so the scale grows with it but never shrinks below 1. Points of
            // 0.97 and 1.03 give a top of 1.03; points of 0.97 and 0.95 leave it at 1. Values that
            // aren't finite are skipped, as an infinite one would make the scale infinite.
            double top = 1;
            for (const auto& p : it->second)
                if (std::isfinite(p.value)) top = std::max(top, p.value);
            LookBackCard health;
            //: Title of the look-back card of the battery's health
            health.title = QCoreApplication::translate("LookBack", "Battery Health");
            health.spacing = 6;
            LookBackItem summary;
            summary.kind = LookBackItem::Kind::line;
            // The summary can come back empty, and then the line is left out so that no blank row
            // stands above the chart.
            summary.text = batteryHistoryText(slice);
            if (!summary.text.isEmpty()) health.items.push_back(std::move(summary));
            health.items.push_back(
                chart(slice, shared,
                      {{{QCoreApplication::translate("LookBack", "Health"), ColorName::green, Metric::batteryHealth()}},
                       false,
                       top,
                       70,
                       wholePercent,
                       {},
                       true}));
            cards.push_back(std::move(health));
        }
        const auto accessories = accessoryPairs(slice);
        if (!accessories.empty()) {
            LookBackCard card;
            //: Title of the look-back card of accessories' batteries
            card.title = QCoreApplication::translate("LookBack", "Accessories");
            ChartSpec spec{{}, false, 1.0, 70, wholePercent, {}, true};
            // Runs over the sorted pairs to give out the colors. The remainder keeps it within the
            // array: with six colors the seventh accessory, at index 6, gets blue again.
            std::size_t index = 0;
            for (const auto& [name, part] : accessories)
                spec.series.push_back({accessorySeriesName(name, part),
                                       accessoryColors[index++ % std::size(accessoryColors)],
                                       Metric::accessoryCharge(name, part)});
            card.items.push_back(chart(slice, shared, std::move(spec)));
            cards.push_back(std::move(card));
        }
        LookBackCard row;
        row.sideBySide = true;
        row.items.push_back(culprits(CulpritKind::energy, 10));
        //: Title of the look-back list of sleeps, wakes, the power adapter and heat
        row.items.push_back(eventList(QCoreApplication::translate("LookBack", "Sleep and power"),
                                      eventsOfKinds(notable, {Kind::slept, Kind::darkWake, Kind::adapterConnected,
                                                              Kind::adapterDisconnected, Kind::thermal}),
                                      10, isLong));
        cards.push_back(std::move(row));
        break;
    }
    case DashboardPage::processes: {
        LookBackCard grid;
        grid.grid = true;
        // One list for each kind in allCulpritKinds, so a kind added there shows up here by
        // itself. The energy cell may hold a line of text instead of a list.
        for (CulpritKind kind : allCulpritKinds) grid.items.push_back(culprits(kind, 5));
        cards.push_back(std::move(grid));
        //: Title of the look-back list of apps opened and quit
        cards.push_back({{},
                         {eventList(QCoreApplication::translate("LookBack", "Apps"),
                                    eventsOfKinds(slice.events, {Kind::appLaunched, Kind::appQuit}), 20, isLong)}});
        // Single processes are listed for short spans only. That is why the list passes a plain
        // false for showing dates: isLong is known to be false here.
        if (!isLong)
            cards.push_back(
                {{},
                 //: Title of the look-back list of processes started and ended
                 {eventList(QCoreApplication::translate("LookBack", "Processes"),
                            eventsOfKinds(slice.events, {Kind::processStarted, Kind::processEnded}), 30, false)}});
        break;
    }
    case DashboardPage::connections:
        // No cards: the page lists or maps the span's connections itself.
        break;
    // Both pages get the same cards, so a change here shows on each.
    case DashboardPage::overview:
    case DashboardPage::week: {
        LookBackItem rows;
        rows.kind = LookBackItem::Kind::timeline;
        rows.timeline = overviewRows(inputs.unitName);
        // Only the lane's data is taken from the item that lane() returns. The events then belong
        // to the timeline item itself, with the same start, end and trailing width as on the other
        // pages.
        rows.lane = lane(slice, notable).lane;
        cards.push_back({{}, {std::move(rows)}});
        LookBackCard row;
        row.sideBySide = true;
        // These two lists ask for 8 where the single pages ask for 10. The energy one may again be
        // a line of text.
        row.items.push_back(culprits(CulpritKind::cpu, 8));
        row.items.push_back(culprits(CulpritKind::energy, 8));
        cards.push_back(std::move(row));
        //: Title of the look-back list of notable events
        cards.push_back(
            {{}, {eventList(QCoreApplication::translate("LookBack", "What happened"), notable, 20, isLong)}});
        break;
    }
    }
    return cards;
}

} // namespace tavrick
