/*
 * Checks how the overview's rows turn recorded history into labels and charts. A row names its
 * series and knows how to write a value; timelineFigures reduces a HistorySlice to an average and
 * a peak for one row, timelineTexts words them, and timelineChart makes the row's chart from the
 * same kind of slice. The later tests build the TimelineRows widget from these rows and click its
 * labels to see which page of the DashboardModel changes.
 */
#include "Dashboard/DashboardModel.h"
#include "Dashboard/LookBack/LookBackTexts.h"
#include "Dashboard/LookBack/TimelineRows.h"

#include "../Components/PinnedLocale.h"
#include "TestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace tavrick {
namespace {

using tavrick::test::nan;
using tavrick::test::inf;

std::vector<HistoryPoint> rowPoints(std::initializer_list<std::pair<double, double>> list) {
    std::vector<HistoryPoint> out;
    for (const auto& [at, value] : list) out.push_back(HistoryPoint{Date{at}, value});
    return out;
}

// The reference points into rows, so a row taken from a temporary list lasts only to the end of
// its full expression. A missing module throws, which fails the test instead of comparing with a
// wrong row.
const TimelineRow& rowOf(const std::vector<TimelineRow>& rows, Module module) {
    for (const auto& row : rows)
        if (row.module == module) return row;
    throw std::logic_error("no such row");
}

TEST(TimelineRows, TheSevenRowsOfTheOverview) {
    test::PinnedLocale pinned(test::english24);
    const auto rows = overviewRows(QStringLiteral("celsius"));
    struct Expected {
        const char* id;
        std::vector<std::tuple<const char*, ColorName, Metric>> series;
        bool stacked;
        // A fixed top for shares of a whole, where 1.0 is 100%; empty for rates, temperatures and
        // watts, which have no such top.
        std::optional<double> maximum;
        std::optional<CulpritKind> culprits;
        double sample;
        QString formatted;
        DashboardPage page;
    };
    // The order counts: rows and, within them, series are compared by position, and later tests
    // reach labels by it, as 4 for disk.
    const Expected table[] = {
        {"cpu", {{"System", ColorName::pink, Metric::cpuSystem()}, {"User", ColorName::blue, Metric::cpuUser()}},
         true, 1.0, CulpritKind::cpu, 0.426, QStringLiteral("43%"), DashboardPage::cpu},
        {"gpu", {{"GPU", ColorName::purple, Metric::gpu()}}, false, 1.0, std::nullopt, 0.05, QStringLiteral("5%"),
         DashboardPage::gpu},
        {"memory", {{"Pressure", ColorName::green, Metric::memoryPressure()}}, false, 1.0, CulpritKind::memory, 1,
         QStringLiteral("100%"), DashboardPage::memory},
        {"network", {{"In", ColorName::blue, Metric::networkIn()}, {"Out", ColorName::pink, Metric::networkOut()}},
         false, std::nullopt, CulpritKind::network, 2500, rateText(2500), DashboardPage::network},
        {"disk", {{"Read", ColorName::pink, Metric::diskRead()}, {"Write", ColorName::blue, Metric::diskWrite()}},
         false, std::nullopt, CulpritKind::disk, 0.4, rateText(0.4), DashboardPage::disk},
        {"sensors", {{"CPU", ColorName::orange, Metric::temperature(SensorGroup::cpu)}}, false, std::nullopt,
         CulpritKind::energy, 52.4, QStringLiteral("52°"), DashboardPage::sensors},
        {"power", {{"System", ColorName::yellow, Metric::systemPower()}}, false, std::nullopt, CulpritKind::energy,
         4.25, QStringLiteral("4.25 W"), DashboardPage::power},
    };
    ASSERT_EQ(rows.size(), std::size(table));
    std::set<QString> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const auto& expected = table[i];
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(row.id(), QLatin1String(expected.id));
        ids.insert(row.id());
        ASSERT_EQ(row.series.size(), expected.series.size());
        for (std::size_t s = 0; s < row.series.size(); ++s) {
            EXPECT_EQ(row.series[s].name, QLatin1String(std::get<0>(expected.series[s])));
            EXPECT_EQ(row.series[s].color, std::get<1>(expected.series[s]));
            EXPECT_EQ(row.series[s].metric, std::get<2>(expected.series[s]));
        }
        EXPECT_EQ(row.stacked, expected.stacked);
        EXPECT_EQ(row.maximum, expected.maximum);
        EXPECT_EQ(row.culprits, expected.culprits);
        EXPECT_EQ(row.page(), expected.page);
        ASSERT_TRUE(row.format);
        EXPECT_EQ(row.format(expected.sample), expected.formatted);
        EXPECT_EQ(row.format(nan), QStringLiteral("–"));
    }
    EXPECT_EQ(ids.size(), rows.size());

    // The sensors row writes the unit of the setting it was made with.
    EXPECT_EQ(rowOf(overviewRows(QStringLiteral("fahrenheit")), Module::sensors).format(100), QStringLiteral("212°"));
    // A unit the rows do not know leaves the value as in Celsius: 100 stays 100°, where Fahrenheit
    // gave 100 * 9 / 5 + 32 = 212°.
    EXPECT_EQ(rowOf(overviewRows(QStringLiteral("kelvin")), Module::sensors).format(100), QStringLiteral("100°"));
}

// Averages and peaks over a slice whose series hold gaps, missing series,
// missing maxima and values that are not finite.
TEST(TimelineRows, AveragesAndPeaksOverASliceWithGaps) {
    test::PinnedLocale pinned(test::english24);
    const auto rows = overviewRows(QStringLiteral("celsius"));
    struct Case {
        const char* name;
        Module module;
        std::map<Metric, std::vector<HistoryPoint>> values;
        std::map<Metric, std::vector<HistoryPoint>> maxima;
        // False when no series of the row has a finite value, even if maxima were recorded; the
        // average is then 0 and the peak empty.
        bool hasData;
        double average;
        std::optional<double> peak;
        const char* value;
        const char* peakLine;
    };
    // Two hours with a gap of a week between them: the gap counts for nothing.
    const auto gapped = [](double a, double b) { return rowPoints({{1030, a}, {1030 + 7 * 86400, b}}); };
    // Averages count points, not the time between them: 0.2 and 0.4 a week apart give 0.3. A
    // stacked row adds the means of its series, so 0.3 for User and 0.1 for System give 0.4; a row
    // not stacked takes the largest, so disk means of 2000 and 5000 give 5000. Points that are nan
    // or infinite drop out first: in the power row 10 and 20 remain, which gives 15.
    const Case cases[] = {
        {"nothing recorded", Module::cpu, {}, {}, false, 0, std::nullopt, "–", ""},
        {"maxima without values", Module::network, {}, {{Metric::networkIn(), gapped(5, 9)}}, false, 0, std::nullopt,
         "–", ""},
        {"stacked with one series absent", Module::cpu, {{Metric::cpuUser(), gapped(0.2, 0.4)}}, {}, true, 0.3,
         std::nullopt, "30%", ""},
        {"stacked sums means, peak of a single series",
         Module::cpu,
         {{Metric::cpuUser(), gapped(0.2, 0.4)}, {Metric::cpuSystem(), gapped(0.1, 0.1)}},
         {{Metric::cpuUser(), gapped(0.5, 0.6)}, {Metric::cpuSystem(), gapped(0.3, 0.2)}},
         true, 0.4, 0.6, "40%", "peak 60%"},
        // Maxima of each part alone below the total's average: the peak is
        // the largest total instead, never below the average shown over it.
        {"stacked peak never below its total",
         Module::cpu,
         {{Metric::cpuUser(), gapped(0.5, 0.7)}, {Metric::cpuSystem(), gapped(0.25, 0.25)}},
         {{Metric::cpuUser(), gapped(0.6, 0.74)}, {Metric::cpuSystem(), gapped(0.3, 0.3)}},
         true, 0.85, 0.95, "85%", "peak 95%"},
        {"two series not stacked take the larger",
         Module::disk,
         {{Metric::diskRead(), gapped(1000, 3000)}, {Metric::diskWrite(), rowPoints({{1030, 5000}})}},
         {{Metric::diskRead(), gapped(9000, 4000)}, {Metric::diskWrite(), rowPoints({{1030, 7000}})}},
         true, 5000, 9000, "5.00 KB/s", "peak 9.00 KB/s"},
        {"values without maxima", Module::gpu, {{Metric::gpu(), gapped(0.1, 0.3)}}, {}, true, 0.2, std::nullopt, "20%",
         ""},
        {"values not finite are left out",
         Module::power,
         {{Metric::systemPower(), rowPoints({{1030, 10}, {2000, nan}, {3000, inf}, {4000, 20}})}},
         {{Metric::systemPower(), rowPoints({{1030, nan}, {2000, inf}, {3000, 31}})}},
         true, 15, 31, "15.0 W", "peak 31.0 W"},
        {"only values not finite are no data", Module::gpu, {{Metric::gpu(), rowPoints({{1030, nan}})}},
         {{Metric::gpu(), rowPoints({{1030, 0.5}})}}, false, 0, std::nullopt, "–", ""},
        {"an empty list is no data", Module::memory, {{Metric::memoryPressure(), {}}}, {}, false, 0, std::nullopt, "–",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Spans eight days from 1000, so both points of gapped, at 1030 and at 1030 + 7 * 86400,
        // lie inside it.
        HistorySlice slice(Date{1000}, Date{1000 + 8 * 86400}, 3600);
        slice.values = c.values;
        slice.maxima = c.maxima;
        const auto& row = rowOf(rows, c.module);
        // The peak is the largest maximum of a single series, as maxima of different series need
        // not fall at the same moment: 0.6 out of 0.5, 0.6, 0.3 and 0.2. Where stacked values
        // reach a higher total at one time, that total is taken: 0.5 + 0.25 = 0.75 and 0.7 + 0.25
        // = 0.95 stand against a maximum of 0.74, so the peak is 0.95. Values without maxima give
        // no peak at all.
        const auto figures = timelineFigures(row, slice);
        EXPECT_EQ(figures.hasData, c.hasData);
        EXPECT_NEAR(figures.average, c.average, 1e-9);
        EXPECT_EQ(figures.peak.has_value(), c.peak.has_value());
        if (figures.peak && c.peak) {
            EXPECT_NEAR(*figures.peak, *c.peak, 1e-9);
        }
        const auto texts = timelineTexts(row, figures);
        // A row without data gets a dash, and a row without a peak an empty line, so that nothing
        // recorded does not look like a measured 0.
        EXPECT_EQ(texts.value, QString::fromUtf8(c.value));
        EXPECT_EQ(texts.peak, QString::fromUtf8(c.peakLine));
    }
    // A row without series has no data.
    TimelineRow bare;
    // The slice does hold GPU values, so this shows that the figures come from the row's list of
    // series and not from its module.
    bare.module = Module::gpu;
    HistorySlice slice(Date{1000}, Date{2000}, 60);
    slice.values[Metric::gpu()] = rowPoints({{1030, 0.5}});
    EXPECT_FALSE(timelineFigures(bare, slice).hasData);
}

TEST(TimelineRows, ChartOfARowDrawsItsSeriesOverTheSlice) {
    test::PinnedLocale pinned(test::english24);
    auto slice = std::make_shared<HistorySlice>(Date{1000}, Date{1000 + 86400}, 300);
    slice->values[Metric::cpuUser()] = rowPoints({{1150, 0.2}, {1450, 0.3}});
    slice->maxima[Metric::cpuUser()] = rowPoints({{1150, 0.9}});
    const auto rows = overviewRows(QStringLiteral("celsius"));
    const auto chart = timelineChart(rowOf(rows, Module::cpu), slice);
    // Only User is in the slice. System still gets its series, without points, so the chart keeps
    // both series of the row in their order.
    ASSERT_EQ(chart.series.size(), 2u);
    EXPECT_EQ(chart.series[0].id, QStringLiteral("System"));
    EXPECT_TRUE(chart.series[0].points.empty());
    EXPECT_EQ(chart.series[1].points.size(), 2u);
    // No peaks drawn: the peak line says it.
    EXPECT_FALSE(chart.series[1].peaks.has_value());
    EXPECT_TRUE(chart.stacked);
    EXPECT_EQ(chart.maximum, 1.0);
    EXPECT_EQ(chart.height, 44);
    EXPECT_FALSE(chart.showsScale);
    EXPECT_FALSE(chart.drawsTimeAxis());
    EXPECT_EQ(chart.culprits, CulpritKind::cpu);
    // The range is the slice's whole day, not just the stretch from 1150 to 1450 that has points,
    // so charts made from one slice share their times.
    EXPECT_EQ(chart.range().start, slice->start);
    EXPECT_EQ(chart.range().end, slice->end);
    EXPECT_FALSE(timelineChart(rowOf(rows, Module::network), slice).maximum.has_value());
}

// Shared by the widget tests. A TimelineRows made in a test body goes away before these members
// do, so the bare pointer it gets from model stays valid. Only the User series has data, one point
// of 0.25 with a maximum of 0.75; rows other than cpu stay empty.
struct RowsFixture : ::testing::Test {
    test::PinnedLocale pinned{test::english24};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, Date{1000 + 2 * 86400});
    std::unique_ptr<DashboardModel> model;
    std::shared_ptr<HistorySlice> slice = std::make_shared<HistorySlice>(Date{1000}, Date{1000 + 86400}, 300);

    void SetUp() override {
        DashboardModel::Environment environment;
        environment.clock = clock;
        model = std::make_unique<DashboardModel>(DashboardPage::overview, std::move(environment));
        slice->values[Metric::cpuUser()] = rowPoints({{1150, 0.25}});
        slice->maxima[Metric::cpuUser()] = rowPoints({{1150, 0.75}});
    }
};

TEST_F(RowsFixture, LabelsLineUpAndOpenTheirPages) {
    // Inside a window without a layout of its own, which the offscreen
    // platform would be asked to give size hints.
    QWidget window;
    window.resize(700, 600);
    // On the stack with a parent: being declared after the window, it is destroyed first and
    // leaves the window's children, which the window would otherwise delete itself.
    TimelineRows rows(slice, {}, overviewRows(QStringLiteral("celsius")), model.get(), false, &window);
    rows.resize(700, 600);
    window.show();
    QImage image(rows.size(), QImage::Format_ARGB32_Premultiplied);
    // Rendering into an image also runs layouts still pending, so the positions checked below are
    // settled.
    rows.render(&image);
    ASSERT_EQ(rows.labels().size(), 7u);
    ASSERT_EQ(rows.charts().size(), 7u);
    // A single point is its own average, so 0.25 reads 25%; System, missing from the slice, adds
    // nothing to the stacked sum.
    EXPECT_EQ(rows.labels()[0]->valueText(), QStringLiteral("25%"));
    EXPECT_EQ(rows.labels()[0]->peakText(), QStringLiteral("peak 75%"));
    EXPECT_EQ(rows.labels()[1]->valueText(), QStringLiteral("–"));
    EXPECT_TRUE(rows.labels()[1]->peakText().isEmpty());
    EXPECT_EQ(rows.labels()[0]->toolTip(), QStringLiteral("CPU: on average over the span, and its peak. Opens its page."));
    // Every label keeps its column and every chart starts at the same x.
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(rows.labels()[i]->width(), TimelineLabel::columnWidth);
        EXPECT_EQ(rows.charts()[i]->x(), rows.charts()[0]->x());
        EXPECT_FALSE(rows.labels()[i]->accessibleName().isEmpty());
    }
    EXPECT_EQ(rows.charts()[0]->x(), TimelineLabel::columnWidth + 12);
    // The events above and the times below stand over the charts' times.
    for (const char* name : {"timelineLane", "timelineAxis"}) {
        const auto* widget = rows.findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->x(), rows.charts()[0]->x()) << name;
        EXPECT_EQ(widget->width(), rows.charts()[0]->width()) << name;
    }
    // A divider above every row but the first.
    EXPECT_EQ(rows.findChild<QWidget*>(QStringLiteral("timelineDivider-cpu")), nullptr);
    for (const char* id : {"gpu", "memory", "network", "disk", "sensors", "power"})
        EXPECT_NE(rows.findChild<QWidget*>(QStringLiteral("timelineDivider-") + QLatin1String(id)), nullptr) << id;

    // Label 4 is disk. With the flag before the parent false, the click sets the selection and
    // leaves remotePage alone.
    rows.labels()[4]->click();
    EXPECT_EQ(model->selection(), DashboardPage::disk);
    EXPECT_EQ(model->remotePage(), DashboardPage::overview);
}

TEST_F(RowsFixture, OnAWatchedMachineAClickSwitchesItsPageOnly) {
    model->setSelection(DashboardPage::overview);
    // With the flag true the click goes the other way: it sets remotePage, and the selection
    // stays.
    TimelineRows rows(slice, {}, overviewRows(QStringLiteral("celsius")), model.get(), true);
    rows.labels()[0]->click();
    EXPECT_EQ(model->remotePage(), DashboardPage::cpu);
    EXPECT_EQ(model->selection(), DashboardPage::overview);
}

TEST_F(RowsFixture, RowsOfOneModuleShowOnce) {
    auto list = overviewRows(QStringLiteral("celsius"));
    // A second cpu row at the end: eight in the list, seven labels.
    list.push_back(list.front());
    TimelineRows rows(slice, {}, list, model.get(), false);
    EXPECT_EQ(rows.labels().size(), 7u);
    // Without a slice every row is empty, and nothing breaks.
    TimelineRows empty(nullptr, {}, overviewRows(QStringLiteral("celsius")), nullptr, false);
    ASSERT_EQ(empty.labels().size(), 7u);
    EXPECT_EQ(empty.labels()[0]->valueText(), QStringLiteral("–"));
    // With no model there is no page to open; the click has only to return without using the null
    // pointer.
    empty.labels()[0]->click();
}

} // namespace
} // namespace tavrick
