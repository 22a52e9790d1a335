/*
 * Checks which cards each dashboard page shows for a recorded slice of history, and what their
 * charts, lines and event lists hold. A fixture owns one slice and the inputs that point to it; a
 * test adds values or events to the slice and builds the cards of a page anew through cards().
 * Most tests compare card titles in order, then look into single items by position, so a change in
 * the order of cards or items shows up here. Nothing is drawn: the cards are compared as plain
 * data.
 */
#include "Dashboard/LookBack/LookBackCards.h"

#include "../Components/PinnedLocale.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

std::vector<HistoryPoint> line(Date start, double step, std::initializer_list<double> values) {
    std::vector<HistoryPoint> out;
    for (double value : values) {
        out.push_back(HistoryPoint{start, value});
        start = start.adding(step);
    }
    return out;
}

HistoryEvent event(double at, HistoryEvent::Kind kind) {
    HistoryEvent e;
    e.date = Date{at};
    e.kind = kind;
    return e;
}

// Reduces cards to words that can be compared at a glance. Layout comes before title: a
// side-by-side card reads "row" and a grid "grid" whatever their titles, and "-" stands for a card
// with none.
std::vector<std::string> titles(const std::vector<LookBackCard>& cards) {
    std::vector<std::string> out;
    for (const auto& card : cards)
        out.push_back(card.sideBySide ? "row" : card.grid ? "grid" : card.title.isEmpty() ? "-" : card.title.toStdString());
    return out;
}

struct Fixture : ::testing::Test {
    test::PinnedLocale pinned{test::english24};
    // The inputs share this pointer, so what a test adds to the slice after SetUp() is seen by the
    // next call of cards().
    std::shared_ptr<HistorySlice> slice = std::make_shared<HistorySlice>();
    LookBackInputs inputs;

    void SetUp() override {
        slice->start = Date{1000};
        // Exactly one day, the longest span that still counts as short; the events test adds a
        // single second to pass the limit.
        slice->end = Date{1000 + 86400};
        slice->step = 300;
        inputs.slice = slice;
    }
    std::vector<LookBackCard> cards(DashboardPage page) {
        inputs.page = page;
        return lookBackCards(inputs);
    }
};

TEST_F(Fixture, StatesOfThePage) {
    // Without a slice the flag decides between still reading and a problem. Once there is a slice
    // its contents decide, and the last check passes true and still gets cards.
    EXPECT_EQ(lookBackState(nullptr, false), LookBackState::reading);
    EXPECT_EQ(lookBackState(nullptr, true), LookBackState::problem);
    // Connections and maxima alone are nothing recorded.
    slice->maxima[Metric::gpu()] = line(Date{1000}, 300, {1});
    slice->connections.resize(3);
    EXPECT_EQ(lookBackState(slice.get(), false), LookBackState::nothingRecorded);
    // One event is enough to count as recorded, even with no values at all.
    slice->events.push_back(event(2000, HistoryEvent::Kind::slept));
    EXPECT_EQ(lookBackState(slice.get(), true), LookBackState::cards);
}

TEST_F(Fixture, OptionalCardsFollowTheSlicesValues) {
    using V = std::vector<std::string>;
    EXPECT_EQ(titles(cards(DashboardPage::cpu)), (V{"CPU", "-"}));
    // A frequency without its load is no cluster.
    slice->values[Metric::clusterFrequency("P")] = line(Date{1150}, 300, {3000});
    EXPECT_EQ(titles(cards(DashboardPage::cpu)), (V{"CPU", "-"}));
    slice->values[Metric::cluster("P")] = line(Date{1150}, 300, {0.5});
    slice->values[Metric::cluster("E")] = line(Date{1150}, 300, {0.2});
    inputs.facts = MacFacts{};
    // A known chip name replaces "CPU" as the title of the first card.
    inputs.facts->chip = "Ryzen 7";
    const auto cpu = cards(DashboardPage::cpu);
    EXPECT_EQ(titles(cpu), (V{"Ryzen 7", "Clusters", "-"}));
    ASSERT_EQ(cpu[1].items.size(), 2u);
    // P was stored first, yet E leads the chart: the order does not follow the order of recording.
    EXPECT_EQ(cpu[1].items[0].chart.series[0].id, QStringLiteral("E"));
    EXPECT_EQ(cpu[1].items[0].chart.series[0].color.name, ColorName::gray);
    // A frequency was recorded for P alone, so the first series of the second chart is there
    // without a point.
    EXPECT_TRUE(cpu[1].items[1].chart.series[0].points.empty());
    // The CPU chart stacks and never draws peaks.
    slice->maxima[Metric::cpuUser()] = line(Date{1150}, 300, {0.9});
    const auto stacked = cards(DashboardPage::cpu)[0].items[0].chart;
    EXPECT_TRUE(stacked.stacked);
    EXPECT_FALSE(stacked.series[1].peaks.has_value());

    EXPECT_EQ(titles(cards(DashboardPage::network)), (V{"Throughput", "row"}));
    slice->values[Metric::internetLatency()] = line(Date{1150}, 300, {0.02});
    EXPECT_EQ(titles(cards(DashboardPage::network)), (V{"Throughput", "Latency", "row"}));

    EXPECT_EQ(titles(cards(DashboardPage::power)), (V{"Power", "row"}));
    // A series kept with no points does not earn a card: Battery Health is absent from the list
    // below although its key exists.
    slice->values[Metric::batteryHealth()] = {};
    slice->values[Metric::batteryCharge()] = line(Date{1150}, 300, {0.5});
    slice->values[Metric::accessoryCharge("Buds", "Left")] = line(Date{1150}, 300, {0.5});
    EXPECT_EQ(titles(cards(DashboardPage::power)), (V{"Power", "Battery", "Accessories", "row"}));
    slice->values[Metric::batteryHealth()] = line(Date{1150}, 300, {1.02, 0.9});
    const auto power = cards(DashboardPage::power);
    EXPECT_EQ(titles(power), (V{"Power", "Battery", "Battery Health", "Accessories", "row"}));
    // The health card: its line over its chart, 6 px apart.
    ASSERT_EQ(power[2].items.size(), 2u);
    EXPECT_EQ(power[2].items[0].kind, LookBackItem::Kind::line);
    // The recorded 1.02 is written as 100.0%, as the text stops at a full battery, while the
    // chart's scale further down rises to 1.02 so that the point still fits.
    EXPECT_EQ(power[2].items[0].text, QStringLiteral("Health 100.0% to 90.0%"));
    EXPECT_EQ(power[2].spacing, std::optional<int>(6));
    EXPECT_DOUBLE_EQ(*power[2].items[1].chart.maximum, 1.02);
    // The Power card: the whole machine, its events, then its parts.
    using K = LookBackItem::Kind;
    std::vector<K> kinds;
    for (const auto& item : power[0].items) kinds.push_back(item.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::chart, K::lane, K::chart}));
    EXPECT_EQ(power[0].items[0].chart.series.front().id, QStringLiteral("System"));
    EXPECT_EQ(power[0].items[2].chart.series.front().id, QStringLiteral("CPU"));

    EXPECT_EQ(titles(cards(DashboardPage::sensors)), (V{"Temperatures"}));
    // Fans are counted from 0 in the metrics and from 1 in the names, so fan(0) is "Fan 1" and
    // leads although it was stored second.
    slice->values[Metric::fan(1)] = line(Date{1150}, 300, {2000});
    slice->values[Metric::fan(0)] = line(Date{1150}, 300, {2000});
    slice->values[Metric::temperature(SensorGroup::battery)] = line(Date{1150}, 300, {30});
    slice->values[Metric::temperature(SensorGroup::cpu)] = line(Date{1150}, 300, {60});
    const auto sensors = cards(DashboardPage::sensors);
    EXPECT_EQ(titles(sensors), (V{"Temperatures", "Fans"}));
    EXPECT_EQ(sensors[0].items[0].chart.series[0].id, QStringLiteral("CPU"));
    EXPECT_EQ(sensors[1].items[0].chart.series[0].id, QStringLiteral("Fan 1"));
    inputs.unitName = QStringLiteral("fahrenheit");
    // Values stay in Celsius and are converted when written: 100 × 9 / 5 + 32 = 212.
    EXPECT_EQ(cards(DashboardPage::sensors)[0].items[0].chart.format(100).toStdString(), "212°");

    // Memory: swap only when some swap was used; the scale ends at the memory size.
    inputs.facts->memory = 17179869184;
    // None of zero, a negative value and a NaN counts as swap in use, so the card keeps three
    // items. The single 4096 stored later brings the fourth.
    slice->values[Metric::swapUsed()] = line(Date{1150}, 300, {0, -1, std::nan("")});
    auto memory = cards(DashboardPage::memory);
    EXPECT_EQ(memory[0].items.size(), 3u);
    EXPECT_DOUBLE_EQ(*memory[0].items[2].chart.maximum, 17179869184.0);
    slice->values[Metric::swapUsed()] = line(Date{1150}, 300, {0, 4096});
    EXPECT_EQ(cards(DashboardPage::memory)[0].items.size(), 4u);

    EXPECT_EQ(titles(cards(DashboardPage::week)), (V{"-", "row", "-"}));
    EXPECT_EQ(cards(DashboardPage::week)[0].items[0].kind, LookBackItem::Kind::timeline);
    // Connections have no cards here, so an empty list is the expected answer.
    EXPECT_TRUE(cards(DashboardPage::connections).empty());
}

// The Neural Engine's power is charted, on the GPU and the Power pages, only
// for a span that recorded it: no Linux machine has that channel, and its
// series would stand empty in every chart and in their spoken names.
// No span records an app's energy where processes carry none: the lists of
// the power and overview pages say why instead of "None were recorded then".
TEST_F(Fixture, EnergyListsSayLinuxKeepsNoEnergyPerProcess) {
    for (DashboardPage page : {DashboardPage::power, DashboardPage::overview, DashboardPage::processes}) {
        int sentences = 0;
        for (const LookBackCard& card : cards(page))
            for (const LookBackItem& item : card.items) {
                // The list itself must be gone, not merely joined by the sentence that explains
                // its absence.
                EXPECT_FALSE(item.kind == LookBackItem::Kind::culprits && item.culprits == CulpritKind::energy);
                if (item.kind == LookBackItem::Kind::line &&
                    item.text == "Linux gives no energy use per process on this computer.")
                    ++sentences;
            }
        // Exactly once on each page, so a page with several lists does not repeat it. The page's
        // number is printed because the loop sets no trace.
        EXPECT_EQ(sentences, 1) << static_cast<int>(page);
    }
}

TEST_F(Fixture, TheNeuralEngineIsChartedOnlyWhereTheSpanRecordedIt) {
    const auto ids = [this](DashboardPage page, std::size_t card, std::size_t item) {
        std::vector<std::string> out;
        // The cards are kept in a local, since the loop below refers into them. at() throws when a
        // card or item is missing, so a changed layout fails the test instead of reading out of
        // bounds.
        const auto made = cards(page);
        for (const auto& series : made.at(card).items.at(item).chart.series) out.push_back(series.id.toStdString());
        return out;
    };
    using V = std::vector<std::string>;
    slice->values[Metric::gpuPower()] = line(Date{1150}, 300, {2.5});
    EXPECT_EQ(ids(DashboardPage::gpu, 1, 0), (V{"GPU"}));
    // CPU is listed although no power was recorded for it; leaving out a series without points is
    // particular to the Neural Engine.
    EXPECT_EQ(ids(DashboardPage::power, 0, 2), (V{"CPU", "GPU"}));
    // A series kept without a point is no channel either.
    slice->values[Metric::anePower()] = {};
    EXPECT_EQ(ids(DashboardPage::gpu, 1, 0), (V{"GPU"}));
    slice->values[Metric::anePower()] = line(Date{1150}, 300, {0.4});
    EXPECT_EQ(ids(DashboardPage::gpu, 1, 0), (V{"GPU", "Neural Engine"}));
    EXPECT_EQ(ids(DashboardPage::power, 0, 2), (V{"CPU", "GPU", "Neural Engine"}));
}

// The GPU card names its cores only for a count a GPU can have.
TEST_F(Fixture, TheGPUCardTitleNamesItsCoresOnlyForACountOfThem) {
    // No count, zero, a negative count and one far too large fall back to the plain title, so a
    // bad reading does not reach the page.
    const std::pair<std::optional<std::int64_t>, const char*> cases[] = {
        {std::nullopt, "GPU"}, {0, "GPU"}, {-4, "GPU"}, {10, "10-core GPU"}, {1'000'000, "GPU"}};
    for (const auto& [count, title] : cases) {
        SCOPED_TRACE(title);
        inputs.facts = MacFacts{};
        inputs.facts->gpuCores = count;
        EXPECT_EQ(cards(DashboardPage::gpu).front().title.toStdString(), title);
    }
}

TEST_F(Fixture, EventListsGroupTheirKindsAndShowDatesOverLongSpans) {
    using K = HistoryEvent::Kind;
    slice->events = {event(1100, K::appLaunched),   event(1200, K::processStarted), event(1300, K::slept),
                     event(1400, K::wifiChanged),   event(1500, K::processEnded),   event(1600, K::thermal),
                     event(1700, K::appQuit),       event(1800, K::speedTest),      event(1900, K::tavrickStarted)};
    // Nine events go in and seven are notable. The lane of the CPU chart must later carry the same
    // number.
    EXPECT_EQ(notableEvents(*slice).size(), 7u);
    auto processes = cards(DashboardPage::processes);
    ASSERT_EQ(processes.size(), 3u);
    EXPECT_EQ(processes[0].items.size(), 5u);
    EXPECT_EQ(processes[1].items[0].events.events.size(), 2u);
    EXPECT_EQ(processes[2].items[0].events.title, QStringLiteral("Processes"));
    EXPECT_EQ(processes[2].items[0].events.events.size(), 2u);
    EXPECT_FALSE(processes[1].items[0].events.showsDate);

    const auto network = cards(DashboardPage::network).back();
    EXPECT_EQ(network.items[1].events.title, QStringLiteral("The network"));
    EXPECT_EQ(network.items[1].events.events.size(), 2u);
    const auto power = cards(DashboardPage::power).back();
    EXPECT_EQ(power.items[1].events.events.size(), 2u);
    // The lanes get the notable events.
    EXPECT_EQ(cards(DashboardPage::cpu)[0].items[1].lane.events.size(), 7u);

    // One second more than a day is a long span: dates, and no "Processes".
    slice->end = slice->start.adding(86401);
    processes = cards(DashboardPage::processes);
    EXPECT_EQ(processes.size(), 2u);
    EXPECT_TRUE(processes[1].items[0].events.showsDate);
    EXPECT_TRUE(cards(DashboardPage::overview).back().items[0].events.showsDate);
}

TEST_F(Fixture, AccessoriesTakeSixColoursInTurn) {
    // Seven batteries: the seventh starts the colours again.
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G"})
        slice->values[Metric::accessoryCharge(name, "Main")] = line(Date{1150}, 300, {0.5});
    const auto power = cards(DashboardPage::power);
    // With no battery charge recorded there is no Battery card, so Accessories is the second of
    // three, at index 1.
    ASSERT_EQ(power.size(), 3u);
    std::vector<ColorName> colours;
    // Colours go by position modulo six: the seventh accessory has index 6 and takes blue again,
    // like index 0.
    for (const auto& series : power[1].items[0].chart.series) colours.push_back(series.color.name);
    EXPECT_EQ(colours, (std::vector<ColorName>{ColorName::blue, ColorName::teal, ColorName::indigo, ColorName::mint,
                                               ColorName::purple, ColorName::cyan, ColorName::blue}));
}

TEST_F(Fixture, ChartsDrawTheSliceAtItsStep) {
    // Every chart of every page spans the slice and draws its points.
    slice->values[Metric::cpuUser()] = line(Date{1150}, 300, {0.1, 0.2, 0.3});
    slice->values[Metric::diskRead()] = line(Date{1150}, 300, {100, 200, 300});
    for (DashboardPage page : allDashboardPages())
        for (const auto& card : cards(page))
            for (const auto& item : card.items) {
                if (item.kind != LookBackItem::Kind::chart) continue;
                // Compares the shared pointers, so a chart must refer to the very slice it was
                // given and not to a copy with equal contents.
                EXPECT_EQ(item.chart.slice, slice);
                const auto range = item.chart.range();
                EXPECT_EQ(range.start, slice->start);
                EXPECT_EQ(range.end, slice->end);
                EXPECT_TRUE(item.chart.drawsTimeAxis());
            }
    const auto disk = cards(DashboardPage::disk)[0].items[0].chart;
    EXPECT_EQ(disk.series[0].points.size(), 3u);
    // The points lie one step of 300 seconds apart, and the chart's gap has to be greater than
    // that distance.
    EXPECT_GT(disk.gap(), 300);
}

} // namespace
} // namespace tavrick
