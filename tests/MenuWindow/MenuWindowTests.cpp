#include "MenuWindowHarness.h"

#include "EventLoopWait.h"
#include "FocusMarks.h"
#include "MenuWindow/FrozenCards.h"
#include "Style/ThemeColor.h"

#include "App/Monitor/SamplingModifier.h"
#include "MenuWindow/ModuleCardView.h"
#include "MenuWindow/ModuleDetailViews.h"
#include "ModuleViews/Network/InterfaceList.h"
#include "ModuleViews/Storage/VolumeList.h"
#include "MenuWindow/SystemMonitorLauncher.h"
#include "Models/Network/TrafficSamplingModifier.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace tavrick {
namespace {

using test::MenuHarness;
using test::QtWarningTrap;

ModuleCardFrame* cardOf(const MenuWindow& window, Module module) {
    for (ModuleCardFrame* card : window.cards())
        if (card->module() == module) return card;
    return nullptr;
}

QString cpuUserShown(const MenuWindow& window) {
    return std::get<CPUCardModel>(cardOf(window, Module::cpu)->view()->model()).userLegend.value;
}

void click(QWidget* widget, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

void key(QWidget* widget, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers);
    QCoreApplication::sendEvent(widget, &press);
}

QToolButton* footerButton(const MenuWindow& window, const QString& name) {
    for (QToolButton* button : window.findChildren<QToolButton*>())
        if (button->accessibleName() == name) return button;
    return nullptr;
}

TEST(MenuWindow, HiddenItShowsWhatItShowedShownTheLiveMonitor) {
    QtWarningTrap trap;
    MenuHarness menu;
    menu.monitor.apply(MenuHarness::reading(0.1));
    menu.window->open(std::nullopt);
    EXPECT_EQ(menu.window->frozen(), nullptr);
    EXPECT_EQ(cpuUserShown(*menu.window), QStringLiteral("10%"));

    menu.window->hide();
    ASSERT_NE(menu.window->frozen(), nullptr);
    // New readings while hidden change neither what the cards read nor the cards.
    menu.monitor.apply(MenuHarness::reading(0.5, 1));
    ASSERT_TRUE(menu.window->frozen()->reading.has_value());
    EXPECT_DOUBLE_EQ(menu.window->frozen()->reading->cpu->user, 0.1);
    EXPECT_EQ(cpuUserShown(*menu.window), QStringLiteral("10%"));
    // Cards made again while hidden (a layout change) read the same.
    menu.setMenu({Module::memory, Module::cpu});
    EXPECT_EQ(cpuUserShown(*menu.window), QStringLiteral("10%"));

    // Shown again: live values at once, the frozen values dropped.
    menu.window->open(std::nullopt);
    EXPECT_EQ(menu.window->frozen(), nullptr);
    EXPECT_EQ(cpuUserShown(*menu.window), QStringLiteral("50%"));
    menu.monitor.apply(MenuHarness::reading(0.3, 2));
    // Brought up to date once the reading's signals are all in.
    QCoreApplication::processEvents();
    EXPECT_EQ(cpuUserShown(*menu.window), QStringLiteral("30%"));
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

TEST(MenuWindow, HiddenItKeepsOnlyThePointsTheCardsChartNotTheHistory) {
    QtWarningTrap trap;
    MenuHarness menu({Module::cpu, Module::network});
    // Ten minutes of readings, two seconds apart: more raw points than a card
    // charts, and closed minutes.
    for (int i = 0; i < 300; ++i) menu.monitor.apply(MenuHarness::reading(i / 300.0, 2.0 * i));
    const History& live = menu.monitor.history();
    ASSERT_GT(live.lastPoints(Metric::cpuUser(), History::capacity).size(), cardHistoryCount);
    ASSERT_FALSE(live.minutes().empty());
    menu.window->open(std::nullopt);
    const auto shownBars = std::get<CPUCardModel>(cardOf(*menu.window, Module::cpu)->view()->model()).user;

    menu.window->hide();
    const FrozenCards* frozen = menu.window->frozen();
    ASSERT_NE(frozen, nullptr);
    // Of the history only the newest points of each series, as many as a card charts.
    EXPECT_TRUE(frozen->recent.minutes().empty());
    const auto series = frozen->recent.series();
    EXPECT_EQ(series.size(), live.series().size());
    for (const auto& [metric, points] : series) {
        SCOPED_TRACE(metric.key().value_or(metric.name()));
        EXPECT_EQ(points, live.lastPoints(metric, cardHistoryCount));
        EXPECT_FALSE(frozen->recent.bucket(metric));
    }
    // Which is all the cards draw: made again while hidden, they show the same bars.
    menu.setMenu({Module::cpu, Module::memory});
    EXPECT_EQ(std::get<CPUCardModel>(cardOf(*menu.window, Module::cpu)->view()->model()).user, shownBars);
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

TEST(MenuWindow, DemandsAreHeldWhileShownAndReleasedOnHide) {
    QtWarningTrap trap;
    MenuHarness menu({Module::cpu, Module::network});
    // Closed, the menu costs nothing.
    EXPECT_TRUE(menu.monitor.demandedParts().isEmpty());
    EXPECT_FALSE(menu.window->trafficSampling()->demand());

    menu.window->open(QPoint(1000, 15));
    EXPECT_EQ(menu.monitor.demandedParts(),
              (SampleParts{SampleParts::cpu, SampleParts::processes, SampleParts::network}));
    EXPECT_EQ(menu.monitor.period(), Monitor::fastPeriod);
    ASSERT_TRUE(menu.window->trafficSampling()->demand());
    EXPECT_FALSE(menu.traffic->wantsConnections());

    menu.window->hide();
    EXPECT_TRUE(menu.monitor.demandedParts().isEmpty());
    EXPECT_EQ(menu.monitor.period(), Monitor::defaultPeriod);
    EXPECT_FALSE(menu.window->trafficSampling()->demand());

    // The network card taken out while open: no traffic demand; only sensors: both sensor parts.
    menu.window->open(QPoint(1000, 15));
    menu.setMenu({Module::sensors});
    EXPECT_EQ(menu.window->trafficSampling(), nullptr);
    EXPECT_EQ(menu.monitor.demandedParts(), (SampleParts{SampleParts::sensors, SampleParts::allSensors}));
    EXPECT_EQ(menu.monitor.period(), Monitor::fastPeriod);
    // Put back: a traffic demand at once.
    menu.setMenu({Module::network});
    ASSERT_NE(menu.window->trafficSampling(), nullptr);
    EXPECT_TRUE(menu.window->trafficSampling()->demand());
    // No module: still fast, with no parts.
    menu.setMenu({});
    EXPECT_EQ(menu.monitor.period(), Monitor::fastPeriod);
    EXPECT_TRUE(menu.monitor.demandedParts().isEmpty());
    menu.window.reset();
    EXPECT_EQ(menu.monitor.period(), Monitor::defaultPeriod);
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

TEST(MenuWindow, ContentAndTheCardsHeightLimit) {
    QtWarningTrap trap;
    {
        MenuHarness menu;
        menu.window->open(std::nullopt);
        // Before the first reading: the progress and the footer.
        EXPECT_EQ(menu.window->content(), MenuWindow::Content::progress);
        EXPECT_GE(menu.window->height(), 120);
        menu.monitor.apply(MenuHarness::reading(0.1));
        QCoreApplication::processEvents();
        EXPECT_EQ(menu.window->content(), MenuWindow::Content::cards);
        // Cards in the layout's order.
        std::vector<Module> order;
        for (ModuleCardFrame* card : menu.window->cards()) order.push_back(card->module());
        EXPECT_EQ(order, menu.configuration->layout().menuModules());
        // A tall screen: every card unscrolled.
        EXPECT_EQ(menu.window->cardsLimit(), 1050 - 90);
        EXPECT_FALSE(menu.window->cardsScroll());
        EXPECT_LE(menu.window->frameGeometry().bottom(), 1079);

        menu.setMenu({});
        EXPECT_EQ(menu.window->content(), MenuWindow::Content::noCards);
        // Its sentence is read: the secondary colour, 4.5:1 on the panel.
        QLabel* sentence = nullptr;
        for (QLabel* label : menu.window->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("No cards: choose them in Settings ▸ Menu Bar.")) sentence = label;
        ASSERT_TRUE(sentence);
        const Appearance appearance = appearanceOf(sentence);
        const QColor color = sentence->palette().color(sentence->foregroundRole());
        EXPECT_EQ(color, resolve({ColorName::secondary}, appearance));
        const QColor panel = test::over(resolve({ColorName::panelBackground}, appearance),
                                        resolve({ColorName::windowBackground}, appearance));
        EXPECT_GE(test::contrast(test::over(color, panel), panel), 4.5);
    }
    {
        // A short screen: the limit of 240 scrolls the cards, and the window stays on screen.
        MenuHarness menu;
        menu.screens = {{QRect(0, 0, 1024, 330), QRect(0, 24, 1024, 306)}};
        menu.monitor.apply(MenuHarness::reading(0.1));
        menu.window->open(QPoint(512, 10));
        EXPECT_EQ(menu.window->cardsLimit(), 240);
        EXPECT_TRUE(menu.window->cardsScroll());
        EXPECT_GE(menu.window->frameGeometry().top(), 24);
    }
    {
        // The override wins over the screen.
        MenuHarness menu(std::vector<Module>(allModules.begin(), allModules.end()), 400);
        menu.monitor.apply(MenuHarness::reading(0.1));
        menu.window->open(std::nullopt);
        EXPECT_EQ(menu.window->cardsLimit(), 400);
        EXPECT_TRUE(menu.window->cardsScroll());
        menu.setMenu({Module::cpu});
        EXPECT_FALSE(menu.window->cardsScroll());
    }
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

TEST(MenuWindow, OpensBesideTheItemAndClosesOnASecondClickAndEscape) {
    QtWarningTrap trap;
    MenuHarness menu;
    menu.monitor.apply(MenuHarness::reading(0.1));
    menu.window->toggle(QPoint(1000, 15));
    ASSERT_TRUE(menu.window->isVisible());
    EXPECT_EQ(menu.window->geometry().topLeft(), QPoint(850, 30));
    EXPECT_EQ(menu.window->width(), menuWindowWidth);
    menu.window->toggle(QPoint(1000, 15));
    EXPECT_FALSE(menu.window->isVisible());

    // A bottom panel: above the point.
    menu.screens = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1050)}};
    menu.window->toggle(QPoint(1000, 1065));
    EXPECT_EQ(menu.window->geometry().bottom(), 1049);
    key(menu.window.get(), Qt::Key_Escape);
    EXPECT_FALSE(menu.window->isVisible());
    // Ctrl+W closes too; Ctrl+Q quits; Ctrl+, opens the settings.
    menu.window->toggle(std::nullopt);
    key(menu.window.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(menu.window->isVisible());
    key(menu.window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(menu.quits, 1);
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

TEST(MenuWindow, CardsAndFooterCallTheirHooks) {
    QtWarningTrap trap;
    MenuHarness menu;
    menu.monitor.apply(MenuHarness::reading(0.1));
    menu.window->open(std::nullopt);
    ModuleCardFrame* memory = cardOf(*menu.window, Module::memory);
    ASSERT_NE(memory, nullptr);
    click(memory, QPoint(20, 20));
    EXPECT_EQ(menu.pages, std::vector<QString>{QStringLiteral("memory")});
    EXPECT_FALSE(menu.window->isVisible());

    menu.window->open(std::nullopt);
    cardOf(*menu.window, Module::disk)->setFocus();
    key(cardOf(*menu.window, Module::disk), Qt::Key_Return);
    EXPECT_EQ(menu.pages.back(), QStringLiteral("disk"));

    menu.window->open(std::nullopt);
    footerButton(*menu.window, QStringLiteral("Dashboard"))->click();
    EXPECT_EQ(menu.pages.back(), QStringLiteral("overview"));
    menu.window->open(std::nullopt);
    footerButton(*menu.window, QStringLiteral("Settings…"))->click();
    EXPECT_EQ(menu.settingsOpened, 1);
    EXPECT_FALSE(menu.window->isVisible());
    footerButton(*menu.window, QStringLiteral("Quit Tavrick"))->click();
    EXPECT_EQ(menu.quits, 1);
    // No system monitor installed: no button.
    EXPECT_FALSE(menu.window->hasSystemMonitorButton());
    EXPECT_TRUE(footerButton(*menu.window, QStringLiteral("System Monitor"))->isHidden());
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

// The keyboard meets the menu as it reads: the cards first, in the order
// shown, then the footer's buttons, and round again; Shift+Tab goes back.
// Opened, the keyboard stands on the first card. The order follows the
// cards when they change, and a menu opened again starts on the first.
TEST(MenuWindow, TabGoesThroughTheCardsInTheirOrderThenTheFooter) {
    QtWarningTrap trap;
    MenuHarness menu({Module::cpu, Module::memory, Module::network});
    menu.monitor.apply(MenuHarness::reading(0.1));
    const auto stops = [&menu] {
        std::vector<QWidget*> widgets;
        for (ModuleCardFrame* card : menu.window->cards()) widgets.push_back(card);
        for (const char* name : {"Dashboard", "Settings…", "Quit Tavrick"})
            widgets.push_back(footerButton(*menu.window, QString::fromUtf8(name)));
        return widgets;
    };
    // Where Tab leads from the focus now, once round.
    const auto tabRound = [] {
        std::vector<QWidget*> met{QApplication::focusWidget()};
        for (int step = 0; step < 20; ++step) {
            key(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == met.front()) break;
            met.push_back(QApplication::focusWidget());
        }
        return met;
    };
    menu.window->open(std::nullopt);
    menu.window->activateWindow();
    ASSERT_TRUE(test::waitUntil([&menu] { return QApplication::activeWindow() == menu.window.get(); }));
    ASSERT_EQ(stops().size(), 6u);
    EXPECT_EQ(QApplication::focusWidget(), stops().front()) << "the keyboard does not start on the first card";
    EXPECT_EQ(tabRound(), stops());
    key(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), stops().back());

    // The network card moves to the top while the menu is open.
    MenuBarLayout layout = menu.configuration->layout();
    layout.order.erase(std::find(layout.order.begin(), layout.order.end(), Module::network));
    layout.order.insert(layout.order.begin(), Module::network);
    menu.configuration->setLayout(layout);
    ASSERT_EQ(menu.window->cards().front()->module(), Module::network);
    // New cards show a turn of the event loop after they join the window.
    ASSERT_TRUE(test::waitUntil([&menu] { return menu.window->cards().back()->isVisible(); }));
    menu.window->cards().front()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(tabRound(), stops());

    // Opened again, from wherever it was left: on the first card.
    stops().back()->setFocus(Qt::TabFocusReason);
    menu.window->hide();
    menu.window->open(std::nullopt);
    EXPECT_EQ(menu.window->focusWidget(), stops().front());
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

// The card the keyboard stands on shows it, in light and dark: a mark
// along its edges, apart by 3:1 or more from what was there before.
TEST(MenuWindow, TheCardInFocusShowsAMarkOfContrast) {
    QtWarningTrap trap;
    MenuHarness menu({Module::cpu, Module::memory});
    menu.monitor.apply(MenuHarness::reading(0.1));
    menu.window->open(std::nullopt);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        menu.window->setPalette(applicationPalette(appearance));
        QApplication::processEvents();
        ModuleCardFrame* card = cardOf(*menu.window, Module::memory);
        ASSERT_NE(card, nullptr);
        // Offscreen the popup is see-through; on the desktop it stands on the panel's colour.
        QColor ground = resolve({ColorName::panelBackground}, appearance);
        ground.setAlpha(255);
        EXPECT_GE(test::markedPixels(card, card->rect(), cardOf(*menu.window, Module::cpu), ground),
                  card->width() + card->height());
    }
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

TEST(MenuWindow, DetailPanelFollowsTheHoveredCardBesideTheMenu) {
    QtWarningTrap trap;
    MenuHarness menu;
    menu.monitor.apply(MenuHarness::reading(0.1));
    menu.window->open(QPoint(1500, 15));
    DetailPanel& panel = menu.window->detailPanel();
    ASSERT_TRUE(panel.isRunning());

    ModuleCardFrame* cpu = cardOf(*menu.window, Module::cpu);
    ModuleCardFrame* memory = cardOf(*menu.window, Module::memory);
    const QRect cpuRect = *DetailPanel::cardRect(cpu);
    const QRect memoryRect = *DetailPanel::cardRect(memory);
    menu.pointer = cpuRect.center();
    panel.tick();
    EXPECT_EQ(panel.shown(), Module::cpu);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(cpu->isHighlighted());
    EXPECT_EQ(menu.detailsMade, std::vector<Module>{Module::cpu});
    // Left of the menu, 6 apart, level with the card.
    EXPECT_EQ(panel.geometry().left(), menu.window->geometry().left() - detailPanelWidth - detailPanelGap);
    EXPECT_EQ(panel.geometry().top(), cpuRect.top());
    EXPECT_FALSE(panel.testAttribute(Qt::WA_WState_Hidden) && panel.isActiveWindow());

    // Onto the memory card: switched, top level with it.
    menu.pointer = memoryRect.center();
    menu.clock += 0.033;
    panel.tick();
    EXPECT_EQ(panel.shown(), Module::memory);
    EXPECT_FALSE(cpu->isHighlighted());
    EXPECT_TRUE(memory->isHighlighted());
    EXPECT_EQ(panel.geometry().top(), std::min(memoryRect.top(), 1080 - panel.height()));

    // Away for 0.4 s: gone.
    menu.pointer = QPoint(10, 900);
    panel.tick();
    menu.clock += 0.4;
    panel.tick();
    EXPECT_EQ(panel.shown(), std::nullopt);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.content(), nullptr);
    EXPECT_FALSE(memory->isHighlighted());

    // A menu at the left edge: the panel on its right.
    menu.window->hide();
    EXPECT_FALSE(panel.isRunning());
    menu.window->open(QPoint(100, 15));
    menu.pointer = DetailPanel::cardRect(cpu)->center();
    panel.tick();
    EXPECT_EQ(panel.geometry().left(), menu.window->geometry().right() + 1 + detailPanelGap);

    // Hiding the menu stops the panel and unhighlights the card.
    menu.window->hide();
    EXPECT_EQ(panel.shown(), std::nullopt);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(cpu->isHighlighted());
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

// The keyboard on a card shows its details as the pointer resting on it
// does, the focus staying on the card: Tab and Shift+Tab swap them, the
// footer and the menu hiding put them away. A pointer that stays where it
// was, even on another card, leaves them; once it moves, it decides again.
// The menu opening on its first card shows nothing by itself: a click on
// the status item is no step of the keyboard's.
TEST(MenuWindow, TheCardTheKeyboardIsOnShowsItsDetailsUntilThePointerMoves) {
    QtWarningTrap trap;
    MenuHarness menu({Module::cpu, Module::memory, Module::network});
    menu.monitor.apply(MenuHarness::reading(0.1));
    menu.window->open(QPoint(1500, 15));
    menu.window->activateWindow();
    ASSERT_TRUE(test::waitUntil([&menu] { return QApplication::activeWindow() == menu.window.get(); }));
    DetailPanel& panel = menu.window->detailPanel();
    ModuleCardFrame* cpu = cardOf(*menu.window, Module::cpu);
    ModuleCardFrame* memory = cardOf(*menu.window, Module::memory);
    ModuleCardFrame* network = cardOf(*menu.window, Module::network);
    // The pointer rests on the memory card, where it was left.
    menu.pointer = DetailPanel::cardRect(memory)->center();
    ASSERT_EQ(QApplication::focusWidget(), cpu);
    EXPECT_EQ(panel.shown(), std::nullopt) << "the menu opening showed details";

    const auto tab = [](int code) {
        key(QApplication::focusWidget(), code);
        QApplication::processEvents();
    };
    // Each step: the key, then the card in focus and the details shown.
    struct Step {
        int key;
        QWidget* focus;
        std::optional<Module> shown;
    };
    QToolButton* dashboard = footerButton(*menu.window, QStringLiteral("Dashboard"));
    const Step steps[] = {
        // Down the cards,
        {Qt::Key_Tab, memory, Module::memory},
        {Qt::Key_Tab, network, Module::network},
        // back up to the first,
        {Qt::Key_Backtab, memory, Module::memory},
        {Qt::Key_Backtab, cpu, Module::cpu},
        // down again and on to the footer,
        {Qt::Key_Tab, memory, Module::memory},
        {Qt::Key_Tab, network, Module::network},
        {Qt::Key_Tab, dashboard, std::nullopt},
        // and back from it.
        {Qt::Key_Backtab, network, Module::network},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QApplication::focusWidget()->accessibleName().toStdString() +
                     (step.key == Qt::Key_Tab ? " Tab" : " Shift+Tab"));
        tab(step.key);
        EXPECT_EQ(QApplication::focusWidget(), step.focus);
        EXPECT_EQ(QApplication::activeWindow(), menu.window.get());
        EXPECT_EQ(panel.shown(), step.shown);
        EXPECT_EQ(panel.isVisible(), step.shown.has_value());
        for (ModuleCardFrame* card : menu.window->cards())
            EXPECT_EQ(card->isHighlighted(), card->module() == step.shown);
        if (!step.shown) continue;
        ASSERT_TRUE(panel.content());
        EXPECT_EQ(panel.geometry().top(), DetailPanel::cardRect(step.focus)->top());
        // The pointer has not moved from the memory card: the polls keep
        // the keyboard's card, long after the pointer's delay.
        for (int poll = 0; poll < 20; ++poll) {
            menu.clock += 0.1;
            panel.tick();
        }
        EXPECT_EQ(panel.shown(), step.shown);
        EXPECT_EQ(QApplication::focusWidget(), step.focus);
    }

    // The pointer moves on the memory card: it is the pointer's again.
    menu.pointer += QPoint(3, 0);
    menu.clock += 0.033;
    panel.tick();
    EXPECT_EQ(panel.shown(), Module::memory);
    // Away: gone after the pointer's delay, the focus still on the network card.
    menu.pointer = QPoint(10, 900);
    panel.tick();
    menu.clock += 0.4;
    panel.tick();
    EXPECT_EQ(panel.shown(), std::nullopt);
    EXPECT_EQ(QApplication::focusWidget(), network);

    // Shown from the keyboard, the details go with the menu.
    tab(Qt::Key_Backtab);
    ASSERT_EQ(panel.shown(), Module::memory);
    menu.window->hide();
    EXPECT_EQ(panel.shown(), std::nullopt);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(memory->isHighlighted());
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

// A reading with two volumes, for the disks' details.
SystemReading readingWithVolumes() {
    SystemReading reading = MenuHarness::reading(0.1);
    VolumeReading root;
    root.url = "file:///";
    root.name = "System";
    root.total = 500'000'000'000;
    root.available = 120'000'000'000;
    root.isRoot = true;
    VolumeReading data;
    data.url = "file:///data/";
    data.name = "Data";
    data.total = 100'000'000'000;
    data.available = 50'000'000'000;
    reading.volumes = std::vector<VolumeReading>{root, data};
    return reading;
}

// Opens the menu and waits for it to hold the keyboard.
void openForKeyboard(MenuHarness& menu) {
    menu.window->open(QPoint(1500, 15));
    menu.window->activateWindow();
    ASSERT_TRUE(test::waitUntil([&menu] { return QApplication::activeWindow() == menu.window.get(); }));
}

// A key to whatever has the focus, and what it set off.
void press(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    key(focus, code, modifiers);
    QApplication::processEvents();
}

// Right on a card goes into its details as into a submenu: the panel's
// window takes the focus, on its first control, and the menu stays. The
// arrows work the control; polls with the pointer at rest leave the panel.
// Escape, or Left that no control took, comes back to the card, the details
// still shown for it; Right again goes back in. Details that hold no
// control are gone into all the same, to read their values.
TEST(MenuWindow, RightGoesIntoTheCardsDetailsAndLeftOrEscapeComesBack) {
    QtWarningTrap trap;
    MenuHarness menu({Module::cpu, Module::disk}, std::nullopt, moduleDetailViews(ModuleDetailServices{}));
    menu.monitor.apply(readingWithVolumes());
    menu.pointer = QPoint(10, 900);
    openForKeyboard(menu);
    DetailPanel& panel = menu.window->detailPanel();
    ModuleCardFrame* cpu = cardOf(*menu.window, Module::cpu);
    ModuleCardFrame* disk = cardOf(*menu.window, Module::disk);
    const auto inDetails = [&panel] {
        QWidget* focus = QApplication::focusWidget();
        return QApplication::activeWindow() == &panel && focus && panel.content() &&
               panel.content()->isAncestorOf(focus);
    };
    const auto onCard = [&menu](QWidget* card) {
        return QApplication::activeWindow() == menu.window.get() && QApplication::focusWidget() == card;
    };

    // The menu just opened on the CPU card shows no details: Right shows
    // them and goes into them, to its values.
    EXPECT_FALSE(panel.isVisible());
    press(Qt::Key_Right);
    ASSERT_TRUE(test::waitUntil(inDetails));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.shown(), Module::cpu);
    EXPECT_EQ(panel.keyboardFrom(), Module::cpu);
    press(Qt::Key_Left);
    ASSERT_TRUE(test::waitUntil([&] { return onCard(cpu); }));
    EXPECT_TRUE(panel.isShownForKeyboard());

    press(Qt::Key_Tab);
    ASSERT_EQ(panel.shown(), Module::disk);
    // Left and Escape on a card: Left does nothing, Escape still closes
    // (below); into the details with Right, whichever way out.
    for (int out : {Qt::Key_Escape, Qt::Key_Left}) {
        SCOPED_TRACE(out == Qt::Key_Escape ? "Escape" : "Left");
        press(Qt::Key_Right);
        ASSERT_TRUE(test::waitUntil(inDetails));
        EXPECT_TRUE(qobject_cast<VolumeList*>(QApplication::focusWidget()));
        EXPECT_EQ(panel.keyboardFrom(), Module::disk);
        EXPECT_TRUE(menu.window->isVisible());
        // The list's arrows stay in the list.
        press(Qt::Key_Down);
        press(Qt::Key_Up);
        EXPECT_TRUE(inDetails());
        for (int poll = 0; poll < 20; ++poll) {
            menu.clock += 0.1;
            panel.tick();
        }
        EXPECT_EQ(panel.shown(), Module::disk);
        EXPECT_TRUE(inDetails());

        press(out);
        ASSERT_TRUE(test::waitUntil([&] { return onCard(disk); }));
        EXPECT_TRUE(menu.window->isVisible());
        EXPECT_EQ(panel.keyboardFrom(), std::nullopt);
        EXPECT_TRUE(panel.isShownForKeyboard());
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(panel.shown(), Module::disk);
        EXPECT_TRUE(disk->isHighlighted());
        for (int poll = 0; poll < 20; ++poll) {
            menu.clock += 0.1;
            panel.tick();
        }
        EXPECT_EQ(panel.shown(), Module::disk);
    }
    press(Qt::Key_Backtab);
    ASSERT_EQ(panel.shown(), Module::cpu);
    EXPECT_TRUE(onCard(cpu));

    // Escape on the card closes the menu and the details as before.
    press(Qt::Key_Escape);
    EXPECT_FALSE(menu.window->isVisible());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

// The menu opens with the focus on its first card and no details shown
// (a click on the status item shows none to the pointer): Right on that
// card shows its details and goes into them, as from a card Tab reached.
TEST(MenuWindow, RightOnTheCardTheMenuOpenedOnShowsItsDetailsAndGoesIn) {
    QtWarningTrap trap;
    MenuHarness menu({Module::disk}, std::nullopt, moduleDetailViews(ModuleDetailServices{}));
    menu.monitor.apply(readingWithVolumes());
    menu.pointer = QPoint(10, 900);
    openForKeyboard(menu);
    DetailPanel& panel = menu.window->detailPanel();
    ASSERT_EQ(QApplication::focusWidget(), cardOf(*menu.window, Module::disk));
    EXPECT_FALSE(panel.isVisible());

    press(Qt::Key_Right);
    EXPECT_EQ(panel.shown(), Module::disk);
    EXPECT_TRUE(panel.isVisible());
    ASSERT_TRUE(test::waitUntil([&panel] { return QApplication::activeWindow() == &panel; }));
    EXPECT_TRUE(qobject_cast<VolumeList*>(QApplication::focusWidget()));
    EXPECT_EQ(panel.keyboardFrom(), Module::disk);

    // Back on the card, the details stay for it.
    press(Qt::Key_Left);
    ASSERT_TRUE(test::waitUntil([&menu] { return QApplication::activeWindow() == menu.window.get(); }));
    EXPECT_EQ(QApplication::focusWidget(), cardOf(*menu.window, Module::disk));
    EXPECT_EQ(panel.shown(), Module::disk);
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

// In the network's details Tab and Shift+Tab go round the interface list
// and the buttons, never out of the panel; Return and Space press a button,
// and Left on it goes back to the card.
TEST(MenuWindow, TabGoesRoundTheDetailsControlsAndReturnPressesAButton) {
    QtWarningTrap trap;
    int settingsOpened = 0;
    ModuleDetailServices services;
    services.openSettings = [&settingsOpened] { ++settingsOpened; };
    MenuHarness menu({Module::cpu, Module::network}, std::nullopt, moduleDetailViews(services));
    menu.monitor.apply(MenuHarness::reading(0.1));
    menu.pointer = QPoint(10, 900);
    openForKeyboard(menu);
    DetailPanel& panel = menu.window->detailPanel();
    press(Qt::Key_Tab);
    ASSERT_EQ(panel.shown(), Module::network);
    press(Qt::Key_Right);
    ASSERT_TRUE(test::waitUntil([&panel] { return QApplication::activeWindow() == &panel; }));

    std::vector<QWidget*> forward{QApplication::focusWidget()};
    for (int step = 0; step < 40; ++step) {
        press(Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && panel.content()->isAncestorOf(focus)) << "Tab left the details at step " << step;
        EXPECT_EQ(QApplication::activeWindow(), &panel);
        if (focus == forward.front()) break;
        forward.push_back(focus);
    }
    ASSERT_EQ(QApplication::focusWidget(), forward.front()) << "Tab never came round";
    // The list, the two buttons of the connection, and the values between.
    EXPECT_TRUE(qobject_cast<InterfaceList*>(forward.front()));
    EXPECT_EQ(std::count_if(forward.begin(), forward.end(),
                            [](QWidget* widget) { return qobject_cast<QPushButton*>(widget) != nullptr; }),
              2);
    // Shift+Tab goes the same way back.
    for (auto at = forward.rbegin(); at != forward.rend(); ++at) {
        press(Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), *at);
    }
    EXPECT_TRUE(menu.window->isVisible());

    // The button that turns the checks on opens the settings, by Return and by Space.
    QPushButton* turnOn = nullptr;
    for (QWidget* widget : forward)
        if (auto* button = qobject_cast<QPushButton*>(widget); button && button->isVisible() && !turnOn)
            turnOn = button;
    ASSERT_TRUE(turnOn);
    while (QApplication::focusWidget() != turnOn) press(Qt::Key_Tab);
    press(Qt::Key_Return);
    EXPECT_EQ(settingsOpened, 1);
    key(turnOn, Qt::Key_Space);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(turnOn, &release);
    EXPECT_EQ(settingsOpened, 2);
    // Left leaves from a button too, which would move to the button beside it.
    press(Qt::Key_Left);
    ASSERT_TRUE(test::waitUntil([&menu] { return QApplication::activeWindow() == menu.window.get(); }));
    EXPECT_EQ(QApplication::focusWidget(), cardOf(*menu.window, Module::network));
    EXPECT_EQ(panel.shown(), Module::network);
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

// A volume's menu opens from the keyboard in the details (Shift+F10, where
// the platform turns the menu key into the same request), as a popup that
// leaves the event loop running; the menu hiding takes the panel, the list
// and its open menu with it.
TEST(MenuWindow, AVolumesMenuOpensFromTheKeyboardAndGoesWithTheMenu) {
    QtWarningTrap trap;
    MenuHarness menu({Module::cpu, Module::disk}, std::nullopt, moduleDetailViews(ModuleDetailServices{}));
    menu.monitor.apply(readingWithVolumes());
    menu.pointer = QPoint(10, 900);
    openForKeyboard(menu);
    DetailPanel& panel = menu.window->detailPanel();
    press(Qt::Key_Tab);
    press(Qt::Key_Right);
    ASSERT_TRUE(test::waitUntil([&panel] { return QApplication::activeWindow() == &panel; }));
    QPointer<VolumeList> list = qobject_cast<VolumeList*>(QApplication::focusWidget());
    ASSERT_TRUE(list);
    press(Qt::Key_Down);
    press(Qt::Key_F10, Qt::ShiftModifier);
    QPointer<QMenu> popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->parent(), list.data());
    ASSERT_EQ(popup->actions().size(), 1);
    EXPECT_EQ(popup->actions().front()->text(), VolumeListModel::revealText());
    EXPECT_TRUE(menu.window->isVisible());
    EXPECT_TRUE(panel.isVisible());

    menu.window->hide();
    QApplication::processEvents();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.content());
    EXPECT_FALSE(list);
    EXPECT_FALSE(popup);
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_EQ(panel.keyboardFrom(), std::nullopt);
    // Offscreen drawing says a popup can't be raised nor grab the
    // keyboard; nothing else is said.
    for (const std::string& message : QtWarningTrap::messages())
        EXPECT_TRUE(message.starts_with("This plugin does not support ")) << message;
}

TEST(MenuWindow, ACardScrolledOutOfSightOpensNothing) {
    QtWarningTrap trap;
    MenuHarness menu(std::vector<Module>(allModules.begin(), allModules.end()), 240);
    menu.monitor.apply(MenuHarness::reading(0.1));
    menu.window->open(QPoint(1500, 15));
    ASSERT_TRUE(menu.window->cardsScroll());
    // The last card lies below the visible 240 pixels.
    const Module last = menu.window->cards().back()->module();
    EXPECT_FALSE(DetailPanel::cardRect(menu.window->cards().back()));
    // A card cut by the edge counts only with its visible part.
    for (ModuleCardFrame* card : menu.window->cards()) {
        const auto rect = DetailPanel::cardRect(card);
        if (!rect) continue;
        EXPECT_LE(rect->height(), card->height());
    }
    menu.pointer = menu.window->cards().back()->mapToGlobal(QPoint(20, 20));
    menu.window->detailPanel().tick();
    EXPECT_NE(menu.window->detailPanel().shown(), last);
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

// A card below the cards' limit that the keyboard comes to scrolls into
// sight, and its details stand level with it where it then stands.
TEST(MenuWindow, TheKeyboardOnACardOutOfSightShowsItsDetailsBesideIt) {
    QtWarningTrap trap;
    MenuHarness menu(std::vector<Module>(allModules.begin(), allModules.end()), 240);
    menu.monitor.apply(MenuHarness::reading(0.1));
    menu.window->open(QPoint(1500, 15));
    menu.window->activateWindow();
    ASSERT_TRUE(test::waitUntil([&menu] { return QApplication::activeWindow() == menu.window.get(); }));
    ASSERT_TRUE(menu.window->cardsScroll());
    menu.pointer = QPoint(10, 900);
    ModuleCardFrame* last = menu.window->cards().back();
    ASSERT_FALSE(DetailPanel::cardRect(last));
    for (std::size_t i = 1; i < menu.window->cards().size(); ++i) key(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), last);
    const auto rect = DetailPanel::cardRect(last);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->height(), last->height());
    DetailPanel& panel = menu.window->detailPanel();
    EXPECT_EQ(panel.shown(), last->module());
    EXPECT_EQ(panel.geometry().top(), std::min(rect->top(), 1080 - panel.height()));
    EXPECT_TRUE(QtWarningTrap::messages().empty()) << QtWarningTrap::messages().front();
}

// A Bluetooth mouse's battery in the reading: the power card shows its ring,
// compact and 22 pt wide, under the charge bar or under the chip line, and
// its tooltip names the part and its charge.
TEST(MenuWindow, ThePowerCardShowsTheAccessoriesBatteriesInBothForms) {
    for (const bool battery : {true, false}) {
        SCOPED_TRACE(battery ? "with a battery" : "without a battery");
        MenuHarness menu({Module::power});
        SystemReading reading = MenuHarness::reading(0.2);
        reading.power = PowerReading{};
        reading.power->soc = 5;
        if (battery) {
            reading.battery = BatteryReading{};
            reading.battery->charge = 0.8;
        }
        menu.monitor.apply(reading);
        menu.window->open(QPoint(1000, 15));
        ModuleCardView* view = cardOf(*menu.window, Module::power)->view();
        const int before = view->contentHeight();
        const int windowBefore = menu.window->height();
        EXPECT_TRUE(std::get<PowerCardModel>(view->model()).accessories.isEmpty());

        reading.accessories = std::vector<AccessoryBattery>{
            {"mouse", "MX Master", AccessoryBattery::Category::mouse, {{"Main", 0.55, false}}}};
        reading.date = Date{reading.date.sinceReferenceDate + 1};
        menu.monitor.apply(reading);
        // The card is laid out anew once the window has taken the reading.
        ASSERT_TRUE(test::waitUntil([&] { return view->contentHeight() > before && view->height() == view->contentHeight(); }));
        const AccessoryBatteriesModel& accessories = std::get<PowerCardModel>(view->model()).accessories;
        ASSERT_EQ(accessories.entries.size(), 1u);
        EXPECT_TRUE(accessories.compact);
        ASSERT_EQ(accessories.entries[0].rings.size(), 1u);
        EXPECT_EQ(accessories.entries[0].rings[0].size, 22);
        EXPECT_EQ(accessories.entries[0].rings[0].symbol, QStringLiteral("magicmouse.fill"));
        // The card and the window grew by the accessory's line.
        EXPECT_EQ(view->contentHeight(), before + 6 + static_cast<int>(std::ceil(accessories.height())));
        EXPECT_GT(menu.window->height(), windowBefore);
        // Pointing at the ring, at the card's trailing edge in its last line.
        QString shown;
        for (int y = before; y < view->height() && shown.isEmpty(); ++y)
            for (int x = view->width() - 1; x > view->width() / 2 && shown.isEmpty(); --x)
                shown = view->toolTipAt(QPoint(x, y));
        EXPECT_EQ(shown, QStringLiteral("Battery: 55%"));
        EXPECT_FALSE(view->grab().isNull());
    }
}

// The GPU card's Neural Engine ring, and its tooltip, stand only where the
// machine has a Neural Engine power channel: Linux reads none, and there the
// ring could only ever show the dash.
TEST(MenuWindow, TheGPUCardHasANeuralEngineRingOnlyWhereTheMachineHasOne) {
    const QString help =
        QStringLiteral("The Neural Engine's power: machine learning, text recognition, photo and voice features");
    for (const bool neuralEngine : {false, true}) {
        SCOPED_TRACE(neuralEngine ? "with a Neural Engine" : "without");
        MenuHarness menu({Module::gpu});
        SystemReading reading = MenuHarness::reading(0.2);
        reading.gpu = GPUReading{};
        reading.gpu->utilization = 0.4;
        reading.power = PowerReading{};
        reading.power->gpu = 3;
        if (neuralEngine) reading.power->ane = 0.3;
        menu.monitor.apply(reading);
        menu.window->open(QPoint(1000, 15));
        ModuleCardView* view = cardOf(*menu.window, Module::gpu)->view();
        const auto& model = std::get<GPUCardModel>(view->model());
        ASSERT_EQ(model.rings.size(), neuralEngine ? 5u : 4u);
        EXPECT_EQ(model.rings.back().caption == QStringLiteral("NE W"), neuralEngine);
        // Over the whole card, the ring's tooltip shows only with the ring.
        bool helped = false;
        for (int y = 0; y < view->height() && !helped; y += 2)
            for (int x = 0; x < view->width() && !helped; x += 2) helped = view->toolTipAt(QPoint(x, y)) == help;
        EXPECT_EQ(helped, neuralEngine);
        EXPECT_FALSE(view->grab().isNull());
    }
}

TEST(SystemMonitorLauncher, FindsTheFirstKnownEntryThatCanStart) {
    test::TempDir dir;
    const auto home = dir.path() / "home";
    const auto system = dir.path() / "system";
    EXPECT_FALSE(SystemMonitorLauncher::find({home, system}));

    dir.write("/system/applications/xfce4-taskmanager.desktop", "[Desktop Entry]\nName=Task Manager\nExec=xfce4-taskmanager\n");
    EXPECT_EQ(SystemMonitorLauncher::find({home, system}), system / "applications/xfce4-taskmanager.desktop");
    // A preferred one wins; one hidden by the user's own copy does not count.
    dir.write("/system/applications/org.gnome.SystemMonitor.desktop", "[Desktop Entry]\nExec=gnome-system-monitor\n");
    EXPECT_EQ(SystemMonitorLauncher::find({home, system}), system / "applications/org.gnome.SystemMonitor.desktop");
    dir.write("/home/applications/org.gnome.SystemMonitor.desktop", "[Desktop Entry]\nHidden=true\n");
    EXPECT_EQ(SystemMonitorLauncher::find({home, system}), system / "applications/xfce4-taskmanager.desktop");
    // An entry without a command, or not an entry at all.
    dir.write("/home/applications/xfce4-taskmanager.desktop", "[Other]\nExec=x\n");
    EXPECT_FALSE(SystemMonitorLauncher::find({home, system}));
}

TEST(SystemMonitorLauncher, ExecLinesBecomeArgumentVectors) {
    using Args = std::optional<std::vector<std::string>>;
    struct Case {
        const char* exec;
        Args expected;
    };
    const Case cases[] = {
        {"gnome-system-monitor", Args({"gnome-system-monitor"})},
        {"plasma-systemmonitor %U", Args({"plasma-systemmonitor"})},
        {"env A=1 monitor --tab=%% -f %f", Args({"env", "A=1", "monitor", "--tab=%", "-f"})},
        {"\"/opt/My Monitor/bin/run\" \"a \\\"b\\\"\"", Args({"/opt/My Monitor/bin/run", "a \"b\""})},
        {"  spaced   out  ", Args({"spaced", "out"})},
        {"", std::nullopt},
        {"%U", std::nullopt},
        {"\"unterminated", std::nullopt},
        {"trailing %", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(SystemMonitorLauncher::commandOf(c.exec), c.expected) << c.exec;
}

} // namespace
} // namespace tavrick
