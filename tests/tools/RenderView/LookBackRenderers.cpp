// Pictures of the look-back pages: every dashboard page over a span in the
// past at every scale, and over a custom range across a change of the clocks,
// drawn from a slice of synthetic history made in memory; every page over a
// slice of absurd numbers and hostile names; the Connections page as a list
// and on the map.

#include "Fixtures.h"
#include "RenderRegistry.h"

#include "../../Connections/PlaceFixtures.h"
#include "../../History/SyntheticHistory.h"
#include "../../LookBack/LookBackSlices.h"

#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/LivePageServices.h"
#include "Dashboard/TimeScale.h"
#include "Dashboard/LookBack/ConnectionsLookBack.h"
#include "Dashboard/LookBack/LookBackPage.h"
#include "Models/Network/GeoModel.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <cstdint>

namespace tavrick::render {

namespace {

// A smooth daily cycle with a little deterministic noise, from 0 to 1.
double dailyWave(double seconds, int seed) {
    // The part of the day gone by since midnight UTC when, as below, the seconds are Unix time.
    const double day = std::fmod(seconds / 86400.0, 1.0);
    // `seed` shifts the wave by that many radians. Curves with different seeds peak at different
    // hours, while those that share one, such as a cluster and its frequency, rise and fall
    // together.
    const double base = 0.5 - 0.45 * std::cos(2 * M_PI * day + seed);
    // Times that round to the same minute get the same noise, and the unsigned products wrap
    // without undefined behaviour.
    std::uint32_t h = static_cast<std::uint32_t>(std::llround(seconds / 60)) * 2654435761u + seed * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const double noise = (h & 0xffff) / 65535.0 - 0.5;
    // The base gives 0.04 to 0.76 and the noise shifts it by up to 0.125, so the sum runs from
    // -0.085 to 0.885 and only the lower limit ever cuts.
    return std::clamp(base * 0.8 + noise * 0.25, 0.0, 1.0);
}

// With `gaps`, the archive a damaged disk and weeks switched off leave: a
// stretch without history in the middle of the span and two days that
// could not be read.
std::shared_ptr<HistorySlice> syntheticSlice(const DateInterval& span, bool gaps = false) {
    auto slice = std::make_shared<HistorySlice>();
    slice->start = span.start;
    slice->end = span.end;
    slice->step = HistorySlice::stepFor(span.duration());
    const double step = slice->step;
    // A metric's mean is `floor` plus `scale` times the wave, in the metric's own unit: used
    // memory, with 14e9 over 6e9, runs from 6e9 to about 18.4e9.
    struct Curve {
        Metric metric;
        double scale;
        double floor;
        int seed;
    };
    // For the charge curves, floor and scale add up to 0.95 at most, which keeps even their peaks
    // below 1.
    const Curve curves[] = {
        {Metric::cpuUser(), 0.45, 0.03, 1},
        {Metric::cpuSystem(), 0.12, 0.01, 2},
        {Metric::cluster("P"), 0.7, 0.02, 3},
        {Metric::cluster("E"), 0.5, 0.05, 4},
        {Metric::clusterFrequency("P"), 2800, 800, 3},
        {Metric::clusterFrequency("E"), 1600, 600, 4},
        {Metric::gpu(), 0.5, 0.02, 5},
        {Metric::gpuPower(), 14, 0.4, 5},
        {Metric::memoryPressure(), 0.3, 0.1, 6},
        {Metric::memoryUsed(), 14e9, 6e9, 6},
        {Metric::swapUsed(), 0.4e9, 0, 7},
        {Metric::networkIn(), 3.2e6, 2e4, 8},
        {Metric::networkOut(), 0.6e6, 1e4, 9},
        {Metric::diskRead(), 40e6, 1e5, 10},
        {Metric::diskWrite(), 16e6, 1e5, 11},
        {Metric::temperature(SensorGroup::cpu), 40, 38, 12},
        {Metric::temperature(SensorGroup::gpu), 30, 36, 13},
        {Metric::temperature(SensorGroup::storage), 10, 32, 14},
        {Metric::fan(0), 1400, 900, 12},
        {Metric::systemPower(), 45, 8, 15},
        {Metric::cpuPower(), 30, 2, 1},
        {Metric::batteryCharge(), 0.7, 0.25, 20},
        {Metric::accessoryCharge("Buds", "Left"), 0.5, 0.4, 21},
        {Metric::accessoryCharge("Buds", "Right"), 0.5, 0.38, 22},
        {Metric::accessoryCharge("Buds", "Case"), 0.3, 0.6, 23},
        {Metric::accessoryCharge("Keyboard", "Main"), 0.2, 0.7, 24},
        {Metric::accessoryCharge("Mouse", "Main"), 0.4, 0.5, 25},
        {Metric::accessoryCharge("Pen", "Main"), 0.6, 0.3, 26},
        {Metric::routerLatency(), 0.004, 0.001, 16},
        {Metric::internetLatency(), 0.03, 0.012, 17},
        {Metric::routerLoss(), 0.02, 0, 18},
        {Metric::internetLoss(), 0.05, 0, 19},
    };
    // Nothing recorded during the first tenth of the span, so the subtitle
    // says where the recording starts.
    const Date first = span.start.adding(span.duration() / 10);
    for (Date bucket = span.start; bucket < span.end; bucket = bucket.adding(step)) {
        const Date middle = bucket.adding(step / 2);
        // The last bucket can reach past the span and is dropped when its middle does. Culprits
        // are added in this same loop, so they are missing wherever the curves are.
        if (middle > span.end || middle < first) continue;
        const double at = middle.secondsSince(span.start) / span.duration();
        // In a span of 30 days these stretches are days 12.6 to 18.9 and 24 to 24.9.
        if (gaps && ((at > 0.42 && at < 0.63) || (at > 0.8 && at < 0.83))) continue;
        const double t = middle.unixSeconds();
        for (const auto& c : curves) {
            const double mean = c.floor + c.scale * dailyWave(t, c.seed);
            slice->values[c.metric].push_back({middle, mean});
            // The peak can't fall below the mean, as the wave is never negative. Reading it ten
            // minutes later and with the next seed makes the distance between the two vary.
            slice->maxima[c.metric].push_back({middle, mean + c.scale * 0.15 * dailyWave(t + 600, c.seed + 1)});
        }
        // The battery wears a little over the span.
        slice->values[Metric::batteryHealth()].push_back({middle, 0.931 - 0.006 * at});
        // Capacity and cycles are rounded to whole numbers: a tenth into the span they are 4649
        // and 213.
        slice->values[Metric::batteryCapacity()].push_back({middle, std::round(4652 - 30 * at)});
        slice->values[Metric::batteryCycles()].push_back({middle, std::round(212 + 9 * at)});
        const auto seconds = static_cast<std::int64_t>(bucket.unixSeconds());
        // Dated at the start of the bucket, unlike the points, with its length in minutes.
        slice->culprits.emplace_back(bucket, static_cast<std::int64_t>(step / 60), synthetic::culprits(seconds));
    }
    if (gaps) {
        // The middle of the span lies inside the first stretch left out above. In 30 days that is
        // day 15, and both unreadable days are over before day 18.9.
        const Date day = startOfDay(span.start.adding(span.duration() * 0.5));
        slice->unreadableDays = {day, day.adding(86400)};
    }
    slice->paths = synthetic::paths();
    // Has to follow the assignment above, which would replace whatever had been merged before it.
    slice->paths.merge(test::spanFlowPaths());
    // Takes no span, so the same flows are handed over at every scale.
    slice->connections = test::spanFlows();
    using Kind = HistoryEvent::Kind;
    // A 24th of the span, but at least ten minutes. A span of 3600 seconds has events at 560, 1160
    // and so on to 3560: six, one for each case of the switch. A day has 22.
    const double spacing = std::max(span.duration() / 24, 600.0);
    int i = 0;
    for (Date at = first.adding(spacing / 3); at < span.end; at = at.adding(spacing), ++i) {
        switch (i % 6) {
        case 0: slice->events.emplace_back(at, Kind::slept, std::string("idle"), std::nullopt, 5400.0); break;
        case 1: slice->events.emplace_back(at, Kind::appLaunched, std::string("Browser")); break;
        case 2: slice->events.emplace_back(at, Kind::wifiChanged, std::string("Home")); break;
        case 3: slice->events.emplace_back(at, Kind::thermal, std::nullopt, std::nullopt, 2.0); break;
        case 4: slice->events.emplace_back(at, Kind::processStarted, std::string("make")); break;
        default: slice->events.emplace_back(at, Kind::adapterConnected); break;
        }
    }
    return slice;
}

// What the pages point to, shared by the pictures here. The clock is set by hand to
// `fixtureNow()`, so the spans don't depend on the day of the run. The order of the members
// matters: `geo` is destroyed before `geoFolder`, whose destructor deletes the folder `geo` was
// given.
struct LookBackFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, fixtureNow());
    std::unique_ptr<DashboardModel> model;
    // The connections map's places: the map tests' location database.
    QTemporaryDir geoFolder;
    std::unique_ptr<GeoModel> geo;
    LookBackFixture() {
        DashboardModel::Environment environment;
        environment.clock = clock;
        model = std::make_unique<DashboardModel>(DashboardPage::overview, std::move(environment));
        // The database has to be in the folder before the `GeoModel` is made on it.
        test::writeFixtureDatabase(geoFolder.path().toStdString());
        GeoModel::Environment geoEnvironment;
        geoEnvironment.dataFolder = geoFolder.path().toStdString();
        geo = std::make_unique<GeoModel>(geoEnvironment);
    }
};

// What a picture's slice holds: `gaps` leaves stretches and days out,
// `withoutConnections` has no flows.
enum class Slice { synthetic, gaps, hostile, withoutConnections };

// How the Connections page is shown: on the map, and what is searched.
struct ConnectionsShown {
    bool map = false;
    QString search;
};

// The page over the whole previous span of a scale, or over three days
// across the night the clocks go back.
std::unique_ptr<QWidget> lookBack(DashboardPage page, std::optional<TimeScale> scale, Slice kind = Slice::synthetic,
                                  ConnectionsShown connections = {}) {
    // Built for the first picture and kept until the program ends, so the pointers given to a page
    // stay valid after this call. The pages share one model: draw a page before making the next,
    // which changes the selection, the span and the slice.
    static LookBackFixture fixture;
    DashboardModel& model = *fixture.model;
    model.setSelection(page);
    // Clears what the picture before left in the shared model, so that a picture doesn't depend on
    // the order they are drawn in.
    model.setCustom(std::nullopt);
    model.setAnchor(std::nullopt);
    model.setConnectionsMap(connections.map);
    if (scale) {
        model.jump(*scale);
        model.stepBack();
    } else {
        // Without a scale, the range is three times 86400 seconds from the midnight that begins 23
        // September.
        const Date from = startOfDay(fixtureNow().adding(-20 * 86400.0));
        model.showRange(from, from.adding(3 * 86400.0));
    }
    // Read after the span is chosen, so that the slice covers just what the page shows.
    const DateInterval range = model.shownRange();
    std::shared_ptr<HistorySlice> slice = kind == Slice::hostile ? test::hostileSlice(range.start, range.end)
                                                                 : syntheticSlice(range, kind == Slice::gaps);
    // Otherwise the plain synthetic slice: curves, culprits, events and paths all stay.
    if (kind == Slice::withoutConnections) slice->connections.clear();
    model.setLookBack(slice);
    // The map reads the application's location database.
    const LivePageServices before = LivePageServices::shared();
    // A copy with only `geo` replaced, so the page finds the other services as they were.
    LivePageServices services = before;
    services.geo = fixture.geo.get();
    LivePageServices::setShared(services);
    PageContext context;
    context.model = &model;
    auto made = std::make_unique<LookBackPage>(context, page);
    // Put back at once, so that other renderers find the services they had. Only the constructor
    // of the page runs with the fixture's places.
    LivePageServices::setShared(before);
    // The pointer is tested because a page may have no connections part.
    if (made->connections()) made->connections()->setSearch(connections.search);
    made->resize(760, 1100);
    // Holds the page at one size, whatever its layout would ask for.
    made->setFixedSize(760, 1100);
    return made;
}

// Registers the pictures from its constructor. Each dashboard page gets seven, six spans and a
// hostile week, and the special cases follow by hand. What is registered is a function that makes
// the page when called, so registering makes no widget.
struct Registrar {
    Registrar() {
        // The empty scale of "custom" sends `lookBack` to its three-day range.
        const std::pair<const char*, std::optional<TimeScale>> scales[] = {
            {"hour", TimeScale::hour}, {"day", TimeScale::day},   {"week", TimeScale::week},
            {"month", TimeScale::month}, {"year", TimeScale::year}, {"custom", std::nullopt}};
        // For names put together at run time: the string is stored first, and the registration
        // gets a pointer into the stored copy.
        auto add = [this](std::string id, const char* description, Renderer make) {
            names.push_back(std::move(id));
            registrations.emplace_back(names.back().c_str(), description, std::move(make));
        };
        for (DashboardPage page : allDashboardPages()) {
            const DashboardPage p = page;
            for (const auto& [name, scale] : scales) {
                // A copy for the lambda, which runs after the loop has ended. Before C++20 a
                // structured binding such as `scale` can't be captured itself.
                const std::optional<TimeScale> s = scale;
                add(std::string("lookback@") + rawValue(page) + "@" + name, "a look-back page over a span in the past",
                    [p, s](const RenderOptions&) { return lookBack(p, s); });
            }
            add(std::string("lookback@") + rawValue(page) + "@hostile",
                "a look-back page over a week of absurd numbers (not numbers, infinite, 1e300, negative, wrapped "
                "counters) and names from outside (control characters, 300 characters, right to left, markup)",
                [p](const RenderOptions&) { return lookBack(p, TimeScale::week, Slice::hostile); });
        }
        // The names from here on are literals, which last as long as the program, so they don't go
        // through `add`.
        registrations.emplace_back("lookback@overview@gaps",
                                   "the Overview looking back over a month with weeks missing and days unreadable",
                                   [](const RenderOptions&) {
                                       return lookBack(DashboardPage::overview, TimeScale::month, Slice::gaps);
                                   });
        registrations.emplace_back("lookback@connections", "the Connections page looking back over a week, as a list",
                                   [](const RenderOptions&) {
                                       return lookBack(DashboardPage::connections, TimeScale::week);
                                   });
        registrations.emplace_back("lookback@connections@map",
                                   "the Connections page looking back over a week, on the map",
                                   [](const RenderOptions&) {
                                       // The braces fill a `ConnectionsShown`: the map on, the
                                       // search empty.
                                       return lookBack(DashboardPage::connections, TimeScale::week, Slice::synthetic,
                                                       {true, {}});
                                   });
        registrations.emplace_back("lookback@connections@search",
                                   "the Connections page looking back over a week, searched for one app",
                                   [](const RenderOptions&) {
                                       // The spaces and the mixed case are passed on as they are,
                                       // so the picture shows how the search treats both.
                                       return lookBack(DashboardPage::connections, TimeScale::week, Slice::synthetic,
                                                       {false, QStringLiteral("  thunderBIRD ")});
                                   });
        registrations.emplace_back("lookback@connections@no-match",
                                   "the Connections page looking back over a week, searched for what no flow holds",
                                   [](const RenderOptions&) {
                                       // `.invalid` is a reserved top-level domain, so no real
                                       // host has this name.
                                       return lookBack(DashboardPage::connections, TimeScale::week, Slice::synthetic,
                                                       {false, QStringLiteral("nowhere.invalid")});
                                   });
        registrations.emplace_back("lookback@connections@none",
                                   "the Connections page looking back over a week that recorded no connections",
                                   [](const RenderOptions&) {
                                       return lookBack(DashboardPage::connections, TimeScale::week,
                                                       Slice::withoutConnections);
                                   });
        registrations.emplace_back("lookback@connections@map-hostile",
                                   "the Connections page on the map over a week of hostile flows",
                                   [](const RenderOptions&) {
                                       // The map still reads the fixture's location database; only
                                       // the slice is hostile.
                                       return lookBack(DashboardPage::connections, TimeScale::week, Slice::hostile,
                                                       {true, {}});
                                   });
    }
    // A deque, because adding at its end never moves the elements. In a vector, growth could move
    // short strings and leave the pointers from `c_str()` dangling. Declared before
    // `registrations`, so it is destroyed after them.
    std::deque<std::string> names;
    std::deque<RegisterRenderer> registrations;
};

// Exists for its constructor, which runs while the program's static objects are set up.
const Registrar registrar;

} // namespace

} // namespace tavrick::render
