/*
 * Supplies the entries the widgets draw, from either the published snapshot or a made-up one.
 * Placeholders and previews use the sample, a one-off snapshot falls back to it when loading
 * yields nothing, and a timeline passes that absence on. The providers keep no state: time and
 * loader come in as arguments, and readPublishedSnapshot has the signature a SnapshotLoader needs.
 */
#include "Timeline/Providers.h"

#include <QUuid>

#include <cmath>
#include <system_error>

namespace tavrick::widgets {

std::optional<WidgetSnapshot> readSnapshot(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path file = folder / std::string(WidgetSnapshot::fileName);
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    // On failure file_size returns the largest uintmax_t and sets the error instead of throwing. A
    // file of exactly 4194304 bytes still passes.
    if (error || size > largestSnapshotFile) return std::nullopt;
    // The loader keeps its own bound too, should the file grow meanwhile.
    return WidgetSnapshot::load(folder);
}

std::optional<WidgetSnapshot> readPublishedSnapshot() {
    const auto folder = WidgetSnapshot::folder();
    if (!folder) return std::nullopt;
    return readSnapshot(*folder);
}

std::vector<std::optional<double>> sampleSeries(double base, double swing, double phase) {
    std::vector<std::optional<double>> values;
    values.reserve(60);
    // Dividing by 6.0 keeps the steps fractional; an integer division would repeat each value six
    // times. The last angle is phase + 59 / 6, about 9.83 radians further on, so the curve makes
    // roughly one and a half waves.
    for (int i = 0; i < 60; ++i) values.emplace_back(base + swing * std::sin(phase + i / 6.0));
    return values;
}

WidgetSnapshot sampleSnapshot(Date at) {
    WidgetSnapshot sample;
    sample.date = at;
    sample.name = "MacBook Pro";
    sample.celsius = true;
    sample.now.cpu = 0.24;
    sample.now.gpu = 0.08;
    sample.now.memory = 0.62;
    sample.now.pressure = MemoryPressure::normal;
    sample.now.temperature = 58;
    sample.now.power = 14;
    sample.now.received = 1'200'000;
    sample.hour["cpu"] = sampleSeries(0.25, 0.12, 0);
    sample.hour["gpu"] = sampleSeries(0.1, 0.06, 1);
    sample.hour["memory"] = sampleSeries(0.6, 0.03, 0);
    sample.hour["temperature"] = sampleSeries(55, 6, 2);
    sample.hour["power"] = sampleSeries(14, 5, 3);
    sample.hour["received"] = sampleSeries(900'000, 600'000, 4);
    // Values are in cores, so 1.6 reads as 160%. Keep them in descending order, since busiestList
    // takes the first rows without sorting.
    sample.busiest["cpu"] = {{"Xcode", 1.6}, {"Safari", 0.4}, {"Music", 0.1}, {"Mail", 0.05}};
    // Fresh ids on each call, so two samples of the same date still differ in them.
    const auto uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); };
    WidgetSnapshot::OtherMac pro;
    pro.id = uuid();
    pro.name = "Mac Pro";
    pro.isConnected = true;
    pro.cpu = 0.71;
    pro.memory = 0.4;
    pro.temperature = 64;
    pro.power = 180;
    pro.lastHeard = at;
    WidgetSnapshot::OtherMac mini;
    mini.id = uuid();
    mini.name = "Mac mini";
    sample.others = {pro, mini};
    return sample;
}

SnapshotEntry SnapshotProvider::placeholder(Date now) {
    return {now, sampleSnapshot(now)};
}

SnapshotEntry SnapshotProvider::snapshot(Date now, bool isPreview, const SnapshotLoader& load) {
    if (isPreview) return {now, sampleSnapshot(now)};
    // Calling an empty std::function throws, so an unset loader counts as no snapshot.
    auto loaded = load ? load() : std::nullopt;
    if (!loaded) return {now, sampleSnapshot(now)};
    return {now, std::move(loaded)};
}

Timeline<SnapshotEntry> SnapshotProvider::timeline(Date now, const SnapshotLoader& load) {
    return {{now, load ? load() : std::nullopt}, now.adding(reloadSeconds)};
}

BusiestAppsEntry BusiestAppsProvider::placeholder(Date now) {
    return {now, sampleSnapshot(now), WidgetMeasure::cpu};
}

BusiestAppsEntry BusiestAppsProvider::snapshot(Date now, bool isPreview, WidgetMeasure measure,
                                               const SnapshotLoader& load) {
    SnapshotEntry plain = SnapshotProvider::snapshot(now, isPreview, load);
    return {plain.date, std::move(plain.snapshot), measure};
}

Timeline<BusiestAppsEntry> BusiestAppsProvider::timeline(Date now, WidgetMeasure measure,
                                                         const SnapshotLoader& load) {
    // Loads directly instead of through snapshot(), which would replace an absent snapshot with
    // the sample.
    return {{now, load ? load() : std::nullopt, measure}, now.adding(reloadSeconds)};
}

} // namespace tavrick::widgets
