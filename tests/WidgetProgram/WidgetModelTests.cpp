/*
 * Checks the functions that turn a WidgetSnapshot into the texts, colours, bar lengths and rows of
 * the widgets, without building a window. Most tests start from sampleSnapshot, change the fields
 * under test and pass the result on with a size or a measure and, where age matters, a time to
 * measure it against. The fixture sets the locale first, since the expected texts are written out
 * literally.
 */
#include "Timeline/Providers.h"
#include "Views/WidgetModels.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

#include <unicode/locid.h>

namespace tavrick::widgets {
namespace {

// A fixed moment rather than the clock's, so that ages near the stale limit come out the same on
// each run.
const Date modelNow = Date::fromUnix(1'781'000'000);

class WidgetModelTest : public ::testing::Test {
protected:
    // ICU's default locale belongs to the whole process. Setting it before each test keeps the
    // texts independent of the machine and of the tests run earlier.
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
};

// Comparing the ids as one list checks which cells there are and their order, and the tests below
// index into the cells by that order.
std::vector<std::string> ids(const std::vector<OverviewCell>& cells) {
    std::vector<std::string> out;
    for (const auto& cell : cells) out.push_back(cell.id);
    return out;
}

TEST_F(WidgetModelTest, ThisMacShowsFourFiguresWhenSmallAndSixOtherwise) {
    const WidgetSnapshot sample = sampleSnapshot(modelNow);
    EXPECT_EQ(ids(overviewCells(sample, WidgetFamily::small)),
              (std::vector<std::string>{"cpu", "memory", "gpu", "temperature"}));
    const auto medium = overviewCells(sample, WidgetFamily::medium);
    EXPECT_EQ(ids(medium), (std::vector<std::string>{"cpu", "memory", "gpu", "temperature", "power", "network"}));
    EXPECT_EQ(medium[4].value.toStdString(), "14 W");
    EXPECT_EQ(medium[5].value.toStdString(), "1.2 MB/s");
    // Temperature is drawn on a fixed scale, while power has no natural top and leaves its maximum
    // unset.
    EXPECT_EQ(medium[3].maximum, 110.0);
    EXPECT_FALSE(medium[4].maximum);
    // Four small cells in two columns and six medium ones in three both make two rows.
    EXPECT_EQ(overviewColumns(WidgetFamily::small), 2);
    EXPECT_EQ(overviewColumns(WidgetFamily::medium), 3);
    EXPECT_EQ(overviewColumns(WidgetFamily::large), 2);
}

TEST_F(WidgetModelTest, MemoryColourFollowsThePressure) {
    WidgetSnapshot snapshot = sampleSnapshot(modelNow);
    // A pressure that was never read counts as normal and stays green, not as a warning.
    const std::pair<std::optional<MemoryPressure>, ColorName> cases[] = {
        {std::nullopt, ColorName::green},
        {MemoryPressure::normal, ColorName::green},
        {MemoryPressure::warning, ColorName::yellow},
        {MemoryPressure::critical, ColorName::red}};
    for (const auto& [pressure, colour] : cases) {
        snapshot.now.pressure = pressure;
        EXPECT_EQ(overviewCells(snapshot, WidgetFamily::small)[1].color, colour);
    }
    // With no current readings the cells show an en dash. Only the start of the text is compared,
    // so a unit may follow it.
    snapshot.now = {};
    for (const auto& cell : overviewCells(snapshot, WidgetFamily::large))
        EXPECT_TRUE(cell.value.startsWith(QChar(0x2013))) << cell.id;
}

TEST_F(WidgetModelTest, TheAgeLineTurnsStaleAfter900Seconds) {
    WidgetSnapshot snapshot = sampleSnapshot(modelNow.adding(-900));
    // The limit is exclusive: exactly 900 seconds is still fresh, 900.5 is stale. The pattern
    // accepts a narrow no-break space before AM or PM, as newer locale data writes it.
    EXPECT_FALSE(snapshotAge(snapshot, modelNow).stale);
    // The time of day in hours and minutes, as the locale writes it.
    EXPECT_TRUE(snapshotAge(snapshot, modelNow).text.contains(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d\\d[\\s\\x{202F}]?(AM|PM)$"))))
        << snapshotAge(snapshot, modelNow).text.toStdString();
    // Other Computers carries an age line only once the snapshot is stale.
    EXPECT_FALSE(otherMacs(snapshot, WidgetFamily::small, modelNow).age);
    snapshot.date = modelNow.adding(-900.5);
    EXPECT_TRUE(snapshotAge(snapshot, modelNow).stale);
    EXPECT_EQ(snapshotAge(snapshot, modelNow).text.toStdString(), "Tavrick is not running");
    EXPECT_TRUE(otherMacs(snapshot, WidgetFamily::small, modelNow).age);
}

TEST_F(WidgetModelTest, SparklineScalesAndSkipsWhatIsAbsent) {
    // The box is as high as the scale's maximum, so y is simply 110 minus the value.
    const QSizeF box(59, 110);
    // 55 °C on the 110 scale is half height; 120 °C sits on the top edge.
    auto points = sparklinePoints({55.0, 120.0}, 110.0, box);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[0].y(), 55);
    EXPECT_DOUBLE_EQ(points[1].y(), 0);
    // Without a maximum the peak touches the top; gaps give no point.
    points = sparklinePoints({1.0, std::nullopt, 4.0, std::numeric_limits<double>::quiet_NaN()}, std::nullopt, box);
    ASSERT_EQ(points.size(), 2u);
    // A gap keeps its place in time: the third of four values stays at two thirds of the width,
    // about 39.3, although it is only the second point.
    EXPECT_DOUBLE_EQ(points[1].x(), 2 * 59.0 / 3);
    EXPECT_DOUBLE_EQ(points[1].y(), 0);
    // A single value sits at x = 0; all absent draws nothing.
    points = sparklinePoints({0.5}, 1.0, box);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_DOUBLE_EQ(points[0].x(), 0);
    EXPECT_TRUE(sparklinePoints(std::vector<std::optional<double>>(60), std::nullopt, box).empty());
    // A series of zeros scales to the smallest positive number: the floor.
    for (const QPointF& point : sparklinePoints({0.0, 0.0}, std::nullopt, box)) EXPECT_DOUBLE_EQ(point.y(), 110);
}

// Linux keeps no energy per process: the energy list says so, not that
// nothing was recorded; the others keep their sentence.
TEST_F(WidgetModelTest, AnEmptyEnergyListSaysWhyItIsEmpty) {
    WidgetSnapshot snapshot = sampleSnapshot(modelNow);
    snapshot.busiest.clear();
    EXPECT_EQ(busiestList(snapshot, WidgetMeasure::energy, 5, false).emptyText,
              QStringLiteral("Linux gives no energy use per process on this computer."));
    EXPECT_EQ(busiestList(snapshot, WidgetMeasure::cpu, 5, false).emptyText,
              QStringLiteral("Nothing recorded in the last hour"));
}

TEST_F(WidgetModelTest, BusiestListRanksByTheMeasuresOwnList) {
    WidgetSnapshot snapshot = sampleSnapshot(modelNow);
    snapshot.busiest["network"] = {{"net", 1'200'000}};
    snapshot.busiest["disk"] = {{"disk", 1000}};
    // Network and disk are in opposite orders in the two enumerations.
    EXPECT_EQ(busiestList(snapshot, WidgetMeasure::network, 5, false).rows.at(0).app, "net");
    // Units are decimal, and this is an amount over the period, so no "/s" follows as it does in
    // the overview.
    EXPECT_EQ(busiestList(snapshot, WidgetMeasure::network, 5, false).rows.at(0).value.toStdString(), "1.2 MB");
    EXPECT_EQ(busiestList(snapshot, WidgetMeasure::disk, 5, false).rows.at(0).app, "disk");
    // The sample ranks only by CPU.
    const auto memory = busiestList(sampleSnapshot(modelNow), WidgetMeasure::memory, 5, true);
    // A measure without a list of its own stays empty and does not borrow the CPU ranking.
    EXPECT_TRUE(memory.rows.empty());
    EXPECT_EQ(memory.emptyText->toStdString(), "Nothing recorded in the last hour");
    EXPECT_EQ(memory.title->toStdString(), "Busiest in the last hour · Memory");
}

TEST_F(WidgetModelTest, BusiestBarsAreAFractionOfThePeak) {
    WidgetSnapshot snapshot;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The peak of 2.0 gets the full 36, so 0.2 gets 0.2 / 2.0 * 36 = 3.6. Zero, NaN and negative
    // values fall to the floor of 2 and keep their rows, and the NaN does not spoil the peak.
    snapshot.busiest["cpu"] = {{"a", 2.0}, {"b", 0.2}, {"c", 0}, {"d", nan}, {"e", -1}};
    const auto list = busiestList(snapshot, WidgetMeasure::cpu, 12, false);
    ASSERT_EQ(list.rows.size(), 5u);
    EXPECT_DOUBLE_EQ(list.rows[0].barWidth, 36);
    EXPECT_DOUBLE_EQ(list.rows[1].barWidth, 3.6);
    EXPECT_DOUBLE_EQ(list.rows[2].barWidth, 2);
    EXPECT_DOUBLE_EQ(list.rows[3].barWidth, 2);
    EXPECT_EQ(list.rows[3].value.toStdString(), "\u2013");
    EXPECT_DOUBLE_EQ(list.rows[4].barWidth, 2);
    // No value is above zero here, so there is no peak to divide by and each bar takes the floor.
    snapshot.busiest["cpu"] = {{"a", 0}, {"b", -3}};
    for (const auto& row : busiestList(snapshot, WidgetMeasure::cpu, 12, false).rows) EXPECT_DOUBLE_EQ(row.barWidth, 2);
    // Counts by family, and never more than asked.
    for (int i = 0; i < 20; ++i) snapshot.busiest["cpu"].push_back({"app " + std::to_string(i), 1.0 * i});
    // The list now holds 22 entries, more than either size shows, so the count is what limits the
    // rows.
    EXPECT_EQ(busiestList(snapshot, WidgetMeasure::cpu, busiestCount(WidgetFamily::medium), false).rows.size(), 5u);
    EXPECT_EQ(busiestList(snapshot, WidgetMeasure::cpu, busiestCount(WidgetFamily::large), false).rows.size(), 12u);
    // A negative count must give no rows, not wrap round to a huge unsigned one.
    EXPECT_TRUE(busiestList(snapshot, WidgetMeasure::cpu, -1, false).rows.empty());
}

TEST_F(WidgetModelTest, OtherMacsRowsByFamily) {
    WidgetSnapshot snapshot = sampleSnapshot(modelNow);
    snapshot.others.clear();
    auto model = otherMacs(snapshot, WidgetFamily::small, modelNow);
    EXPECT_TRUE(model.rows.empty());
    EXPECT_EQ(model.hint->toStdString(), "Watch another computer in Tavrick's Settings ▸ Other Computers.");
    for (int i = 0; i < 6; ++i) {
        WidgetSnapshot::OtherMac mac;
        // The loop's digit completes the last group of a UUID, giving each machine a valid id of
        // its own.
        mac.id = "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5" + std::to_string(i);
        mac.name = "mac " + std::to_string(i);
        // Only "mac 1" is offline.
        mac.isConnected = i != 1;
        mac.temperature = 58;
        snapshot.others.push_back(mac);
    }
    model = otherMacs(snapshot, WidgetFamily::small, modelNow);
    // Six machines are cut to four rows when small and, below, to five when medium, in the
    // snapshot's order.
    ASSERT_EQ(model.rows.size(), 4u);
    EXPECT_EQ(model.rows[3].name.toStdString(), "mac 3");
    // The small size leaves the temperature out even though each machine has one; the CPU was
    // never set and shows a dash.
    EXPECT_FALSE(model.rows[0].temperature);
    EXPECT_EQ(model.rows[0].cpu.toStdString(), "\u2013");
    // An offline machine still links to its page.
    EXPECT_FALSE(model.rows[1].connected);
    // The link writes the id in upper case, whatever case the snapshot holds.
    EXPECT_EQ(model.rows[1].link.toString().toStdString(), "tavrick://mac/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E51");
    snapshot.celsius = false;
    model = otherMacs(snapshot, WidgetFamily::medium, modelNow);
    ASSERT_EQ(model.rows.size(), 5u);
    // 58 °C is 58 * 9 / 5 + 32 = 136.4 °F, rounded to a whole degree.
    EXPECT_EQ(model.rows[0].temperature->toStdString(), "136°");
    EXPECT_EQ(model.rows[0].power->toStdString(), "\u2013");
}

TEST_F(WidgetModelTest, NamesFromOutsideLoseTheirControls) {
    // U+202E would make the text after it display right to left. It is dropped, as are the newline
    // and the tab, with no space put in their place, so the words run together.
    EXPECT_EQ(displayName("evil\u202Eeman\n\tname").toStdString(), "evileman" "name");
}

} // namespace
} // namespace tavrick::widgets
