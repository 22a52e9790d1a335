#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Formatting/ValueFormat.h"
#include "Style/ThemeColor.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/CPUPage.h"
#include "Dashboard/Pages/LivePages.h"
#include "Dashboard/Pages/ModulePages.h"
#include "ModuleViews/Power/ChipPower.h"
#include "ModuleViews/Power/FrozenEnergyNotice.h"
#include "ModuleViews/Power/PowerSummary.h"
#include "ModuleViews/Storage/DriveHealthView.h"
#include "Readings/SystemSampler.h"

#include "DashboardTestSupport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

namespace tavrick {
namespace {

using tavrick::test::nan;

ClusterReading cluster(std::string name, CoreTier tier, std::optional<double> delivered, std::optional<double> max) {
    ClusterReading c;
    c.name = std::move(name);
    c.tier = tier;
    c.cores = 4;
    c.deliveredMHz = delivered;
    c.maxMHz = max;
    return c;
}

SystemReading cpuReading(std::vector<ClusterReading> clusters) {
    SystemReading reading;
    reading.date = Date::now();
    reading.cpu = CPUReading{};
    reading.cpu->clusters = std::move(clusters);
    return reading;
}

TEST(ClusterFrequencyChart, ShownWhenAnyClusterReportsAFrequency) {
    History history;
    const Date now = Date::now();
    EXPECT_FALSE(clusterFrequencyChart(std::nullopt, history, 600, now));
    EXPECT_FALSE(clusterFrequencyChart(cpuReading({}), history, 600, now));
    EXPECT_FALSE(clusterFrequencyChart(
        cpuReading({cluster("p", CoreTier::performance, {}, 4512), cluster("e", CoreTier::efficiency, {}, 2064)}),
        history, 600, now));
    // One delivered frequency is enough, and then every cluster has a series.
    const auto chart = clusterFrequencyChart(
        cpuReading({cluster("p", CoreTier::performance, 3100, 4512), cluster("e", CoreTier::efficiency, {}, 2064),
                    cluster("x", CoreTier::other, {}, nan), cluster("s", CoreTier::superCore, {}, {})}),
        history, 3600, now);
    ASSERT_TRUE(chart);
    ASSERT_EQ(chart->series.size(), 4u);
    EXPECT_EQ(chart->series[0].color, ThemeColor{ColorName::orange});
    EXPECT_EQ(chart->series[1].color, ThemeColor{ColorName::mint});
    EXPECT_EQ(chart->series[2].color, ThemeColor{ColorName::gray});
    EXPECT_EQ(chart->series[3].color, ThemeColor{ColorName::pink});
    EXPECT_EQ(chart->maximum, 4512.0);
    EXPECT_EQ(chart->minimum, 0.0);
    EXPECT_EQ(chart->window, 3600.0);
    EXPECT_EQ(chart->height, 90.0);
    EXPECT_EQ(chart->culprits, CulpritKind::cpu);
    // No maximum (or none that is a frequency): the chart scales itself.
    const auto free = clusterFrequencyChart(
        cpuReading({cluster("p", CoreTier::performance, 3100, {}), cluster("e", CoreTier::efficiency, 900, -5)}),
        history, 600, now);
    ASSERT_TRUE(free);
    EXPECT_FALSE(free->maximum);
}

TEST(PageCards, TitlesAndWhichCardsShow) {
    test::CalendarScope scope("en_US", "UTC");
    EXPECT_EQ(cpuPageTitle(std::nullopt), QStringLiteral("CPU"));
    MacFacts facts;
    EXPECT_EQ(cpuPageTitle(facts), QStringLiteral("CPU"));
    facts.chip = "";
    EXPECT_EQ(cpuPageTitle(facts), QStringLiteral("CPU"));
    facts.chip = "Core\u202E i7";
    EXPECT_EQ(cpuPageTitle(facts), QStringLiteral("Core i7"));
    EXPECT_EQ(PageCards::gpuTitle(std::nullopt), QStringLiteral("GPU"));
    facts.gpuCores = 10;
    EXPECT_EQ(PageCards::gpuTitle(facts), QStringLiteral("10-core GPU"));
    EXPECT_EQ(PageCards::batteryWindow(600), 3600.0);
    EXPECT_EQ(PageCards::batteryWindow(86400), 86400.0);
    SystemReading reading;
    EXPECT_FALSE(PageCards::showsNeuralEngine(reading));
    reading.power = PowerReading{};
    EXPECT_FALSE(PageCards::showsNeuralEngine(reading)) << "chip power without a Neural Engine channel";
    reading.power->ane = 0.1;
    EXPECT_TRUE(PageCards::showsNeuralEngine(reading));
    reading.accessories = std::vector<AccessoryBattery>{};
    EXPECT_FALSE(PageCards::hasAccessories(reading));
    reading.accessories->push_back(AccessoryBattery{});
    EXPECT_TRUE(PageCards::hasAccessories(reading));
}

struct Pages : ::testing::Test {
    test::CalendarScope scope{"en_US", "UTC"};
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
    DashboardModel model;
    std::unique_ptr<QWidget> page;

    ModulePage* make(DashboardPage which, bool remote = false) {
        PageContext context;
        context.model = &model;
        context.monitor = monitor.get();
        context.isRemote = remote;
        page.reset(makeLivePage(context, which, nullptr));
        page->resize(760, 900);
        return dynamic_cast<ModulePage*>(page.get());
    }
    // The page's items top to bottom, each as the count of cards it holds.
    static std::vector<int> shape(ModulePage* module) {
        std::vector<int> items;
        QVBoxLayout* column = module->column();
        for (int i = 0; i < column->count(); ++i) {
            QWidget* widget = column->itemAt(i)->widget();
            if (!widget) continue;
            if (qobject_cast<DashboardCard*>(widget)) items.push_back(1);
            else items.push_back(widget->layout()->count());
        }
        return items;
    }
    void TearDown() override { page.reset(); }
};

TEST_F(Pages, DiskPageFollowsTheDriveCount) {
    auto* disk = make(DashboardPage::disk);
    EXPECT_EQ(shape(disk), (std::vector<int>{1, 1, 1, 2}));
    SystemReading reading;
    reading.date = Date::now();
    reading.drives = std::vector<DriveHealth>(1);
    monitor->apply(reading);
    EXPECT_EQ(shape(disk), (std::vector<int>{2, 1, 1, 2}));
    reading.drives = std::vector<DriveHealth>(2);
    monitor->apply(reading);
    EXPECT_EQ(shape(disk), (std::vector<int>{1, 1, 1, 1, 2}));
    const int builds = disk->builds();
    reading.drives = std::vector<DriveHealth>(3);
    monitor->apply(reading);
    EXPECT_EQ(disk->builds(), builds);
}

TEST_F(Pages, PowerPageCardsFollowBatteryAndAccessories) {
    auto* power = make(DashboardPage::power);
    // Power, sleep, the chip's power alone, the sentence that stands for
    // the energy lists (Linux gives no energy per process).
    EXPECT_EQ(shape(power), (std::vector<int>{1, 1, 1, 1}));
    SystemReading reading;
    reading.date = Date::now();
    reading.battery = BatteryReading{};
    reading.accessories = std::vector<AccessoryBattery>{};
    monitor->apply(reading);
    EXPECT_EQ(shape(power), (std::vector<int>{1, 1, 1, 2, 1}));
    reading.accessories->push_back(AccessoryBattery{});
    monitor->apply(reading);
    EXPECT_EQ(shape(power), (std::vector<int>{1, 1, 1, 1, 2, 1}));
    // Ticks that change nothing of the shape build nothing.
    const int builds = power->builds();
    monitor->apply(reading);
    monitor->apply(reading);
    EXPECT_EQ(power->builds(), builds);
    // A longer span builds the charts for it.
    model.setScale(TimeScale::day);
    EXPECT_EQ(power->builds(), builds + 1);
}

TEST_F(Pages, GPUAndNetworkCardsOnThisAndAWatchedMachine) {
    auto* gpu = make(DashboardPage::gpu);
    EXPECT_EQ(shape(gpu), (std::vector<int>{1, 1}));
    SystemReading reading;
    reading.date = Date::now();
    reading.power = PowerReading{};
    reading.power->cpu = 3;
    monitor->apply(reading);
    EXPECT_EQ(shape(gpu), (std::vector<int>{1, 1})) << "no Neural Engine channel, no card for it";
    reading.power->ane = 0.2;
    monitor->apply(reading);
    EXPECT_EQ(shape(gpu), (std::vector<int>{1, 1, 1}));
    // A watched machine: throughput, interfaces, the apps alone.
    EXPECT_EQ(shape(make(DashboardPage::network, true)), (std::vector<int>{1, 1, 1}));
    // Here, the latency too (the checks and traffic need the application's models).
    EXPECT_EQ(shape(make(DashboardPage::network)), (std::vector<int>{1, 1, 1, 1}));
}

// Without a GPU or a sensor chip, the page's first card says so in a
// sentence rather than stand empty, and nothing else of the part shows.
TEST_F(Pages, AMissingPartIsSaidInASentence) {
    const auto sentences = [](QWidget* page) {
        QStringList texts;
        for (const QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisibleTo(page) && label->text().startsWith(QStringLiteral("Linux gives no")))
                texts << label->text();
        return texts;
    };
    SystemReading bare;
    bare.date = Date::now();
    bare.power = PowerReading{};
    bare.power->cpu = 3;
    monitor->apply(bare);
    struct Case {
        DashboardPage which;
        bool remote;
        const char* sentence;
        std::vector<int> shape;
    };
    const Case cases[] = {
        {DashboardPage::gpu, false, "Linux gives no GPU reading on this computer.", {1, 1}},
        {DashboardPage::gpu, true, "Linux gives no GPU reading on that computer.", {1, 1}},
        {DashboardPage::sensors, false, "Linux gives no temperature sensors or fans on this computer.", {1}},
        {DashboardPage::sensors, true, "Linux gives no temperature sensors or fans on that computer.", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.which)) + (c.remote ? " (watched)" : ""));
        ModulePage* made = make(c.which, c.remote);
        made->show();
        EXPECT_EQ(shape(made), c.shape);
        EXPECT_EQ(sentences(made), QStringList{QString::fromUtf8(c.sentence)});
        EXPECT_TRUE(made->findChildren<DashboardCard*>().first()->isVisibleTo(made));
    }

    // The part arrives: the page is built again with its views.
    auto* sensors = make(DashboardPage::sensors);
    sensors->show();
    SystemReading withSensors = bare;
    withSensors.sensors = SensorsReading{};
    withSensors.sensors->fans = {FanReading{}};
    monitor->apply(withSensors);
    EXPECT_TRUE(sentences(sensors).isEmpty());
    EXPECT_EQ(shape(sensors), (std::vector<int>{1, 1}));
    auto* gpu = make(DashboardPage::gpu);
    SystemReading withGpu = bare;
    withGpu.gpu = GPUReading{};
    monitor->apply(withGpu);
    EXPECT_TRUE(sentences(gpu).isEmpty());
}

// Counts the frequency charts shown as windows of their own.
struct WindowsShown : QObject {
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* chart = qobject_cast<ClusterFrequencyChart*>(watched); chart && chart->isWindow()) ++count;
        return false;
    }
};

// A virtual machine's cores tell no frequency: the Clusters card says so in
// a sentence where the chart would be, of this computer or of a watched one,
// until a reading brings a frequency and with it the chart.
TEST_F(Pages, ClustersWithoutAFrequencySayWhatLinuxDidNotGive) {
    const auto sentence = [](QWidget* page) -> QString {
        for (const QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisibleTo(page) && label->text().startsWith(QStringLiteral("Linux gives no")))
                return label->text();
        return {};
    };
    for (const bool remote : {false, true}) {
        SCOPED_TRACE(remote ? "watched" : "this machine");
        monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
        ModulePage* cpu = make(DashboardPage::cpu, remote);
        cpu->show();
        // Before the first reading there is nothing to say.
        EXPECT_TRUE(sentence(cpu).isEmpty());
        monitor->apply(cpuReading({cluster("PCPU", CoreTier::performance, std::nullopt, std::nullopt)}));
        EXPECT_EQ(sentence(cpu), remote ? QStringLiteral("Linux gives no core frequencies on that computer.")
                                        : QStringLiteral("Linux gives no core frequencies on this computer."));
        auto* frequencies = cpu->findChild<ClusterFrequencyChart*>();
        ASSERT_TRUE(frequencies);
        EXPECT_FALSE(frequencies->chart()->isVisibleTo(cpu));

        SystemReading measured = cpuReading({cluster("PCPU", CoreTier::performance, 2400, 3600)});
        measured.date = measured.date.adding(1);
        monitor->apply(measured);
        EXPECT_TRUE(sentence(cpu).isEmpty());
        EXPECT_TRUE(frequencies->chart()->isVisibleTo(cpu));
        page.reset();

        // A page made after the reading: the chart shows on the page, never
        // as a window of its own while the page is being put together.
        WindowsShown shownAlone;
        qApp->installEventFilter(&shownAlone);
        cpu = make(DashboardPage::cpu, remote);
        cpu->show();
        qApp->removeEventFilter(&shownAlone);
        EXPECT_EQ(shownAlone.count, 0);
        frequencies = cpu->findChild<ClusterFrequencyChart*>();
        ASSERT_TRUE(frequencies);
        EXPECT_TRUE(frequencies->chart()->isVisibleTo(cpu));
        page.reset();
    }
}

// A recorded machine (a folder under the fixtures) read twice, 2 s apart,
// as the live monitor reads it; without the helper.
SystemReading recordedMachine(const char* folder) {
    auto clock = std::make_shared<ManualClock>(100.0, Date::now());
    SystemSampler sampler(FileSystemRoot(test::fixturePath(folder)), clock);
    clock->advance(2);
    sampler.read(SampleParts::all);
    clock->advance(2);
    return sampler.read(SampleParts::all);
}

// The visible sentences of the "Linux gives no …" kind on a page.
QStringList missingSentences(QWidget* page) {
    QStringList texts;
    for (const QLabel* label : page->findChildren<QLabel*>())
        if (label->isVisibleTo(page) && label->text().startsWith(QStringLiteral("Linux gives no")))
            texts << label->text();
    texts.sort();
    return texts;
}

// A desktop whose energy counters only root may read, without the helper,
// whose firmware meters the whole system: the Chip card says why its
// figures are missing and offers the helper, beside the system's power;
// it never claims the chip reports its GPU's power alone.
TEST_F(Pages, RootOnlyEnergyCountersShowTheirNoticeOnThePowerPage) {
    monitor->apply(recordedMachine("machines/intel-desktop-root-only-rapl"));
    ModulePage* power = make(DashboardPage::power);
    power->show();
    auto* chip = power->findChild<ChipPower*>();
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->isVisibleTo(power));
    const FrozenEnergyNotice* notice = chip->frozenNotice();
    EXPECT_TRUE(notice->isVisibleTo(power));
    EXPECT_TRUE(
        notice->model().notice.text.startsWith(QStringLiteral("Linux lets only root read the chip's energy counters")))
        << notice->model().notice.text.toStdString();
    EXPECT_FALSE(notice->model().notice.text.contains(QStringLiteral("Neural Engine")));
    EXPECT_TRUE(notice->button()->isVisibleTo(power));
    EXPECT_EQ(notice->button()->text(), QStringLiteral("Install Helper…"));
    EXPECT_FALSE(chip->model().notice) << chip->model().notice->text.toStdString();
    const auto* summary = power->findChild<PowerSummary*>();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->model().headline.caption, QStringLiteral("System power"));
    EXPECT_EQ(summary->model().headline.value, formatWatts(38.5));
    EXPECT_EQ(missingSentences(power),
              QStringList{QStringLiteral("Linux gives no energy use per process on this computer.")});
}

// An NVMe machine without the helper: its drive's health log needs root, so
// the Disk page holds the drive-health card beside the volumes with the
// sentence that says so, rather than leave it out.
TEST_F(Pages, NvmeDrivesWithoutTheHelperAreSaidOnTheDiskPage) {
    const SystemReading laptop = recordedMachine("laptop");
    ASSERT_TRUE(laptop.drives);
    ASSERT_TRUE(laptop.drives->empty());
    monitor->apply(laptop);
    ModulePage* disk = make(DashboardPage::disk);
    disk->show();
    // The volumes and the drive's health side by side.
    EXPECT_EQ(shape(disk), (std::vector<int>{2, 1, 1, 2}));
    auto* health = disk->findChild<DriveHealthView*>();
    ASSERT_TRUE(health);
    EXPECT_TRUE(health->isVisibleTo(disk));
    EXPECT_EQ(health->model().helperNotice,
              QStringLiteral("The drives' health needs the helper: only root may read their SMART logs."));
}

// A machine without a battery or some power figure says what Linux did not
// give where the figure would be, instead of a dash, "From the adapter" and
// an empty chart (a virtual machine: no power at all), or a Chip card of
// dashes that claims a GPU figure (a machine that meters only the system).
TEST_F(Pages, MissingPowerFiguresAreSaidOnThePowerPage) {
    SystemReading chipOnly;
    chipOnly.date = Date::now();
    chipOnly.power = PowerReading{};
    chipOnly.power->cpu = 3;
    chipOnly.power->soc = 3;
    chipOnly.power->counters = EnergyCounters::moving();
    SystemReading systemOnly;
    systemOnly.date = Date::now();
    systemOnly.power = PowerReading{};
    systemOnly.power->system = 20;
    struct Case {
        const char* name;
        SystemReading reading;
        bool remote;
        QStringList sentences;
        bool chart;
    };
    const Case cases[] = {
        {"a virtual machine",
         recordedMachine("machines/vm-no-cpufreq"),
         false,
         {"Linux gives no energy use per process on this computer.", "Linux gives no power reading on this computer."},
         false},
        {"a watched virtual machine",
         recordedMachine("machines/vm-no-cpufreq"),
         true,
         {"Linux gives no power reading on that computer."},
         false},
        {"the chip's power alone",
         chipOnly,
         false,
         {"Linux gives no energy use per process on this computer.",
          "Linux gives no system power reading on this computer."},
         false},
        {"the system's power alone",
         systemOnly,
         false,
         {"Linux gives no chip power reading on this computer.",
          "Linux gives no energy use per process on this computer."},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
        monitor->apply(c.reading);
        ModulePage* power = make(DashboardPage::power, c.remote);
        power->show();
        EXPECT_EQ(missingSentences(power), c.sentences);
        const auto* summary = power->findChild<PowerSummary*>();
        ASSERT_TRUE(summary);
        const auto* chart = summary->findChild<HistoryChart*>();
        ASSERT_TRUE(chart);
        // The chart only where there is a figure to chart.
        EXPECT_EQ(chart->isVisibleTo(power), c.chart);
        page.reset();
    }
}

TEST_F(Pages, NoPageDemandsWhileHidden) {
    for (DashboardPage which : {DashboardPage::cpu, DashboardPage::gpu, DashboardPage::memory, DashboardPage::disk,
                                DashboardPage::network, DashboardPage::sensors, DashboardPage::power}) {
        PageContext context;
        context.model = &model;
        context.monitor = monitor.get();
        std::unique_ptr<QWidget> made(makeLivePage(context, which, nullptr));
        ASSERT_TRUE(made);
        const auto demands = made->findChildren<SamplingModifier*>();
        ASSERT_FALSE(demands.isEmpty()) << rawValue(which);
        for (const SamplingModifier* demand : demands) EXPECT_FALSE(demand->demand()) << rawValue(which);
    }
}

TEST_F(Pages, BrokenAndBareReadingsDraw) {
    SystemReading hostile = cpuReading({cluster("\u202Ep\x1b", CoreTier::performance, nan, nan),
                                        cluster("e", CoreTier::efficiency, -1e308, std::numeric_limits<double>::infinity())});
    hostile.cpu->user = nan;
    hostile.cpu->system = -3;
    hostile.memory = MemoryReading{};
    hostile.memory->total = 0;
    hostile.memory->used = std::numeric_limits<std::uint64_t>::max();
    hostile.power = PowerReading{};
    hostile.power->system = nan;
    hostile.battery = BatteryReading{};
    hostile.battery->charge = nan;
    hostile.drives = std::vector<DriveHealth>(5);
    SystemReading bare;
    bare.date = Date::now();
    for (DashboardPage which : {DashboardPage::cpu, DashboardPage::gpu, DashboardPage::memory, DashboardPage::disk,
                                DashboardPage::network, DashboardPage::sensors, DashboardPage::power}) {
        for (const SystemReading& reading : {hostile, bare}) {
            monitor->apply(reading);
            make(which);
            EXPECT_FALSE(page->grab().isNull()) << rawValue(which);
            monitor->apply(bare);
            EXPECT_FALSE(page->grab().isNull()) << rawValue(which);
        }
    }
}

} // namespace
} // namespace tavrick
