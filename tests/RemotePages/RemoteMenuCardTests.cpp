// The watched machines' cards in the menu window: while the window is shown
// each machine is asked for its temperatures, so the card's hottest ring
// follows it; hidden, it is asked for nothing.

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "MenuWindow/MenuWindow.h"
#include "MenuWindow/ModuleCardView.h"
#include "MenuWindow/RemoteMacCard.h"
#include "Remote/RemoteMessage.h"
#include "TestSupport.h"

#include "tools/RenderView/RemoteFixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using fixtures::WatchedState;

const Date now = Date::fromUnix(1765000000);

TEST(RemoteInTheMenu, EachWatchedMachineIsAskedForItsSensorsWhileTheMenuIsShown) {
    test::TempDir folder;
    SettingsStore settings(folder.path() / "Tavrick.conf");
    AppSettings::registerDefaults(settings);
    MenuBarConfiguration configuration(settings);
    Monitor monitor(false, Monitor::Environment{});
    monitor.apply(SystemReading(now, 1));
    fixtures::WatchedRig rig(now);
    WatchedMacLink* studio = rig.add("Studio", WatchedState::connected, fixtures::helloOf("Studio", "Tower"),
                                     fixtures::remoteReading(now));
    WatchedMacLink* attic = rig.add("Attic", WatchedState::offline, std::nullopt, std::nullopt);

    MenuWindow::Environment environment;
    environment.settings = &settings;
    environment.watched = rig.list.get();
    environment.systemMonitor = std::optional<std::filesystem::path>();
    environment.panel.polls = false;
    environment.screens = [] { return std::vector<ScreenArea>{{QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1050)}}; };
    MenuWindow window(monitor, configuration, std::move(environment));
    ASSERT_EQ(window.remoteCards().size(), 2u);
    ASSERT_EQ(window.remoteSampling().size(), 2u);
    // Closed, no machine is asked for anything.
    for (WatchedMacLink* mac : {studio, attic}) EXPECT_TRUE(mac->monitor().demandedParts().isEmpty());

    window.open(QPoint(1500, 15));
    for (WatchedMacLink* mac : {studio, attic}) {
        SCOPED_TRACE(mac->name());
        // On the machine's own monitor, whatever state it is in, and not fast.
        EXPECT_EQ(mac->monitor().demandedParts(), SampleParts(SampleParts::sensors));
        EXPECT_NE(mac->monitor().period(), Monitor::fastPeriod);
    }
    for (const SamplingModifier* demand : window.remoteSampling()) EXPECT_FALSE(demand->fast());

    window.hide();
    for (WatchedMacLink* mac : {studio, attic}) EXPECT_TRUE(mac->monitor().demandedParts().isEmpty());

    // A machine added while the menu is open is asked at once; one removed
    // takes its demand with it.
    window.open(QPoint(1500, 15));
    WatchedMacLink* den = rig.add("Den", WatchedState::connected, fixtures::helloOf("Den", "Mini"),
                                  fixtures::remoteReading(now));
    ASSERT_EQ(window.remoteSampling().size(), 3u);
    EXPECT_EQ(den->monitor().demandedParts(), SampleParts(SampleParts::sensors));
    EXPECT_EQ(studio->monitor().demandedParts(), SampleParts(SampleParts::sensors));
}

// Stop Watching while the menu shows the machine's card, with the detail
// panel open beside it, and again while the menu is hidden: the list
// destroys the machine's link and monitor once it has told the views, so
// the menu must have dropped the card and its demand by then.
TEST(RemoteInTheMenu, StoppingWatchingAMachineWhileItsCardAndTheDetailPanelShow) {
    test::TempDir folder;
    SettingsStore settings(folder.path() / "Tavrick.conf");
    AppSettings::registerDefaults(settings);
    MenuBarConfiguration configuration(settings);
    Monitor monitor(false, Monitor::Environment{});
    monitor.apply(SystemReading(now, 1));
    fixtures::WatchedRig rig(now);
    WatchedMacLink* studio = rig.add("Studio", WatchedState::connected, fixtures::helloOf("Studio", "Tower"),
                                     fixtures::remoteReading(now));
    WatchedMacLink* attic = rig.add("Attic", WatchedState::connected, fixtures::helloOf("Attic", "Mini"),
                                    fixtures::remoteReading(now));
    const std::string atticId = attic->id();

    QPoint pointer(10, 900);
    double clock = 1000;
    MenuWindow::Environment environment;
    environment.settings = &settings;
    environment.watched = rig.list.get();
    environment.systemMonitor = std::optional<std::filesystem::path>();
    environment.panel.polls = false;
    environment.pointer = [&pointer] { return pointer; };
    environment.now = [&clock] { return clock; };
    environment.screens = [] { return std::vector<ScreenArea>{{QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1050)}}; };
    MenuWindow window(monitor, configuration, std::move(environment));
    window.open(QPoint(1500, 15));
    ASSERT_EQ(window.remoteCards().size(), 2u);
    ASSERT_FALSE(window.remoteCards().front()->model().rings.empty());
    // The pointer on this machine's first card: its details beside the menu.
    DetailPanel& panel = window.detailPanel();
    ASSERT_FALSE(window.cards().empty());
    ModuleCardFrame* first = window.cards().front();
    pointer = DetailPanel::cardRect(first)->center();
    panel.tick();
    ASSERT_EQ(panel.shown(), first->module());

    rig.list->remove(studio->id());
    ASSERT_EQ(window.remoteCards().size(), 1u);
    EXPECT_EQ(&window.remoteCards().front()->mac(), attic);
    ASSERT_EQ(window.remoteSampling().size(), 1u);
    EXPECT_EQ(attic->monitor().demandedParts(), SampleParts(SampleParts::sensors));
    // The menu and its panel go on as before.
    monitor.apply(SystemReading(now.adding(1), 2));
    attic->handleMessage(RemoteMessage::reading(fixtures::remoteReading(now.adding(1))));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    clock += 0.6;
    panel.tick();
    EXPECT_EQ(panel.shown(), first->module());
    EXPECT_FALSE(window.grab().isNull());

    // Hidden, the cards show what they showed; a machine removed meanwhile
    // is not among them when the menu opens again.
    window.hide();
    rig.list->remove(atticId);
    EXPECT_TRUE(window.remoteCards().empty());
    EXPECT_TRUE(window.remoteSampling().empty());
    QCoreApplication::processEvents();
    window.open(QPoint(1500, 15));
    EXPECT_TRUE(window.remoteCards().empty());
    EXPECT_FALSE(window.grab().isNull());
}

// A menu without a module card says so, even with machines watched: their
// cards stand after the modules' and go with them, and so do their demands.
TEST(RemoteInTheMenu, WithoutModuleCardsTheMenuSaysSoAndAsksTheWatchedMachinesNothing) {
    test::TempDir folder;
    SettingsStore settings(folder.path() / "Tavrick.conf");
    AppSettings::registerDefaults(settings);
    MenuBarConfiguration configuration(settings);
    MenuBarLayout layout = MenuBarLayout::defaultLayout();
    layout.inMenu.clear();
    configuration.setLayout(layout);
    Monitor monitor(false, Monitor::Environment{});
    monitor.apply(SystemReading(now, 1));
    fixtures::WatchedRig rig(now);
    WatchedMacLink* studio = rig.add("Studio", WatchedState::connected, fixtures::helloOf("Studio", "Tower"),
                                     fixtures::remoteReading(now));

    MenuWindow::Environment environment;
    environment.settings = &settings;
    environment.watched = rig.list.get();
    environment.systemMonitor = std::optional<std::filesystem::path>();
    environment.panel.polls = false;
    environment.screens = [] { return std::vector<ScreenArea>{{QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1050)}}; };
    MenuWindow window(monitor, configuration, std::move(environment));
    window.open(QPoint(1500, 15));
    QApplication::processEvents();
    EXPECT_EQ(window.content(), MenuWindow::Content::noCards);
    QLabel* sentence = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("No cards: choose them in Settings ▸ Menu Bar.")) sentence = label;
    ASSERT_TRUE(sentence);
    EXPECT_TRUE(sentence->isVisible());
    ASSERT_EQ(window.remoteCards().size(), 1u);
    EXPECT_FALSE(window.remoteCards().front()->isVisible());
    EXPECT_TRUE(studio->monitor().demandedParts().isEmpty());

    // A module put in the menu while it is open: the cards, the watched one
    // among them, and its demand.
    layout.inMenu = {Module::cpu};
    configuration.setLayout(layout);
    QApplication::processEvents();
    EXPECT_EQ(window.content(), MenuWindow::Content::cards);
    EXPECT_FALSE(sentence->isVisible());
    EXPECT_TRUE(window.remoteCards().front()->isVisible());
    EXPECT_EQ(studio->monitor().demandedParts(), SampleParts(SampleParts::sensors));

    // Taken out again: the sentence, and the demand released.
    layout.inMenu.clear();
    configuration.setLayout(layout);
    QApplication::processEvents();
    EXPECT_EQ(window.content(), MenuWindow::Content::noCards);
    EXPECT_TRUE(studio->monitor().demandedParts().isEmpty());
    // A machine added meanwhile is not asked either, shown or hidden.
    WatchedMacLink* den = rig.add("Den", WatchedState::connected, fixtures::helloOf("Den", "Mini"),
                                  fixtures::remoteReading(now));
    EXPECT_TRUE(den->monitor().demandedParts().isEmpty());
    window.hide();
    window.open(QPoint(1500, 15));
    for (WatchedMacLink* mac : {studio, den}) EXPECT_TRUE(mac->monitor().demandedParts().isEmpty());
}

} // namespace
} // namespace tavrick
