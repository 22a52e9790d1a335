// The connections map: a frame of the world map at 900 × 600 at scale 2 with
// sixty places, cold (the land drawn again, as after a pan or zoom) and warm
// (the land kept, only the lines and markers new, as at each traffic
// sample); and grouping 2,000 live connections into places.

#include "../tests/Connections/PlaceFixtures.h"

#include "Connections/ConnectionMapModel.h"
#include "Connections/ConnectionPlaces.h"
#include "Connections/WorldMapCanvas.h"
#include "Models/Network/GeoModel.h"
#include "Models/Network/HostNames.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace tavrick;

struct Models {
    QTemporaryDir folder;
    std::unique_ptr<GeoModel> geo;
    std::unique_ptr<HostNames> hosts;

    Models() {
        test::writeFixtureDatabase(folder.path().toStdString());
        GeoModel::Environment environment;
        environment.dataFolder = folder.path().toStdString();
        geo = std::make_unique<GeoModel>(environment);
        hosts = std::make_unique<HostNames>(
            [] { return true; }, [](const std::string&) { return std::optional<std::string>("host.example.net"); },
            [](std::function<HostNames::Result()> work, std::function<void(HostNames::Result)> done) { done(work()); });
    }
};

Models& models() {
    static Models made;
    return made;
}

ConnectionMapModel::Scene sixtyPlaces() {
    Models& m = models();
    const auto grouping = ConnectionMap::livePlaces(test::fixtureProcesses(), "", *m.hosts, *m.geo);
    return ConnectionMapModel::scene(grouping.places, m.geo->location(test::cityAddress(0)), std::nullopt);
}

void frame(benchmark::State& state, bool landCached) {
    WorldMapCanvas canvas;
    canvas.resize(900, 600);
    const ConnectionMapModel::Scene scene = sixtyPlaces();
    if (scene.markers.size() != 60) state.SkipWithError("the fixture should give sixty places");
    canvas.setScene(scene);
    QImage image(QSize(900, 600) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        if (!landCached) canvas.dropLandCache();
        // A new scene each frame, as a traffic sample brings.
        canvas.setScene(scene);
        QPainter painter(&image);
        canvas.paintMap(painter, Appearance::light);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_MapFrameWithLand(benchmark::State& state) { frame(state, false); }
BENCHMARK(BM_MapFrameWithLand)->Unit(benchmark::kMillisecond);

void BM_MapFrameLinesAndMarkers(benchmark::State& state) { frame(state, true); }
BENCHMARK(BM_MapFrameLinesAndMarkers)->Unit(benchmark::kMillisecond);

void BM_PlacesFrom2000Connections(benchmark::State& state) {
    Models& m = models();
    const auto processes = test::fixtureProcesses(2000);
    // The first grouping fills the look-up caches, as the map's first drawing does.
    ConnectionMap::livePlaces(processes, "", *m.hosts, *m.geo);
    for (auto _ : state) benchmark::DoNotOptimize(ConnectionMap::livePlaces(processes, "", *m.hosts, *m.geo));
}
BENCHMARK(BM_PlacesFrom2000Connections)->Unit(benchmark::kMillisecond);

void BM_PlacesFrom2000ConnectionsSearched(benchmark::State& state) {
    Models& m = models();
    const auto processes = test::fixtureProcesses(2000);
    ConnectionMap::livePlaces(processes, "", *m.hosts, *m.geo);
    for (auto _ : state) benchmark::DoNotOptimize(ConnectionMap::livePlaces(processes, "example", *m.hosts, *m.geo));
}
BENCHMARK(BM_PlacesFrom2000ConnectionsSearched)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
