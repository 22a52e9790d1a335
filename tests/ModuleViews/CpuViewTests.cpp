/*
 * Checks the CPU views at two levels. Most tests build a reading with the small helpers below,
 * hand it to a static make function, and compare the texts, colours and rectangles of the
 * resulting model without a widget. The summary and the core grid also take a History, which
 * supplies their series, while the cluster list works from the reading alone. The last test puts
 * real widgets on a monitor and applies readings to it, settling the event loop before each round
 * of checks. Reading dates and history dates are offsets from one shared instant, so no result
 * hangs on the clock.
 */
#include "ViewTestSupport.h"

#include "../Components/PinnedLocale.h"
#include "tools/RenderView/ModuleFixtures.h"

#include "Components/Style/Palette.h"
#include "History/Metric.h"
#include "ModuleViews/CPU/CPUSummary.h"
#include "ModuleViews/CPU/ClusterList.h"
#include "ModuleViews/CPU/CoreGrid.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrick {
namespace {

using test::PinnedLocale;

const Date at = Date::fromUnix(1791903600);

// The shares are fractions of one, so 0.12 reads as 12%. An id counts from 0, and a cluster of
// nullopt means that the core belongs to none, which differs from naming a cluster the reading
// lacks.
CoreUsage core(std::int64_t id, std::optional<std::string> cluster, CoreTier tier, double user, double system) {
    CoreUsage c;
    c.id = id;
    c.cluster = std::move(cluster);
    c.tier = tier;
    c.user = user;
    c.system = system;
    return c;
}

// Frequencies, power and usage stay at their defaults, so a test that sets some of them also
// covers how a row shows the rest.
ClusterReading clusterNamed(std::string name, CoreTier tier, std::int64_t cores) {
    ClusterReading c;
    c.name = std::move(name);
    c.tier = tier;
    c.cores = cores;
    return c;
}

// Returns an optional because the make functions take one. Tests that apply the reading to a
// monitor, or change its date, dereference the result, which is always filled.
std::optional<SystemReading> readingWith(CPUReading cpu) {
    SystemReading reading(at, 2);
    reading.cpu = std::move(cpu);
    return reading;
}

// All eight cores carry the same shares as the whole CPU, so the total and the tiles agree. The
// uptime is 3 days, 4 hours and 5 minutes, and 0.956 has a third decimal so that rounding shows.
CPUReading eightCores(double user, double system) {
    CPUReading cpu;
    cpu.user = user;
    cpu.system = system;
    for (int i = 0; i < 8; ++i) cpu.cores.push_back(core(i, "PCPU", CoreTier::performance, user, system));
    cpu.clusters = {clusterNamed("PCPU", CoreTier::performance, 8)};
    cpu.load = {1.42, 1.1, 0.956};
    cpu.uptime = 3 * 86400 + 4 * 3600 + 5 * 60;
    return cpu;
}

CPUSummaryModel summary(const std::optional<SystemReading>& reading, const std::optional<MacFacts>& facts,
                        const History& history = History()) {
    // The input takes the addresses of the arguments. Callers may pass temporaries, the default
    // History among them, because those live until the end of the full expression that calls
    // summary, and so past make.
    return CPUSummaryModel::make({&reading, &facts, &history, nullptr, 3600, 120});
}

// ---- CPU summary ---------------------------------------------------------------

TEST(CPUSummary, ShowsTheBusyShareItsSplitLoadAndUptime) {
    // The texts compared below depend on the locale, such as the decimal point in 35.2%, so it is
    // pinned before a model formats them.
    PinnedLocale locale(test::english24);
    MacFacts facts;
    facts.logicalCores = 10;
    const CPUSummaryModel model = summary(readingWith(eightCores(0.352, 0.118)), facts);
    ASSERT_TRUE(model.isVisible);
    // 0.352 + 0.118 = 0.47. The headline gives whole percents, the rows below one decimal, and
    // idle is the remainder, 1 - 0.47 = 0.53.
    EXPECT_EQ(model.headline.headline.value, "47%");
    // The facts' count, not the cores that happened to be read.
    EXPECT_EQ(model.headline.headline.caption, "10 cores");
    ASSERT_EQ(model.headline.rows.size(), 3u);
    EXPECT_EQ(model.headline.rows[0].label, "User");
    EXPECT_EQ(model.headline.rows[0].value, "35.2%");
    EXPECT_EQ(model.headline.rows[0].color, Palette::cpuUser);
    EXPECT_EQ(model.headline.rows[1].label, "System");
    EXPECT_EQ(model.headline.rows[1].value, "11.8%");
    EXPECT_EQ(model.headline.rows[1].color, Palette::cpuSystem);
    EXPECT_EQ(model.headline.rows[2].label, "Idle");
    EXPECT_EQ(model.headline.rows[2].value, "53.0%");
    EXPECT_FALSE(model.headline.rows[2].color);
    EXPECT_EQ(model.loadRow.load.label, "Load");
    // Two decimals for each load: 1.1 is padded to 1.10 and 0.956 rounds to 0.96, with two spaces
    // between the values.
    EXPECT_EQ(model.loadRow.load.value, "1.42  1.10  0.96");
    EXPECT_EQ(model.loadRow.uptime.label, "Uptime");
    // The 5 minutes of the fixture's uptime are dropped once there are days to show.
    EXPECT_EQ(model.loadRow.uptime.value, "3d 4h");
}

TEST(CPUSummary, EdgesOfItsInput) {
    PinnedLocale locale(test::english24);
    // No reading, or no CPU part: nothing at all.
    EXPECT_FALSE(summary(std::nullopt, std::nullopt).isVisible);
    EXPECT_FALSE(summary(SystemReading(at, 2), std::nullopt).isVisible);

    // Without facts the caption counts the cores of the reading; a busy
    // share past the whole is no share, and idle, what it leaves, is none
    // either; an empty load list and a missing uptime.
    CPUReading busy = eightCores(0.8, 0.35);
    busy.load.clear();
    busy.uptime.reset();
    const CPUSummaryModel model = summary(readingWith(busy), std::nullopt);
    EXPECT_EQ(model.headline.headline.caption, "8 cores");
    // 0.8 + 0.35 = 1.15, which is neither shown as 115% nor cut to 100%: the en dash stands in.
    // Idle would be -0.15 and gets the same dash.
    EXPECT_EQ(model.headline.headline.value, QString(QChar(0x2013)));
    EXPECT_EQ(model.headline.rows[2].value, QString(QChar(0x2013)));
    // An empty list of loads gives an empty text, unlike the missing uptime, which gives a dash.
    EXPECT_EQ(model.loadRow.load.value, "");
    EXPECT_EQ(model.loadRow.uptime.value, QString(QChar(0x2013)));

    // A load of more tasks than any machine runs reads as the dash.
    CPUReading loaded = eightCores(0.5, 0.25);
    // Loads are judged one by one: 1e17 and -1 become dashes while 2.5 between them is still
    // formatted. They leave the shares alone, so idle is 1 - 0.75 = 25.0%.
    loaded.load = {1e17, 2.5, -1};
    EXPECT_EQ(summary(readingWith(loaded), std::nullopt).loadRow.load.value, "\u2013  2.50  \u2013");
    EXPECT_EQ(summary(readingWith(loaded), std::nullopt).headline.rows[2].value, "25.0%");
}

TEST(CPUSummary, ChartsSystemUnderUserOverTheSpanEndingAtTheReading) {
    History history;
    // A watched machine's last reading is an hour old: its chart ends there.
    for (int i = 0; i < 100; ++i) {
        // The points run from 200 to 2 seconds before the reading, so all 100 fall within the
        // charted span.
        history.append(Metric::cpuUser(), 0.3, at.adding(-200 + i * 2.0), false);
        history.append(Metric::cpuSystem(), 0.1, at.adding(-200 + i * 2.0), false);
    }
    const CPUSummaryModel model = summary(readingWith(eightCores(0.3, 0.1)), std::nullopt, history);
    const HistoryChartModel& chart = model.chart;
    ASSERT_EQ(chart.series.size(), 2u);
    // In a stacked chart the order of the series matters: System comes first and lies at the
    // bottom, with User on top of it.
    EXPECT_EQ(chart.series[0].id, "System");
    EXPECT_EQ(chart.series[0].color, Palette::cpuSystem);
    EXPECT_EQ(chart.series[1].id, "User");
    EXPECT_EQ(chart.series[0].points.size(), 100u);
    EXPECT_TRUE(chart.stacked);
    EXPECT_EQ(chart.maximum, 1.0);
    EXPECT_EQ(chart.culprits, CulpritKind::cpu);
    EXPECT_EQ(chart.readingDate, at);
    // Asked two hours after the reading, the range still ends at the reading and does not follow
    // the time passed in.
    EXPECT_EQ(chart.range(at.adding(7200)).end, at);

    // Nothing within the span: two empty series.
    const CPUSummaryModel later = summary(
        [] {
            // Dated a day after the shared instant, this reading moves the span past every stored
            // point, though the history itself is unchanged.
            auto reading = readingWith(eightCores(0.3, 0.1));
            reading->date = at.adding(86400);
            return reading;
        }(),
        std::nullopt, history);
    EXPECT_TRUE(later.chart.series[0].points.empty());
    EXPECT_TRUE(later.chart.series[1].points.empty());
}

// ---- clusters ----------------------------------------------------------------------

TEST(ClusterList, OneRowPerClusterInTheReadingsOrder) {
    PinnedLocale locale(test::english24);
    CPUReading cpu;
    // Delivered and requested differ on purpose, so the row's text shows which one was taken: 2064
    // MHz gives 2.06 GHz, where 1800 would give 1.80.
    ClusterReading efficiency = clusterNamed("ECPU", CoreTier::efficiency, 4);
    efficiency.deliveredMHz = 2064;
    efficiency.requestedMHz = 1800;
    efficiency.active = 0.45;
    efficiency.maxMHz = 2424;
    efficiency.watts = 0.384;
    efficiency.usage = 0.3;
    ClusterReading performance = clusterNamed("PCPU", CoreTier::performance, 6);
    performance.requestedMHz = 3204;
    ClusterReading unknown = clusterNamed("XCPU", CoreTier::other, 1);
    cpu.clusters = {efficiency, performance, unknown};
    const ClusterListModel model = ClusterListModel::make(readingWith(cpu), true);
    ASSERT_TRUE(model.isVisible);
    EXPECT_EQ(model.title, "Clusters");
    ASSERT_EQ(model.entries.size(), 3u);

    const auto& e = model.entries[0];
    EXPECT_EQ(e.title, "Efficiency");
    EXPECT_EQ(e.cores, "4 cores");
    EXPECT_EQ(e.color, ThemeColor{ColorName::mint});
    EXPECT_EQ(e.watts, "0.38 W");
    EXPECT_EQ(e.frequency, "2.06 GHz");
    EXPECT_DOUBLE_EQ(e.usage, 0.3);
    EXPECT_EQ(e.frequencyToolTip.toStdString(), "Delivered: 2.06 GHz\nRequested: 1.80 GHz\nActive: 45% of the time\nMaximum: 2.42 GHz");

    // Without a delivered frequency the row shows the requested one, the
    // tooltip still names the delivered one with the dash; no power, no active.
    const auto& p = model.entries[1];
    EXPECT_EQ(p.color, ThemeColor{ColorName::orange});
    EXPECT_FALSE(p.watts);
    EXPECT_EQ(p.frequency, "3.20 GHz");
    // The lines for the active share and the maximum are left out when their values are missing,
    // so this tooltip has two lines against four above.
    EXPECT_EQ(p.frequencyToolTip, QString("Delivered: \u2013\nRequested: 3.20 GHz"));
    EXPECT_EQ(p.usage, 0);

    const auto& o = model.entries[2];
    EXPECT_EQ(o.color, ThemeColor{ColorName::gray});
    // With neither a delivered nor a requested frequency there is nothing to fall back on, and the
    // row shows the dash.
    EXPECT_EQ(o.frequency, QString(QChar(0x2013)));
    EXPECT_EQ(o.cores, "1 core");

    // The frequency's tooltip is found where the frequency is drawn, and
    // keeps its place at the trailing edge.
    const QRectF rect(0, 0, 360, model.height());
    // The rows come back in the order of the entries, so rows[1] belongs to p. The rectangle
    // passed in has the model's own height, and toolTipAt must get the same one to find the same
    // places.
    const std::vector<QRectF> rows = model.rowRects(rect);
    const QRectF frequency = model.frequencyRect(p, rows[1]);
    EXPECT_DOUBLE_EQ(frequency.right(), 360);
    EXPECT_GE(frequency.width(), ClusterListModel::frequencyMinimumWidth);
    EXPECT_EQ(model.toolTipAt(rect, frequency.center()), p.frequencyToolTip);
    // Same row, but near the leading edge: the tooltip belongs to the frequency's rectangle, not
    // to the whole row.
    EXPECT_EQ(model.toolTipAt(rect, QPointF(2, rows[1].center().y())), "");
}

TEST(ClusterList, NothingWithoutClusters) {
    // The cores are still there, so this shows that the list depends on the clusters alone. Its
    // height of 0 keeps it from taking space.
    CPUReading cpu = eightCores(0.1, 0.1);
    cpu.clusters.clear();
    EXPECT_FALSE(ClusterListModel::make(readingWith(cpu), true).isVisible);
    EXPECT_FALSE(ClusterListModel::make(std::nullopt, true).isVisible);
    EXPECT_EQ(ClusterListModel::make(readingWith(cpu), true).height(), 0);
}

// ---- core grid ----------------------------------------------------------------------

TEST(CoreGrid, ColumnsAreTheCoresUpToFour) {
    // No cores still gives one column, not zero. From four cores on the columns stop growing and
    // rows are added: 6 cores fill one row of four and part of a second.
    const std::pair<std::size_t, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 4}, {12, 4}, {128, 4}};
    for (const auto& [cores, columns] : cases) EXPECT_EQ(CoreGridModel::columns(cores), columns) << cores;
}

TEST(CoreGrid, SectionsFollowTheClustersThenTheCoresOfNone) {
    PinnedLocale locale(test::english24);
    CPUReading cpu;
    // The second PCPU differs from the first in tier and count, so the header checked below,
    // "Performance" with "2 cores", proves that the first one wins.
    cpu.clusters = {clusterNamed("PCPU", CoreTier::performance, 2), clusterNamed("ECPU", CoreTier::efficiency, 1),
                    clusterNamed("EMPTY", CoreTier::other, 0), clusterNamed("PCPU", CoreTier::superCore, 9)};
    // Core 0 belongs to the second cluster, so sections ordered by the cores instead of the
    // clusters would come out differently.
    cpu.cores = {core(0, "ECPU", CoreTier::efficiency, 0.12, 0.03), core(1, "PCPU", CoreTier::performance, 0.5, 0.1),
                 core(2, std::nullopt, CoreTier::other, 0.2, 0), core(3, "nowhere", CoreTier::other, 0.9, 0),
                 core(4, "PCPU", CoreTier::performance, 0.4, 0.2)};
    History history;
    for (int i = 0; i < 5; ++i) {
        // The metric is keyed by the core's id, here 1, and not by the number on its tile, which
        // would be 2.
        history.append(Metric::coreUser(1), 0.1 * i, at.adding(i * 2.0), false);
        history.append(Metric::coreSystem(1), 0.05, at.adding(i * 2.0), false);
    }
    const CoreGridModel model = CoreGridModel::make(readingWith(cpu), history);
    ASSERT_TRUE(model.isVisible);
    // A repeated name makes one section; cores of a cluster the reading
    // does not have are not shown, cores of none come last without a header.
    ASSERT_EQ(model.sections.size(), 4u);
    EXPECT_EQ(model.sections[0].name, "PCPU");
    EXPECT_EQ(model.sections[1].name, "ECPU");
    EXPECT_EQ(model.sections[2].name, "EMPTY");
    EXPECT_EQ(model.sections[3].name, "");

    const auto& performance = model.sections[0];
    ASSERT_TRUE(performance.header);
    EXPECT_EQ(performance.header->title, "Performance");
    EXPECT_EQ(performance.header->cores, "2 cores");
    EXPECT_EQ(performance.header->color, ThemeColor{ColorName::orange});
    ASSERT_EQ(performance.tiles.size(), 2u);
    EXPECT_EQ(performance.tiles[0].core.id, 1);
    EXPECT_EQ(performance.tiles[1].core.id, 4);
    EXPECT_EQ(performance.columns, 2);
    // The products repeat the expression that filled the history because the vectors are compared
    // exactly: 0.1 * 3 is not the same double as 0.3.
    EXPECT_EQ(performance.tiles[0].user, (std::vector<double>{0, 0.1 * 1, 0.1 * 2, 0.1 * 3, 0.1 * 4}));
    EXPECT_EQ(performance.tiles[0].system.size(), 5u);
    // A core without history yet has empty series.
    EXPECT_TRUE(performance.tiles[1].user.empty());

    // A cluster with no cores keeps its header over an empty grid.
    EXPECT_TRUE(model.sections[2].header);
    EXPECT_TRUE(model.sections[2].tiles.empty());
    EXPECT_FALSE(model.sections[3].header);
    ASSERT_EQ(model.sections[3].tiles.size(), 1u);
    EXPECT_EQ(model.sections[3].tiles[0].core.id, 2);

    // The core numbered 0 is core 1, on its tile and in its tooltip.
    const CoreTile& first = model.sections[1].tiles[0];
    EXPECT_EQ(first.number(), "1");
    EXPECT_EQ(first.busy(), "15%");
    EXPECT_EQ(first.toolTip(), "Core 1, Efficiency: user 12%, system 3%");

    // Without clusters: one headerless section of the cores of none, and
    // nothing when every core names a cluster.
    CPUReading flat;
    flat.cores = {core(0, std::nullopt, CoreTier::other, 0, 0), core(1, "lost", CoreTier::other, 0, 0)};
    const CoreGridModel headerless = CoreGridModel::make(readingWith(flat), History());
    ASSERT_EQ(headerless.sections.size(), 1u);
    EXPECT_EQ(headerless.sections[0].tiles.size(), 1u);
    // Leaves just the core that names the unknown cluster. It does not fall back to the headerless
    // section, so no section remains.
    flat.cores.erase(flat.cores.begin());
    EXPECT_TRUE(CoreGridModel::make(readingWith(flat), History()).sections.empty());
    EXPECT_FALSE(CoreGridModel::make(std::nullopt, History()).isVisible);
}

TEST(CoreGrid, ATileKeepsTheNewestValuesItCanDraw) {
    CPUReading cpu;
    cpu.cores = {core(0, std::nullopt, CoreTier::other, 0.1, 0.1)};
    History history;
    // Each value encodes its index, so the ends of the kept series tell which ones survived: the
    // newest is 399, and the oldest kept is 400 - keptValues.
    for (int i = 0; i < 400; ++i) history.append(Metric::coreUser(0), i / 400.0, at.adding(i * 2.0), false);
    const CoreGridModel model = CoreGridModel::make(readingWith(cpu), history);
    const std::vector<double>& user = model.sections.at(0).tiles.at(0).user;
    ASSERT_EQ(user.size(), CoreTile::keptValues);
    EXPECT_EQ(user.back(), 399 / 400.0);
    EXPECT_EQ(user.front(), (400 - CoreTile::keptValues) / 400.0);
}

TEST(CoreGrid, TwoCoresAndAHundredAndTwentyEightFitEveryWidth) {
    for (const SystemReading& reading : {render::fixtureVm(), render::fixtureManyCores(), render::fixtureHybridLaptop()}) {
        const CoreGridModel model = CoreGridModel::make(reading, History());
        for (double width : {CoreGridModel::minimumWidth(), 120.0, 333.0, 460.0, 1400.0}) {
            // The height depends on the width, as narrower tiles need a different layout, so place
            // gets a rectangle made from this same pair.
            const double height = model.height(width);
            ASSERT_TRUE(std::isfinite(height));
            const QRectF rect(0, 0, width, height);
            std::size_t tiles = 0;
            for (const auto& placed : model.place(rect)) {
                for (std::size_t i = 0; i < placed.tiles.size(); ++i) {
                    const QRectF& tile = placed.tiles[i];
                    // Inside the grid, and clear of the next tile and of the header.
                    EXPECT_TRUE(rect.adjusted(-0.01, -0.01, 0.01, 0.01).contains(tile)) << width;
                    // QRectF::intersects is false for rectangles that merely share an edge, so
                    // tiles may touch the header or each other but not overlap.
                    EXPECT_FALSE(tile.intersects(placed.header));
                    if (i + 1 < placed.tiles.size()) {
                        EXPECT_FALSE(tile.intersects(placed.tiles[i + 1]));
                    }
                }
                tiles += placed.tiles.size();
            }
            // Catches a core that is dropped or placed twice, which the checks on single
            // rectangles would miss.
            EXPECT_EQ(tiles, reading.cpu->cores.size());
        }
    }
    // The hybrid laptop: performance before efficiency, each under its tier's name.
    const CoreGridModel hybrid = CoreGridModel::make(render::fixtureHybridLaptop(), History());
    ASSERT_EQ(hybrid.sections.size(), 2u);
    EXPECT_EQ(hybrid.sections[0].header->title, "Performance");
    EXPECT_EQ(hybrid.sections[0].tiles.size(), 12u);
    EXPECT_EQ(hybrid.sections[1].header->title, "Efficiency");
    EXPECT_EQ(hybrid.sections[1].tiles.size(), 8u);
}

// ---- bad input -------------------------------------------------------------------------

TEST(CPUViews, AHostileReadingDrawsNothingWrong) {
    PinnedLocale locale(test::english24);
    const std::optional<SystemReading> reading = render::fixtureHostile();
    const std::optional<MacFacts> facts = render::fixtureHostileFacts();
    const History history;

    const CPUSummaryModel cpu = summary(reading, facts, history);
    ASSERT_TRUE(cpu.isVisible);
    EXPECT_EQ(cpu.headline.headline.value, QString(QChar(0x2013)));
    // A count of cores no machine has.
    EXPECT_EQ(cpu.headline.headline.caption, QString(QChar(0x2013)));
    for (const StatRow& row : cpu.headline.rows) EXPECT_TRUE(test::looksFormatted(row.value)) << row.value.toStdString();
    // Load averages are never negative, and none is 1e300: all five are dashes.
    EXPECT_EQ(cpu.loadRow.load.value.count(QChar(0x2013)), 5);
    EXPECT_TRUE(test::looksFormatted(cpu.loadRow.load.value));
    EXPECT_EQ(cpu.loadRow.uptime.value, QString(QChar(0x2013)));

    const ClusterListModel clusters = ClusterListModel::make(reading, true);
    for (const auto& entry : clusters.entries) {
        EXPECT_TRUE(test::looksFormatted(entry.frequency + entry.frequencyToolTip + entry.watts.value_or("")));
        EXPECT_TRUE(std::isfinite(entry.usage));
        // The title comes from the tier, never from the name the reading sent.
        EXPECT_LE(entry.title.size(), 40);
    }
    EXPECT_TRUE(std::isfinite(clusters.height()));

    const CoreGridModel grid = CoreGridModel::make(reading, history);
    // Two clusters share the name "ECPU": one section for it.
    std::size_t ecpu = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& section : grid.sections) ecpu += section.name == "ECPU";
    EXPECT_EQ(ecpu, 1u);
    for (const auto& section : grid.sections)
        for (const CoreTile& tile : section.tiles) {
            EXPECT_TRUE(test::looksFormatted(tile.number() + tile.busy() + tile.toolTip()));
            // Needed apart from the check above, which sees the three texts joined and could not
            // tell that the number is empty.
            EXPECT_FALSE(tile.number().isEmpty());
        }
    const double height = grid.height(300);
    ASSERT_TRUE(std::isfinite(height));
    for (const auto& placed : grid.place(QRectF(0, 0, 300, height)))
        for (const QRectF& tile : placed.tiles) EXPECT_TRUE(test::isFinite(tile));
}

// ---- the widgets ------------------------------------------------------------------------

TEST(CPUViews, FollowTheMonitorInPlaceAndTakeNoSpaceWithoutACPUPart) {
    PinnedLocale locale(test::english24);
    // The order of declaration matters. Locals are destroyed in reverse, so the views go before
    // the window, which would otherwise delete its children although they live on the stack, and
    // before the monitor they refer to.
    auto monitor = test::quietMonitor();
    QWidget window;
    CPUSummary summaryView(*monitor, 100, 3600, &window);
    ClusterList clusters(*monitor, true, &window);
    CoreGrid grid(*monitor, &window);
    window.show();
    // Showing a window also shows children that were not explicitly hidden, so a view that is
    // hidden after this has hidden itself.
    test::settle();
    EXPECT_TRUE(summaryView.isHidden());
    EXPECT_TRUE(clusters.isHidden());
    EXPECT_TRUE(grid.isHidden());

    // Taken before the first reading, so the comparison further down covers both the first
    // appearance and the later update.
    const QList<QWidget*> children = summaryView.findChildren<QWidget*>();
    monitor->apply(*readingWith(eightCores(0.2, 0.05)));
    test::settle();
    EXPECT_FALSE(summaryView.isHidden());
    EXPECT_FALSE(clusters.isHidden());
    EXPECT_EQ(summaryView.model().headline.headline.value, "25%");
    EXPECT_EQ(grid.model().sections.size(), 1u);

    SystemReading next = *readingWith(eightCores(0.5, 0.1));
    next.date = at.adding(2);
    monitor->apply(next);
    test::settle();
    EXPECT_EQ(summaryView.model().headline.headline.value, "60%");
    // The same widgets, updated where they stand.
    EXPECT_EQ(summaryView.findChildren<QWidget*>(), children);
    // One value for each of the two readings applied, which shows that the monitor's history feeds
    // the tiles.
    EXPECT_EQ(grid.model().sections[0].tiles[0].user.size(), 2u);

    // A reading without a CPU part hides the views again, even though the monitor has had CPU
    // values before.
    SystemReading memoryOnly(at.adding(4), 2);
    memoryOnly.memory = MemoryReading{};
    monitor->apply(memoryOnly);
    test::settle();
    EXPECT_TRUE(summaryView.isHidden());
    EXPECT_TRUE(grid.isHidden());
}

} // namespace
} // namespace tavrick
