#include "MenuWindow/CoreRings.h"
#include "MenuWindow/LoadAndUptime.h"
#include "MenuWindow/ModuleDetailViews.h"

#include "App/Monitor/Monitor.h"
#include "Components/Cards/MenuCard.h"
#include "MenuWindowHarness.h"
#include "ModuleViews/Power/ChipPower.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

CoreUsage core(std::int64_t id, CoreTier tier, double user, double system = 0) {
    CoreUsage usage;
    usage.id = id;
    usage.tier = tier;
    usage.user = user;
    usage.system = system;
    return usage;
}

TEST(CoreRings, ColumnsRingsAndTierAverages) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(CoreRingsModel::make(std::nullopt).drawn);
    EXPECT_EQ(CoreRingsModel::make(std::nullopt).height(), 0);

    struct Case {
        const char* name;
        int cores;
        int columns;
        int rows;
    };
    const Case cases[] = {{"no cores", 0, 1, 0}, {"one core", 1, 1, 1}, {"eight", 8, 8, 1}, {"twelve", 12, 9, 2},
                          {"128", 128, 9, 15}};
    for (const Case& c : cases) {
        CPUReading cpu;
        for (int i = 0; i < c.cores; ++i) cpu.cores.push_back(core(i, CoreTier::other, 0.1));
        const CoreRingsModel model = CoreRingsModel::make(cpu);
        EXPECT_TRUE(model.drawn) << c.name;
        EXPECT_EQ(model.columns, c.columns) << c.name;
        EXPECT_EQ(model.rows(), c.rows) << c.name;
        EXPECT_EQ(model.legend.size(), c.cores ? 1u : 0u) << c.name;
    }

    CPUReading cpu;
    cpu.cores = {core(0, CoreTier::efficiency, 0.1),
                 core(1, CoreTier::performance, 0.2),
                 core(2, CoreTier::performance, 0.4),
                 core(3, CoreTier::superCore, 0.7, 0.304),
                 core(4, CoreTier::efficiency, std::numeric_limits<double>::quiet_NaN()),
                 core(5, CoreTier::superCore, 0.7, 0.5),
                 core(6, CoreTier::other, 1e300)};
    const CoreRingsModel model = CoreRingsModel::make(cpu);
    ASSERT_EQ(model.rings.size(), 7u);
    // A whole core and the rounding past it: a full ring, 100 %.
    EXPECT_DOUBLE_EQ(model.rings[3].fraction, 1);
    EXPECT_TRUE(model.rings[3].toolTip.contains(QStringLiteral("100%"))) << model.rings[3].toolTip.toStdString();
    EXPECT_TRUE(model.rings[3].toolTip.startsWith(QStringLiteral("Core 3"))) << model.rings[3].toolTip.toStdString();
    // A core counted busier than full fills its ring and says how much.
    EXPECT_DOUBLE_EQ(model.rings[5].fraction, 1);
    EXPECT_TRUE(model.rings[5].toolTip.endsWith(QStringLiteral(": 120%"))) << model.rings[5].toolTip.toStdString();
    // A load that is not a number, or past anything a core reports, draws
    // nothing, shows the dash and counts as none.
    for (const std::size_t broken : {4u, 6u}) {
        EXPECT_EQ(model.rings[broken].fraction, 0);
        EXPECT_TRUE(model.rings[broken].toolTip.endsWith(QStringLiteral(": –")))
            << model.rings[broken].toolTip.toStdString();
    }
    ASSERT_EQ(model.legend.size(), 4u);
    // Super cores first, then performance, then efficiency; the averages of
    // the loads as they are.
    EXPECT_EQ(model.legend[0].value, QStringLiteral("110%"));
    EXPECT_EQ(model.legend[1].value, QStringLiteral("30%"));
    EXPECT_EQ(model.legend[2].value, QStringLiteral("5%"));
    EXPECT_EQ(model.legend[3].value, QStringLiteral("0%"));
}

TEST(LoadAndUptime, AveragesWithTwoDecimalsAndADashForNoNumber) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(LoadAndUptimeModel::make(std::nullopt).drawn);
    CPUReading cpu;
    // No number, a negative load and one no machine reaches: the dash.
    cpu.load = {1.5, std::numeric_limits<double>::quiet_NaN(), 2, -1, 1e300};
    const LoadAndUptimeModel model = LoadAndUptimeModel::make(cpu);
    EXPECT_TRUE(model.drawn);
    EXPECT_EQ(model.load, QStringLiteral("1.50 \u2013 2.00 \u2013 \u2013"));
    EXPECT_FALSE(model.uptime.isEmpty());
}

// Every module's details are made of real views, one card each, and made
// again only when the list of cards changes.
TEST(ModuleDetailViews, EachModuleShowsACardPerView) {
    test::QtWarningTrap warnings;
    test::MenuHarness menu;
    SystemReading reading = test::MenuHarness::reading(0.2);
    reading.cpu->cores = {core(0, CoreTier::performance, 0.3), core(1, CoreTier::efficiency, 0.1)};
    reading.cpu->load = {0.5, 0.4, 0.3};
    reading.sensors = SensorsReading{};
    menu.monitor.apply(reading);

    ModuleDetailServices services;
    services.settings = &menu.settings;
    services.traffic = menu.traffic.get();
    const ModuleDetailsFactory factory = moduleDetailViews(services);
    for (const Module module : allModules) {
        std::unique_ptr<QWidget> details = factory(module, menu.monitor);
        ASSERT_TRUE(details) << rawValue(module);
        const auto cards = details->findChildren<MenuCard*>(QString(), Qt::FindDirectChildrenOnly);
        EXPECT_EQ(cards.size(), static_cast<qsizetype>(moduleDetailCards(module, &reading).size())) << rawValue(module);
        for (MenuCard* card : cards) EXPECT_EQ(card->contentLayout()->count(), 1) << rawValue(module);
        details->resize(300, 800);
        details->show();
        QCoreApplication::processEvents();
        // A tick whose reading asks for the same cards keeps the same views.
        SystemReading next = reading;
        next.date = Date{reading.date.sinceReferenceDate + 1};
        menu.monitor.apply(next);
        QCoreApplication::processEvents();
        EXPECT_EQ(details->findChildren<MenuCard*>(QString(), Qt::FindDirectChildrenOnly), cards) << rawValue(module);
    }
    // The offscreen platform says it cannot pass size hints on; nothing else may warn.
    for (const std::string& message : warnings.messages())
        EXPECT_NE(message.find("propagateSizeHints"), std::string::npos) << message;
}

// A machine like a virtual one: chip power without a Neural Engine channel,
// no GPU and no sensor chip. No card of its details stands empty; where a part
// is missing, a sentence says what Linux did not give.
TEST(ModuleDetailViews, AMachineWithoutGpuSensorsOrNeuralEngineHasNoEmptyCard) {
    test::MenuHarness menu;
    SystemReading reading = test::MenuHarness::reading(0.2);
    reading.power = PowerReading{};
    reading.power->cpu = 4;
    reading.power->soc = 4;
    reading.power->counters = EnergyCounters::moving();
    menu.monitor.apply(reading);

    ModuleDetailServices services;
    services.settings = &menu.settings;
    const ModuleDetailsFactory factory = moduleDetailViews(services);
    struct Case {
        Module module;
        const char* sentence;
    };
    const Case cases[] = {{Module::gpu, "Linux gives no GPU reading on this computer."},
                          {Module::sensors, "Linux gives no temperature sensors or fans on this computer."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.module));
        std::unique_ptr<QWidget> details = factory(c.module, menu.monitor);
        details->resize(300, 800);
        details->show();
        QCoreApplication::processEvents();
        const auto cards = details->findChildren<MenuCard*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_FALSE(cards.isEmpty());
        for (MenuCard* card : cards) {
            QWidget* content = card->contentLayout()->itemAt(0)->widget();
            ASSERT_TRUE(content);
            EXPECT_TRUE(content->isVisibleTo(card) && content->sizeHint().height() > 0)
                << content->metaObject()->className();
        }
        const auto* first = qobject_cast<QLabel*>(cards.first()->contentLayout()->itemAt(0)->widget());
        ASSERT_TRUE(first);
        EXPECT_EQ(first->text(), QString::fromUtf8(c.sentence));
    }
}

// The chip's power in the power details lists the Neural Engine only where
// the machine has that power channel.
TEST(ModuleDetailViews, ChipPowerListsTheNeuralEngineOnlyWhereThereIsOne) {
    for (const bool neuralEngine : {false, true}) {
        SCOPED_TRACE(neuralEngine ? "with a Neural Engine" : "without");
        test::MenuHarness menu;
        SystemReading reading = test::MenuHarness::reading(0.2);
        reading.power = PowerReading{};
        reading.power->cpu = 4;
        reading.power->gpu = 1;
        reading.power->dram = 0.5;
        if (neuralEngine) reading.power->ane = 0.25;
        reading.power->counters = EnergyCounters::moving();
        menu.monitor.apply(reading);
        ModuleDetailServices services;
        services.settings = &menu.settings;
        std::unique_ptr<QWidget> details = moduleDetailViews(services)(Module::power, menu.monitor);
        details->resize(300, 800);
        details->show();
        QCoreApplication::processEvents();
        auto* chip = details->findChild<ChipPower*>();
        ASSERT_TRUE(chip);
        QStringList labels;
        for (const StatRow& row : chip->model().rows) labels << row.label;
        EXPECT_EQ(labels, neuralEngine ? QStringList({"CPU", "GPU", "Neural Engine", "Memory"})
                                       : QStringList({"CPU", "GPU", "Memory"}));
    }
}

} // namespace
} // namespace tavrick
