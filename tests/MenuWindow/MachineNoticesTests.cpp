// What the menu window says of a recorded machine whose figures Linux keeps
// back or does not have: the notices and sentences in its cards and in the
// detail panel, as a user who rests the pointer on a card sees them.

#include "MenuWindowHarness.h"

#include "Components/Charts/HistoryChart.h"
#include "Components/Formatting/ValueFormat.h"
#include "MenuWindow/ModuleCardView.h"
#include "MenuWindow/ModuleDetailViews.h"
#include "ModuleViews/Power/ChipPower.h"
#include "ModuleViews/Power/FrozenEnergyNotice.h"
#include "ModuleViews/Power/PowerSummary.h"
#include "ModuleViews/Storage/DriveHealthView.h"
#include "Readings/SystemSampler.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using test::MenuHarness;

// A recorded machine (a folder under the fixtures) read twice, 2 s apart,
// as the live monitor reads it; without the helper.
SystemReading recordedMachine(const char* folder) {
    auto clock = std::make_shared<ManualClock>(100.0, Date{1000});
    SystemSampler sampler(FileSystemRoot(test::fixturePath(folder)), clock);
    clock->advance(2);
    sampler.read(SampleParts::all);
    clock->advance(2);
    return sampler.read(SampleParts::all);
}

// Opens the menu on the machine's reading and rests the pointer on a
// module's card, which opens its details in the panel.
DetailPanel& restOnCard(MenuHarness& menu, const SystemReading& reading, Module module) {
    menu.monitor.apply(reading);
    menu.window->open(QPoint(1500, 15));
    DetailPanel& panel = menu.window->detailPanel();
    for (ModuleCardFrame* card : menu.window->cards())
        if (card->module() == module) menu.pointer = DetailPanel::cardRect(card)->center();
    panel.tick();
    QApplication::processEvents();
    return panel;
}

// The visible sentences of the "Linux gives no …" kind below `widget`.
QStringList missingSentences(QWidget* widget) {
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisibleTo(widget) && label->text().startsWith(QStringLiteral("Linux gives no")))
            texts << label->text();
    return texts;
}

const PowerCardModel& powerCard(const MenuHarness& menu) {
    for (ModuleCardFrame* card : menu.window->cards())
        if (card->module() == Module::power) return std::get<PowerCardModel>(card->view()->model());
    static const PowerCardModel none;
    ADD_FAILURE() << "no power card";
    return none;
}

MenuHarness detailedMenu() {
    return MenuHarness(std::vector<Module>(allModules.begin(), allModules.end()), std::nullopt,
                       moduleDetailViews(ModuleDetailServices{}));
}

// A desktop whose energy counters only root may read, without the helper:
// the power details' Chip card says why its figures are missing and offers
// to install the helper.
TEST(MachineNotices, RootOnlyEnergyCountersShowTheNoticeInThePowerDetails) {
    MenuHarness menu = detailedMenu();
    DetailPanel& panel = restOnCard(menu, recordedMachine("machines/intel-desktop-root-only-rapl"), Module::power);
    ASSERT_EQ(panel.shown(), Module::power);
    auto* chip = panel.content()->findChild<ChipPower*>();
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->isVisibleTo(panel.content()));
    const FrozenEnergyNotice* notice = chip->frozenNotice();
    EXPECT_TRUE(notice->isVisibleTo(panel.content()));
    EXPECT_TRUE(
        notice->model().notice.text.startsWith(QStringLiteral("Linux lets only root read the chip's energy counters")))
        << notice->model().notice.text.toStdString();
    EXPECT_TRUE(notice->button()->isVisibleTo(panel.content()));
    EXPECT_EQ(notice->button()->text(), QStringLiteral("Install Helper…"));
    EXPECT_FALSE(chip->model().notice);
    // The card: the system's power the firmware meters.
    EXPECT_EQ(powerCard(menu).trailing, formatWatts(38.5));
}

// An NVMe machine without the helper: the disk details hold the drive's
// health with the sentence that its log needs root.
TEST(MachineNotices, NvmeDrivesWithoutTheHelperAreSaidInTheDiskDetails) {
    MenuHarness menu = detailedMenu();
    DetailPanel& panel = restOnCard(menu, recordedMachine("laptop"), Module::disk);
    ASSERT_EQ(panel.shown(), Module::disk);
    auto* health = panel.content()->findChild<DriveHealthView*>();
    ASSERT_TRUE(health);
    EXPECT_TRUE(health->isVisibleTo(panel.content()));
    EXPECT_GT(health->sizeHint().height(), 0);
    EXPECT_EQ(health->model().helperNotice,
              QStringLiteral("The drives' health needs the helper: only root may read their SMART logs."));
}

// A virtual machine: no battery, no power figure. The power card and the
// power details say so in a sentence, not with a dash, "From the adapter"
// and an empty chart; the Chip card, with nothing to show, is not there.
TEST(MachineNotices, AMachineWithoutPowerFiguresSaysSoInThePowerCardAndDetails) {
    MenuHarness menu = detailedMenu();
    const SystemReading vm = recordedMachine("machines/vm-no-cpufreq");
    ASSERT_FALSE(vm.power);
    ASSERT_FALSE(vm.battery);
    DetailPanel& panel = restOnCard(menu, vm, Module::power);
    const PowerCardModel& card = powerCard(menu);
    EXPECT_EQ(card.missing, QStringLiteral("Linux gives no power reading on this computer."));
    EXPECT_FALSE(card.trailing) << "no dash beside the sentence";
    ASSERT_EQ(panel.shown(), Module::power);
    // The energy list's place says per-process energy is not given either.
    EXPECT_EQ(missingSentences(panel.content()),
              (QStringList{"Linux gives no power reading on this computer.",
                           "Linux gives no energy use per process on this computer."}));
    const auto* summary = panel.content()->findChild<PowerSummary*>();
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->findChild<HistoryChart*>()->isVisibleTo(panel.content()));
    EXPECT_FALSE(panel.content()->findChild<ChipPower*>());
}

} // namespace
} // namespace tavrick
