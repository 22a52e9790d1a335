/*
 * Checks the storage screens: space charts, the volume list, disk activity and drive health.
 * Nearly all tests fill a SystemReading, a History or a HistorySlice by hand and compare what the
 * models' static functions return, including for figures that are missing, negative, not finite or
 * too large. The space chart joins two recorded series, available and total, by date and falls
 * back on the live reading, so its tests vary which source holds which point. One test uses real
 * views on an unthreaded Monitor to follow their demand for volumes.
 */
#include "Components/PinnedLocale.h"

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "Components/Style/Palette.h"
#include "History/HistorySlice.h"
#include "ModuleViews/Storage/DiskActivityModel.h"
#include "ModuleViews/Storage/DriveHealthModel.h"
#include "ModuleViews/Storage/DriveHealthView.h"
#include "ModuleViews/Storage/VolumeList.h"
#include "ModuleViews/Storage/VolumeListModel.h"
#include "ModuleViews/Storage/VolumeSpaceChartModel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using tavrick::test::nan;
using tavrick::test::inf;
// The end of each chart window here; recorded points are placed in seconds relative to it, so −60
// is a minute earlier.
const Date storageEnd = Date{800'000'000};

// Takes total, available and free bytes unchecked, so that tests can pass impossible sizes. The
// root gets a name that differs from its path.
VolumeReading volume(const std::string& path, std::int64_t total, std::int64_t available, std::int64_t free) {
    VolumeReading v;
    v.url = directoryURL(path);
    v.name = path == "/" ? "Root" : path;
    v.total = total;
    v.available = available;
    v.free = free;
    return v;
}

// Converts to UTF-8 so that results compare directly with plain string literals.
std::string storageText(const QString& value) {
    return value.toStdString();
}

// A history holding volume series at the given dates.
History volumeHistory(const std::map<std::string, std::vector<std::pair<double, double>>>& available,
                      const std::map<std::string, std::vector<std::pair<double, double>>>& total) {
    // Available and total go in as separate series for each path, so a test can leave out a total
    // for a whole volume or for one date.
    History history;
    for (const auto& [path, points] : available)
        for (const auto& [at, value] : points) history.append(Metric::volumeAvailable(path), value, storageEnd.adding(at), false);
    for (const auto& [path, points] : total)
        for (const auto& [at, value] : points) history.append(Metric::volumeTotal(path), value, storageEnd.adding(at), false);
    return history;
}

TEST(VolumeSpaceChart, OrdersRootFirstThenByCaseAndKeepsFour) {
    // Ignoring case, /mnt/b and /mnt/B tie, and the capital goes first. Both come before /z, so
    // the limit of four cuts off /mnt/b and /z.
    EXPECT_EQ(VolumeSpaceChartModel::orderedPaths({"/mnt/b", "/mnt/B", "/", "/a", "/z", "/c"}),
              (std::vector<std::string>{"/", "/a", "/c", "/mnt/B"}));

    // Five volumes: "/" and the first three others are considered; one of
    // them without used points leaves three charts, never refilled.
    std::map<std::string, std::vector<std::pair<double, double>>> available, total;
    for (const char* path : {"/", "/a", "/b", "/c", "/d"}) {
        available[path] = {{-60, 50e9}, {0, 40e9}};
        // With no reading passed below, /b has no live total to fall back on either, so it has no
        // used points at all.
        if (std::string(path) != "/b") total[path] = {{-60, 100e9}, {0, 100e9}};
    }
    const auto entries = VolumeSpaceChartModel::entries(std::nullopt, volumeHistory(available, total), nullptr, 3600, storageEnd);
    // /d would have had used points, but it was already cut as the fifth path before /b turned out
    // to be empty.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, "/");
    EXPECT_EQ(entries[1].path, "/a");
    EXPECT_EQ(entries[2].path, "/c");
    // Used is total minus available at the same date: 100e9 − 40e9. The available figure is the
    // latest recorded one.
    EXPECT_EQ(entries[0].used.back().value, 60e9);
    EXPECT_EQ(entries[0].available, 40e9);
}

TEST(VolumeSpaceChart, UsedPointsTakeTheTotalOfTheirDateElseTheLiveTotal) {
    SystemReading reading(storageEnd, 2);
    // Only the total matters here. Available and free are zero, and the results show that
    // available space is taken from the history instead.
    reading.volumes = {{volume("/data", 200e9, 0, 0)}};
    std::map<std::string, std::vector<std::pair<double, double>>> available{
        {"/data", {{-40, 150e9}, {-20, 140e9}, {0, 130e9}}}, {"/gone", {{-40, 10e9}, {0, 8e9}}}};
    std::map<std::string, std::vector<std::pair<double, double>>> total{{"/data", {{-40, 180e9}}},
                                                                        {"/gone", {{-40, 20e9}}}};
    const auto entries =
        VolumeSpaceChartModel::entries(reading, volumeHistory(available, total), nullptr, 3600, storageEnd);
    ASSERT_EQ(entries.size(), 2u);
    // The total of the same date, then the live total.
    EXPECT_EQ(entries[0].used.size(), 3u);
    // At −40 the recorded total applies: 180e9 − 150e9 = 30e9. At −20 none was recorded, so the
    // live one does: 200e9 − 140e9 = 60e9.
    EXPECT_EQ(entries[0].used[0].value, 30e9);
    EXPECT_EQ(entries[0].used[1].value, 60e9);
    // A volume no longer mounted loses the points without a total.
    ASSERT_EQ(entries[1].used.size(), 1u);
    // 20e9 − 10e9 at −40; the point at 0 has no total from either source and is dropped.
    EXPECT_EQ(entries[1].used[0].value, 10e9);

    // Looking back, the slice names the volumes: one without volume series
    // draws nothing even with volumes in the live history.
    auto slice = std::make_shared<HistorySlice>();
    // Has to run while the slice is still empty, as the lines below fill this same object.
    EXPECT_TRUE(VolumeSpaceChartModel::entries(reading, volumeHistory(available, total), slice, 3600, storageEnd).empty());
    // A point the slice has no total of takes the live total, and a series
    // the slice lacks is read from the live history.
    slice->values[Metric::volumeAvailable("/data")] = {{storageEnd.adding(-400), 150e9},
                                                       {storageEnd.adding(-300), 130e9}};
    // Covers the first of the two dates only: 180e9 − 150e9 gives 30e9, and the second uses the
    // live total, 200e9 − 130e9 = 70e9. Neither date exists in the live history, so the points
    // must be the slice's.
    slice->values[Metric::volumeTotal("/data")] = {{storageEnd.adding(-400), 180e9}};
    // The date −40 matches a total in the live history, which gives 20e9 − 10e9; nothing matches
    // −30.
    slice->values[Metric::volumeAvailable("/gone")] = {{storageEnd.adding(-40), 10e9}, {storageEnd.adding(-30), 9e9}};
    const auto looked =
        VolumeSpaceChartModel::entries(reading, volumeHistory(available, total), slice, 3600, storageEnd);
    ASSERT_EQ(looked.size(), 2u);
    EXPECT_EQ(looked[0].path, "/data");
    ASSERT_EQ(looked[0].used.size(), 2u);
    EXPECT_EQ(looked[0].used[0].value, 30e9);
    EXPECT_EQ(looked[0].used[1].value, 70e9);
    // "/gone" has no totals in the slice: the live history's, at the same
    // date; its other point has neither that nor a live total.
    EXPECT_EQ(looked[1].path, "/gone");
    ASSERT_EQ(looked[1].used.size(), 1u);
    EXPECT_EQ(looked[1].used[0].value, 10e9);
}

TEST(VolumeSpaceChart, RangeAndChangeSummary) {
    test::PinnedLocale pinned(test::english24);
    const auto series = [](double first, double last) {
        return std::vector<HistoryPoint>{{storageEnd.adding(-60), first}, {storageEnd, last}};
    };
    // The margin on each side is a quarter of the span but at least 1e9. A flat series would
    // otherwise have a range of no height; here it gets 499e9 to 501e9.
    EXPECT_EQ(VolumeSpaceChartModel::range(series(500e9, 500e9)), std::pair(499e9, 501e9));
    // The span is 100e9, so 25e9 is added on each side.
    EXPECT_EQ(VolumeSpaceChartModel::range(series(100e9, 200e9)), std::pair(75e9, 225e9));
    // A quarter of the span is too little, so the margin is 1e9: the top becomes 2e9, and the
    // bottom, at −0.5e9, is raised to zero.
    EXPECT_EQ(VolumeSpaceChartModel::range(series(0.5e9, 1e9)), std::pair(0.0, 2e9));
    // Without a finite value there is still a range of more than zero height to scale by; NaN and
    // infinity count as no value at all.
    EXPECT_EQ(VolumeSpaceChartModel::range({}), std::pair(0.0, 1e9 + 1));
    EXPECT_EQ(VolumeSpaceChartModel::range(series(nan, inf)), std::pair(0.0, 1e9 + 1));

    struct Case {
        double first, last;
        std::optional<double> available;
        const char* expected;
    };
    // A change is mentioned from 100 MB on, so one byte less leaves just the available space. A
    // rise reads as used with a plus sign, a fall as freed without a minus. When neither part has
    // anything to say, the text is empty.
    const Case cases[] = {
        {0, 100'000'000, 5e9, "+100 MB used, 5.00 GB available"},
        {0, 99'999'999, 5e9, "5.00 GB available"},
        {0, 2e9, std::nullopt, "+2.00 GB used"},
        {3e9, 1e9, 5e9, "2.00 GB freed, 5.00 GB available"},
        {3e9, 1e9, std::nullopt, "2.00 GB freed"},
        {1e9, 1e9, std::nullopt, ""},
        {nan, inf, 1e9, "1.00 GB available"},
    };
    // The inputs are printed with a failure because the loop otherwise hides which case it was.
    for (const Case& c : cases)
        EXPECT_EQ(storageText(VolumeSpaceChartModel::changeSummary(series(c.first, c.last), c.available)), c.expected)
            << c.first << " " << c.last;
}

TEST(VolumeSpaceChart, NamesAndColours) {
    test::PinnedLocale pinned(test::english24);
    SystemReading reading(storageEnd, 2);
    reading.volumes = {{volume("/media/usb", 1, 1, 1)}};
    (*reading.volumes)[0].name = "USB\u202E\nstick";
    // The name comes from the reading, with the direction override and line break removed.
    EXPECT_EQ(storageText(VolumeSpaceChartModel::name("/media/usb", reading)), "USBstick");
    EXPECT_EQ(storageText(VolumeSpaceChartModel::name("/", reading)), "Startup Disk");
    // This path is not in the reading, so its last component serves as the name, with the space
    // kept.
    EXPECT_EQ(storageText(VolumeSpaceChartModel::name("/mnt/backup disk", reading)), "backup disk");
    EXPECT_EQ(VolumeSpaceChartModel::color(0), ThemeColor{ColorName::blue});
    // An index past the four charts shown still yields a colour.
    EXPECT_EQ(VolumeSpaceChartModel::color(5), ThemeColor{ColorName::teal});
}

TEST(VolumeList, SegmentsColoursAndLegend) {
    test::PinnedLocale pinned(test::english24);
    struct Case {
        std::int64_t total, available, free;
        ColorName color;
        std::int64_t used, purgeable;
        std::size_t legendItems;
    };
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // Used is total minus available and purgeable is available minus free, both held at zero or
    // above. The colour changes exactly at 60 and 85 percent. In the overflow row both differences
    // lie outside 64 bits and come out as zero, while the negative sizes in the last row still
    // give −5 + 10 = 5 and −10 + 20 = 10. The legend has a third item when purgeable space is
    // above zero.
    const Case cases[] = {
        {1000, 401, 401, ColorName::green, 599, 0, 2},   // 59.9 %
        {1000, 400, 400, ColorName::yellow, 600, 0, 2},  // 60 %
        {1000, 151, 151, ColorName::yellow, 849, 0, 2},  // 84.9 %
        {1000, 150, 150, ColorName::red, 850, 0, 2},     // 85 %
        {1000, 1200, 1200, ColorName::green, 0, 0, 2},   // more available than the size
        {0, 0, 0, ColorName::green, 0, 0, 2},            // a 0-byte volume
        {1000, 500, 300, ColorName::green, 500, 200, 3}, // purgeable space shows
        {max, min, max, ColorName::green, 0, 0, 2},      // subtractions that overflow
        {-5, -10, -20, ColorName::green, 5, 10, 3},
    };
    for (const Case& c : cases) {
        const VolumeReading v = volume("/v", c.total, c.available, c.free);
        EXPECT_EQ(VolumeListModel::usageColor(v).name, c.color) << c.total << " " << c.available;
        EXPECT_EQ(VolumeListModel::used(v), c.used);
        EXPECT_EQ(VolumeListModel::purgeable(v), c.purgeable);
        EXPECT_EQ(VolumeListModel::legend(v).size(), c.legendItems);
    }

    SystemReading reading(storageEnd, 2);
    // The doubled braces build a list of one volume inside the optional field. 500 GB less 200 GB
    // available gives the 300 GB used below.
    reading.volumes = {{volume("/", 500e9, 200e9, 200e9)}};
    (*reading.volumes)[0].format = "ext4";
    const auto model = VolumeListModel::make(reading, false);
    ASSERT_EQ(model.rows.size(), 1u);
    const auto& row = model.rows[0];
    EXPECT_EQ(storageText(row.freeText), "200 GB free");
    ASSERT_EQ(row.bar.segments.size(), 2u);
    EXPECT_EQ(row.bar.segments[0].value, 300e9);
    // The purgeable segment stays in the bar with no length, although the legend leaves it out:
    // there, index 1 is already the free space.
    EXPECT_EQ(row.bar.segments[1].value, 0);
    EXPECT_EQ(row.bar.total, 500e9);
    // The first line is the mount path, not the name Root that the helper set.
    EXPECT_EQ(storageText(row.toolTip), "/\n300 GB used of 500 GB\next4");
    EXPECT_EQ(storageText(row.legend[0].label), "Used");
    EXPECT_EQ(storageText(row.legend[1].label), "Free");
    EXPECT_EQ(row.legend[1].color, (ThemeColor{ColorName::secondary, 0.4}));

    // A 0-byte volume's bar still has a total to divide by; no format, two lines.
    reading.volumes = {{volume("/media/zero", 0, 0, 0)}};
    const auto zero = VolumeListModel::make(reading, true);
    // A total of zero would make each segment's share a division by zero.
    EXPECT_EQ(zero.rows[0].bar.total, 1);
    EXPECT_EQ(zero.rows[0].toolTip.count(QLatin1Char('\n')), 1);
    EXPECT_FALSE(zero.offersReveal);
}

TEST(VolumeList, ShowsTheListOnlyWithAVolumePartAndIconsByKind) {
    SystemReading reading(storageEnd, 2);
    // An absent volume part hides the list, while a part that is present but empty shows a list
    // without rows.
    EXPECT_FALSE(VolumeListModel::make(reading, false).showsList);
    reading.volumes = std::vector<VolumeReading>{};
    const auto empty = VolumeListModel::make(reading, false);
    EXPECT_TRUE(empty.showsList);
    EXPECT_TRUE(empty.rows.empty());

    VolumeReading v = volume("/", 1, 1, 1);
    // The marks set from here on are never cleared, so each check also shows which one wins:
    // ejectable beats internal, and a network or optical format beats both.
    v.isInternal = true;
    EXPECT_EQ(storageText(VolumeListModel::icon(v).themeName), "drive-harddisk");
    v.isEjectable = true;
    EXPECT_EQ(storageText(VolumeListModel::icon(v).themeName), "drive-removable-media");
    // Written in capitals to show that the format is matched regardless of case.
    v.format = "NFS4";
    EXPECT_EQ(storageText(VolumeListModel::icon(v).themeName), "folder-remote");
    v.format = "iso9660";
    EXPECT_EQ(storageText(VolumeListModel::icon(v).themeName), "media-optical");
    // The percent escape is decoded and the closing slash dropped, except for the root, whose path
    // is nothing but that slash.
    EXPECT_EQ(VolumeListModel::mountPath("file:///media/a%20b/"), "/media/a b");
    EXPECT_EQ(VolumeListModel::mountPath("file:///"), "/");
}

TEST(VolumeList, HoldsTheVolumesDemandEvenWithoutAList) {
    Monitor::Environment environment;
    environment.threaded = false;
    Monitor monitor(false, std::move(environment));
    {
        // The inner scope ends both views before the last check, which expects their demands to be
        // gone although one is still visible.
        VolumeList list(monitor, false);
        list.sampling()->setVisible(true);
        EXPECT_TRUE(monitor.demandedParts().contains(SampleParts::volumes));
        // With no volumes read yet the list takes up no height, yet it must keep asking, or the
        // first reading would not arrive through it.
        EXPECT_EQ(list.heightForWidth(300), 0);
        DriveHealthView health(monitor, false);
        health.sampling()->setVisible(true);
        // Hidden after the health view is shown, so that the demands overlap: the part stays
        // demanded as long as one visible view still needs it.
        list.sampling()->setVisible(false);
        EXPECT_TRUE(monitor.demandedParts().contains(SampleParts::volumes));
    }
    EXPECT_FALSE(monitor.demandedParts().contains(SampleParts::volumes));
}

TEST(DiskActivity, TextsTilesAndMissingParts) {
    test::PinnedLocale pinned(test::english24);
    EXPECT_EQ(storageText(DiskActivityModel::formatLatency(std::nullopt)), "\u2013");
    // Latencies arrive in seconds and are shown in milliseconds, so 0.00012 becomes 0.12. A
    // missing, negative or non-numeric one becomes a dash.
    EXPECT_EQ(storageText(DiskActivityModel::formatLatency(0.00012)), "0.12 ms");
    EXPECT_EQ(storageText(DiskActivityModel::formatLatency(nan)), "\u2013");
    EXPECT_EQ(storageText(DiskActivityModel::formatLatency(-1.0)), "\u2013");

    History history;
    EXPECT_FALSE(DiskActivityModel::make(std::nullopt, history, 44, 120, storageEnd).isShown);
    SystemReading reading(storageEnd, 2);
    // A reading that has no disk part hides the section just as no reading does; an empty disk
    // list shows it, with both chart series in place.
    EXPECT_FALSE(DiskActivityModel::make(reading, history, 44, 120, storageEnd).isShown);
    reading.disks = std::vector<DiskReading>{};
    const auto empty = DiskActivityModel::make(reading, history, 44, 120, storageEnd);
    EXPECT_TRUE(empty.isShown);
    EXPECT_EQ(empty.chart.series.size(), 2u);
    EXPECT_EQ(empty.chart.series[0].color, Palette::diskRead);

    DiskReading disk;
    // No name and no read latency are set, so the id must stand in for the name and the tooltip
    // must show a dash.
    disk.id = "nvme0n1";
    disk.writeBytesPerSecond = 1200;
    disk.bytesRead = 12'300'000'000ULL;
    disk.writeLatency = 0.00031;
    // Three disks are the most that keep the row layout; adding the fourth below switches to
    // tiles.
    reading.disks = {disk, disk, disk};
    auto three = DiskActivityModel::make(reading, history, 44, 120, storageEnd);
    EXPECT_FALSE(three.usesTiles);
    EXPECT_EQ(storageText(three.disks[0].name), "nvme0n1");
    EXPECT_EQ(storageText(three.disks[0].kind), "Internal");
    // Sizes count in powers of ten: 12,300,000,000 bytes read as 12.3 GB.
    EXPECT_EQ(storageText(three.disks[0].toolTip), "nvme0n1\nRead latency \u2013, write latency 0.31 ms\n12.3 GB read, 0 B written since boot");

    reading.disks->push_back(disk);
    (*reading.disks)[3].name = "Drive\u202E";
    (*reading.disks)[3].isExternal = true;
    auto four = DiskActivityModel::make(reading, history, 44, 120, storageEnd);
    EXPECT_TRUE(four.usesTiles);
    EXPECT_EQ(storageText(four.disks[3].readLine), "R 0 KB/s");
    // An idle direction is greyed, while the write side, at 1200 bytes per second, keeps its chart
    // colour.
    EXPECT_EQ(four.disks[3].readColor, ThemeColor{ColorName::secondary});
    EXPECT_EQ(four.disks[3].writeColor, Palette::diskWrite);
    // Once a disk has a name of its own, the tooltip puts the id on a second line.
    EXPECT_TRUE(four.disks[3].toolTip.startsWith(QStringLiteral("Drive, external\nnvme0n1\n")));
    EXPECT_EQ(DiskActivityModel::tileColumns(360), 4);
    EXPECT_EQ(DiskActivityModel::tileColumns(nan), 1);
    // The width must be limited before it becomes an integer, because converting a value this
    // large is undefined in C++.
    EXPECT_EQ(DiskActivityModel::tileColumns(1e300), 64);
}

// Everything but the wear is healthy: the spare is full and well above its threshold, so a test
// changes just the figure it is about. The 1e12 bytes written read as 1.00 TB.
DriveHealth drive(const std::string& id, double used) {
    DriveHealth d;
    d.id = id;
    d.used = used;
    d.availableSpare = 1;
    d.spareThreshold = 0.1;
    d.bytesWritten = 1e12;
    return d;
}

TEST(DriveHealth, HealthThresholds) {
    struct Case {
        double used;
        bool warning;
        double share;
        ColorName color;
    };
    // The share left is 1 − used, held between 0 and 1, so 1.3 gives 0 and −3 gives 1. Half left
    // is yellow and just below it red. A warning from the drive turns it red even at 95 percent,
    // and a wear that is not a number counts as nothing left.
    const Case cases[] = {
        {0.02, false, 0.98, ColorName::green}, {0.2, false, 0.8, ColorName::green},
        {0.5, false, 0.5, ColorName::yellow},  {0.51, false, 0.49, ColorName::red},
        {1.3, false, 0, ColorName::red},       {0.05, true, 0.95, ColorName::red},
        {nan, false, 0, ColorName::red},       {-3, false, 1, ColorName::green},
        {inf, false, 0, ColorName::red},
    };
    for (const Case& c : cases) {
        DriveHealth d = drive("nvme0n1", c.used);
        d.hasWarning = c.warning;
        // Compared with a tolerance because 1 − 0.02 and the like are not exact in binary.
        EXPECT_NEAR(DriveHealthModel::healthShare(d), c.share, 1e-12) << c.used;
        EXPECT_EQ(DriveHealthModel::healthColor(d).name, c.color) << c.used;
    }
    DriveHealth spare = drive("nvme0n1", 0.1);
    // Below the threshold of 0.1, which makes it a problem. The colour follows wear and the
    // drive's warning, so with 90 percent left it stays green.
    spare.availableSpare = 0.05;
    EXPECT_TRUE(DriveHealthModel::hasProblem(spare));
    EXPECT_EQ(DriveHealthModel::healthColor(spare).name, ColorName::green);
}

TEST(DriveHealth, OneDriveAndSeveralDrives) {
    test::PinnedLocale pinned(test::english24);
    SystemReading reading(storageEnd, 2);
    EXPECT_EQ(DriveHealthModel::make(reading, true, false).layout, DriveHealthModel::Layout::none);

    // Worn past its rating: the ring stops at 0 while its tooltip still gives the true 130%.
    DriveHealth one = drive("nvme0n1", 1.3);
    one.model = "Disk Model";
    // 76 hours are three days of 24 and 4 hours more.
    one.powerOnHours = 76;
    one.mediaErrors = 2;
    reading.drives = {{one}};
    auto model = DriveHealthModel::make(reading, true, false);
    EXPECT_EQ(model.layout, DriveHealthModel::Layout::one);
    EXPECT_EQ(storageText(*model.trailing), "Disk Model");
    EXPECT_EQ(storageText(model.drives[0].ringValue), "0");
    EXPECT_EQ(storageText(model.drives[0].ringToolTip),
              "The drive's own estimate of the endurance it has left: 130% of its rating used");
    EXPECT_EQ(storageText(model.drives[0].poweredOn), "3d 4h");
    // Neither full wear nor media errors raise the notice; the drive's own warning does so further
    // down.
    EXPECT_FALSE(model.notice);
    EXPECT_TRUE(model.drives[0].hasMediaErrors);
    EXPECT_EQ(storageText(model.drives[0].tileToolTip),
              "Disk Model, nvme0n1\nHealth 0%, spare 100%\n1.00 TB written, 0 B read\nPowered on 3d 4h\n2 media errors");

    // Both drives have the same wear, so the lowest is a tie, which goes to the first one.
    DriveHealth a = drive("nvme0n1", 0.08);
    a.temperature = 41;
    DriveHealth b = drive("nvme1n1", 0.08);
    b.temperature = 35;
    b.hasWarning = true;
    reading.drives = {{a, b}};
    model = DriveHealthModel::make(reading, false, true);
    EXPECT_EQ(model.layout, DriveHealthModel::Layout::several);
    EXPECT_EQ(storageText(*model.trailing), "2 drives");
    // The written amounts are added up, and the higher temperature is converted: 41 × 9 / 5 + 32 =
    // 105.8, rounded to 106.
    EXPECT_EQ(storageText(model.summary), "Lowest 92%, nvme0n1 \u00B7 2.00 TB written \u00B7 warmest 106 \u00B0F");
    EXPECT_EQ(storageText(*model.notice), "A drive reports a problem: back up what is on it.");
    a.temperature.reset();
    b.temperature.reset();
    // Assigned again because the reading holds copies of the drives. Without temperatures the
    // summary drops that part instead of showing a dash.
    reading.drives = {{a, b}};
    EXPECT_EQ(storageText(DriveHealthModel::make(reading, true, false).summary), "Lowest 92%, nvme0n1 \u00B7 2.00 TB written");

    // Hostile figures: nothing reaches an integer unchecked.
    DriveHealth bad = drive("nvme9", nan);
    // Far beyond the range of a 64-bit integer, so it has to be checked before it is converted for
    // display.
    bad.mediaErrors = 1e300;
    bad.bytesWritten = inf;
    bad.temperature = nan;
    bad.powerOnHours = -5;
    reading.drives = {{bad, drive("x", -1)}};
    model = DriveHealthModel::make(reading, true, false);
    // A count no drive reaches is the dash, not a clamped number.
    EXPECT_EQ(model.drives[0].mediaErrors, QStringLiteral("–"));
    EXPECT_TRUE(model.drives[0].tileToolTip.endsWith(QStringLiteral("– media errors")));
    // A temperature that is not a number is treated as absent.
    EXPECT_FALSE(model.drives[0].temperature);
    // The NaN wear counts as 0 left and the other drive's −1 as fully healthy, so the first is
    // found; comparing the raw NaN would have settled nothing.
    EXPECT_EQ(DriveHealthModel::lowest(*reading.drives), 0u);
}

TEST(DriveHealth, SaysWhenTheDrivesNeedTheHelper) {
    SystemReading reading(storageEnd, 2);
    // The drive part is present but empty: drives were looked for and none could be read. The
    // notice then depends on whether the disk list holds a drive that ought to report its health.
    reading.drives = std::vector<DriveHealth>{};
    DiskReading disk;
    disk.id = "vda";
    reading.disks = {{disk}};
    EXPECT_FALSE(DriveHealthModel::make(reading, false, false).helperNotice);
    disk.id = "nvme0n1";
    // Assigned again, since changing the local disk does not alter the copy in the reading.
    reading.disks = {{disk}};
    const auto model = DriveHealthModel::make(reading, false, false);
    EXPECT_TRUE(model.helperNotice);
    // The notice comes without any drive layout, so a view has to show it even when there is
    // nothing else to draw.
    EXPECT_EQ(model.layout, DriveHealthModel::Layout::none);
}

} // namespace
} // namespace tavrick
