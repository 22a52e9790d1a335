// The menu window and its detail panel as a screen reader reads them: what
// the cards paint is in their names, a card is a button a screen reader can
// press, and the panel's painted views carry their values.

#include "AccessibilityRecorder.h"
#include "EventLoopWait.h"
#include "MenuWindowHarness.h"

#include "Components/Formatting/DurationFormat.h"
#include "Components/PinnedLocale.h"
#include "MenuWindow/CoreRings.h"
#include "MenuWindow/LoadAndUptime.h"
#include "MenuWindow/ModuleCardView.h"
#include "MenuWindow/ModuleDetailViews.h"
#include "ModuleViews/TopProcessesView.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrick {
namespace {

using test::AccessibilityRecorder;
using test::elementOf;
using test::MenuHarness;

ModuleCardFrame* cardOf(const MenuWindow& window, Module module) {
    for (ModuleCardFrame* card : window.cards())
        if (card->module() == module) return card;
    return nullptr;
}

CoreUsage core(std::int64_t id, CoreTier tier, double user) {
    CoreUsage usage;
    usage.id = id;
    usage.tier = tier;
    usage.user = user;
    return usage;
}

// Every card reads as a button named with its module and the values it
// shows; pressing it does what a click does. The window reads as a window.
TEST(MenuWindowReadAloud, CardsAreButtonsNamedWithTheirValues) {
    test::PinnedLocale pinned(test::english24);
    AccessibilityRecorder recorder;
    ASSERT_TRUE(AccessibilityRecorder::isOn());
    MenuHarness menu;
    SystemReading reading = MenuHarness::reading(0.25);
    reading.cpu->system = 0.05;
    VolumeReading root;
    root.name = "Root";
    root.isRoot = true;
    root.total = 500'000'000'000;
    root.available = 120'000'000'000;
    root.free = 120'000'000'000;
    reading.volumes = std::vector<VolumeReading>{root};
    menu.monitor.apply(reading);
    menu.window->open(std::nullopt);

    QAccessibleInterface* window = elementOf(menu.window.get());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(elementOf(&menu.window->detailPanel())->role(), QAccessible::Window);

    struct Case {
        Module module;
        QString name;
    };
    const Case cases[] = {
        {Module::cpu, QStringLiteral("CPU: User 25%, System 5%")},
        {Module::memory, QStringLiteral("Memory: Pressure 50%, Memory 50%")},
        {Module::disk, QStringLiteral("Disks: Root, 76% used, 120 GB available, Reading 0 KB/s, Writing 0 KB/s")},
        {Module::network, QStringLiteral("Network: Upload 0 KB/s, Download 0 KB/s")},
        // Nothing read: each of the three rings drawn as the dash it shows;
        // the power card's sentence stands in for its watts.
        {Module::sensors, QStringLiteral("Sensors: CPU \u2013, GPU \u2013, \u2013")},
        {Module::power, QStringLiteral("Power: Linux gives no power reading on this computer.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.module)));
        ModuleCardFrame* card = cardOf(*menu.window, c.module);
        ASSERT_TRUE(card);
        QAccessibleInterface* element = elementOf(card);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->role(), QAccessible::Button);
        EXPECT_EQ(element->text(QAccessible::Name), c.name);
        // Its painted content is its name: nothing inside it to walk.
        EXPECT_EQ(element->childCount(), 0);
        QAccessibleActionInterface* actions = element->actionInterface();
        ASSERT_TRUE(actions);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        const std::size_t before = menu.pages.size();
        actions->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_EQ(menu.pages.size(), before + 1);
        EXPECT_EQ(menu.pages.back(),
                  QString::fromUtf8(rawValue(c.module).data(), static_cast<qsizetype>(rawValue(c.module).size())));
        menu.window->open(std::nullopt);
    }

    // A new reading renames the card; the same values again say nothing.
    ModuleCardFrame* cpu = cardOf(*menu.window, Module::cpu);
    recorder.clear();
    SystemReading busier = MenuHarness::reading(0.5, 1);
    busier.cpu->system = 0.05;
    menu.monitor.apply(busier);
    QCoreApplication::processEvents();
    EXPECT_EQ(elementOf(cpu)->text(QAccessible::Name), QStringLiteral("CPU: User 50%, System 5%"));
    EXPECT_EQ(recorder.count(QAccessible::NameChanged, cpu), 1);
    for (int i = 2; i < 5; ++i) {
        busier.date = Date{1000.0 + i};
        menu.monitor.apply(busier);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(recorder.count(QAccessible::NameChanged, cpu), 1);
}

// The menu is built at start, long before a screen reader may start: its
// window and cards read as what they are all the same.
TEST(MenuWindowReadAloud, AMenuBuiltBeforeTheScreenReaderStartedReadsTheSame) {
    MenuHarness menu;
    menu.monitor.apply(MenuHarness::reading(0.25));
    menu.window->open(std::nullopt);
    QCoreApplication::processEvents();
    AccessibilityRecorder recorder;
    EXPECT_EQ(elementOf(menu.window.get())->role(), QAccessible::Window);
    for (ModuleCardFrame* card : menu.window->cards())
        EXPECT_EQ(elementOf(card)->role(), QAccessible::Button) << card->accessibleName().toStdString();
}

// The CPU details' rings and load line carry what they show, and the busiest
// processes are a list whose rows read name and value.
TEST(MenuWindowReadAloud, TheDetailsReadTheirValues) {
    test::PinnedLocale pinned(test::english24);
    AccessibilityRecorder recorder;
    MenuHarness menu;
    SystemReading reading = MenuHarness::reading(0.2);
    reading.cpu->cores = {core(0, CoreTier::performance, 0.42), core(1, CoreTier::efficiency, 0.1)};
    reading.cpu->load = {1.5, 1.25, 0.75};
    reading.cpu->uptime = 7200;
    reading.processes = ProcessesReading{};
    ProcessUsage busy;
    busy.pid = 412;
    busy.name = "compiler";
    busy.cpu = 0.873;
    ProcessUsage idle;
    idle.pid = 7;
    idle.name = "shell";
    idle.cpu = 0.01;
    reading.processes->processes = {idle, busy};
    reading.processes->count = 230;
    menu.monitor.apply(reading);

    ModuleDetailServices services;
    services.settings = &menu.settings;
    services.traffic = menu.traffic.get();
    std::unique_ptr<QWidget> details = moduleDetailViews(services)(Module::cpu, menu.monitor);
    details->resize(300, 800);
    details->show();
    QCoreApplication::processEvents();

    auto* rings = test::viewIn<CoreRings>(*details);
    ASSERT_TRUE(rings);
    QAccessibleInterface* ringsElement = elementOf(rings);
    EXPECT_EQ(ringsElement->role(), QAccessible::List);
    EXPECT_EQ(ringsElement->text(QAccessible::Name), QStringLiteral("Load per core"));
    EXPECT_EQ(ringsElement->text(QAccessible::Description),
              QStringLiteral("Performance Cores 42%, Efficiency Cores 10%"));
    ASSERT_EQ(ringsElement->childCount(), 2);
    EXPECT_EQ(ringsElement->child(0)->role(), QAccessible::ListItem);
    EXPECT_EQ(ringsElement->child(0)->text(QAccessible::Name), QStringLiteral("Core 0, Performance: 42%"));
    EXPECT_EQ(ringsElement->child(1)->text(QAccessible::Name), QStringLiteral("Core 1, Efficiency: 10%"));

    auto* load = test::viewIn<LoadAndUptime>(*details);
    ASSERT_TRUE(load);
    EXPECT_EQ(elementOf(load)->text(QAccessible::Name),
              QStringLiteral("Load 1.50 1.25 0.75, uptime ") + formatDuration(7200.0));

    auto* top = test::viewIn<TopProcessesView>(*details);
    ASSERT_TRUE(top);
    QAccessibleInterface* list = elementOf(top);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Top Processes, 230 processes"));
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("compiler, 87.3%"));
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), QStringLiteral("shell, 1.0%"));
    EXPECT_EQ(list->indexOfChild(list->child(1)), 1);
    EXPECT_EQ(list->child(1)->parent(), list);
    // A row is found where it is painted.
    const QPoint second = list->child(1)->rect().center();
    EXPECT_EQ(list->childAt(second.x(), second.y()), list->child(1));
}

// The element under `root` named `name`, looked for depth first.
QAccessibleInterface* elementNamed(QAccessibleInterface* root, const QString& name) {
    if (!root) return nullptr;
    if (root->text(QAccessible::Name) == name) return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = elementNamed(root->child(i), name)) return found;
    return nullptr;
}

// A screen reader's user comes to the CPU card with Tab: the card keeps the
// focus and says its details are beside the menu, and there they are, a
// window of the application that can be seen, with the load of each core.
// Tab to the footer puts the window away.
TEST(MenuWindowReadAloud, TheKeyboardOnACardBringsTheDetailsToTheScreenReader) {
    test::PinnedLocale pinned(test::english24);
    AccessibilityRecorder recorder;
    MenuHarness menu({Module::cpu, Module::memory}, std::nullopt, moduleDetailViews(ModuleDetailServices{}));
    SystemReading reading = MenuHarness::reading(0.2);
    reading.cpu->cores = {core(0, CoreTier::performance, 0.42), core(1, CoreTier::efficiency, 0.1)};
    reading.cpu->load = {1.5, 1.25, 0.75};
    menu.monitor.apply(reading);
    menu.pointer = QPoint(10, 900);
    menu.window->open(QPoint(1500, 15));
    menu.window->activateWindow();
    ASSERT_TRUE(test::waitUntil([&menu] { return QApplication::activeWindow() == menu.window.get(); }));
    ModuleCardFrame* cpu = cardOf(*menu.window, Module::cpu);
    ASSERT_EQ(QApplication::focusWidget(), cpu);
    EXPECT_TRUE(
        elementOf(cpu)->text(QAccessible::Description).contains(QStringLiteral("details are shown beside the menu")))
        << elementOf(cpu)->text(QAccessible::Description).toStdString();

    // Round the footer and back: the keyboard comes to the card.
    const auto press = [](int code) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
        QApplication::processEvents();
    };
    press(Qt::Key_Backtab);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), cpu);
    EXPECT_TRUE(elementOf(cpu)->state().focused);

    DetailPanel& panel = menu.window->detailPanel();
    QAccessibleInterface* details = elementOf(&panel);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->role(), QAccessible::Window);
    EXPECT_FALSE(details->state().invisible);
    // A window of the application, as the menu is.
    QAccessibleInterface* application = elementOf(qApp);
    ASSERT_TRUE(application);
    EXPECT_GE(application->indexOfChild(details), 0);
    QAccessibleInterface* cores = elementNamed(details, QStringLiteral("Load per core"));
    ASSERT_TRUE(cores) << test::readAloud(details).toStdString();
    EXPECT_FALSE(cores->state().invisible);
    EXPECT_EQ(cores->text(QAccessible::Description), QStringLiteral("Performance Cores 42%, Efficiency Cores 10%"));
    ASSERT_EQ(cores->childCount(), 2);
    EXPECT_EQ(cores->child(0)->text(QAccessible::Name), QStringLiteral("Core 0, Performance: 42%"));

    // On to the memory card and the footer: the memory's details, then none.
    press(Qt::Key_Tab);
    EXPECT_FALSE(elementNamed(elementOf(&panel), QStringLiteral("Load per core")));
    EXPECT_FALSE(elementOf(&panel)->state().invisible);
    press(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), cardOf(*menu.window, Module::memory));
    EXPECT_TRUE(elementOf(&panel)->state().invisible);
}

// A screen reader's user learns from the card that Right goes into its
// details, and the reader follows the keyboard there: the volume list, in
// the details window, in focus and read with its volumes; Escape brings the
// reader back to the card.
TEST(MenuWindowReadAloud, TheReaderFollowsTheKeyboardIntoTheDetailsAndBack) {
    test::PinnedLocale pinned(test::english24);
    AccessibilityRecorder recorder;
    MenuHarness menu({Module::cpu, Module::disk}, std::nullopt, moduleDetailViews(ModuleDetailServices{}));
    SystemReading reading = MenuHarness::reading(0.2);
    VolumeReading root;
    root.url = "file:///";
    root.name = "System";
    root.total = 500'000'000'000;
    root.available = 120'000'000'000;
    root.isRoot = true;
    reading.volumes = std::vector<VolumeReading>{root};
    menu.monitor.apply(reading);
    menu.pointer = QPoint(10, 900);
    menu.window->open(QPoint(1500, 15));
    menu.window->activateWindow();
    ASSERT_TRUE(test::waitUntil([&menu] { return QApplication::activeWindow() == menu.window.get(); }));
    ModuleCardFrame* disk = cardOf(*menu.window, Module::disk);
    EXPECT_EQ(elementOf(disk)->text(QAccessible::Description),
              QStringLiteral("Opens the module's page of the dashboard. Its details are shown beside the menu; "
                             "Right arrow goes into them."));

    const auto press = [](int code) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
        QApplication::processEvents();
    };
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), disk);
    DetailPanel& panel = menu.window->detailPanel();
    recorder.clear();
    press(Qt::Key_Right);
    ASSERT_TRUE(test::waitUntil([&panel] { return QApplication::activeWindow() == &panel; }));
    QWidget* list = QApplication::focusWidget();
    ASSERT_TRUE(list && panel.isAncestorOf(list));
    EXPECT_GE(recorder.count(QAccessible::Focus, list), 1);
    QAccessibleInterface* element = elementOf(list);
    ASSERT_TRUE(element);
    EXPECT_TRUE(element->state().focused);
    EXPECT_TRUE(test::readAloud(element).contains(QStringLiteral("System"))) << test::readAloud(element).toStdString();
    QAccessibleInterface* window = element;
    while (window->parent() && window->role() != QAccessible::Window) window = window->parent();
    EXPECT_EQ(window->object(), &panel);
    EXPECT_TRUE(elementOf(&panel)->state().active);

    recorder.clear();
    press(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&menu] { return QApplication::activeWindow() == menu.window.get(); }));
    EXPECT_EQ(QApplication::focusWidget(), disk);
    EXPECT_GE(recorder.count(QAccessible::Focus, disk), 1);
    EXPECT_TRUE(elementOf(disk)->state().focused);
    EXPECT_FALSE(elementOf(&panel)->state().invisible);
}

// A reading of a laptop with something in every module, `at` seconds in.
SystemReading everyModule(double at) {
    SystemReading reading = MenuHarness::reading(0.2, at);
    reading.cpu->cores = {core(0, CoreTier::performance, 0.42), core(1, CoreTier::efficiency, 0.1)};
    reading.cpu->load = {1.5, 1.25, 0.75};
    reading.cpu->uptime = 7200;
    reading.processes = ProcessesReading{};
    ProcessUsage busy;
    busy.pid = 412;
    busy.name = "compiler";
    busy.cpu = 0.873;
    busy.memory = 900'000'000;
    reading.processes->processes = {busy};
    reading.processes->count = 230;
    reading.gpu = GPUReading{};
    reading.gpu->utilization = 0.33;
    VolumeReading root;
    root.url = "file:///";
    root.name = "System";
    root.total = 500'000'000'000;
    root.available = 120'000'000'000;
    root.isRoot = true;
    reading.volumes = std::vector<VolumeReading>{root};
    InterfaceReading link;
    link.id = "eth0";
    link.isLinked = true;
    link.isPrimary = true;
    link.addresses = {"192.168.1.20"};
    reading.network->interfaces = {link};
    reading.sensors = SensorsReading{};
    reading.sensors->sensors = {TemperatureSensor{"Tctl", SensorGroup::cpu, 61, std::string("CPU die")}};
    reading.sensors->groups = {SensorGroupReading{SensorGroup::cpu, 61, 61, 1}};
    FanReading fan;
    fan.id = 0;
    fan.rpm = 2100;
    reading.sensors->fans = {fan};
    reading.power = PowerReading{};
    reading.power->cpu = 7.5;
    reading.power->soc = 7.5;
    reading.power->system = 12.25;
    reading.battery = BatteryReading{};
    reading.battery->charge = 0.8;
    reading.battery->health = 0.93;
    reading.battery->cycles = 120;
    reading.battery->externalPower = true;
    return reading;
}

// What the reader heard since `from`: each element or row announced as
// focused, by its name.
QStringList heardSince(const AccessibilityRecorder& recorder, std::size_t from) {
    QStringList heard;
    const auto& all = recorder.announcements();
    for (std::size_t i = from; i < all.size(); ++i) {
        if (all[i].type != QAccessible::Focus) continue;
        if (all[i].item >= 0)
            heard << all[i].name;
        else if (QAccessibleInterface* element = all[i].object ? elementOf(all[i].object) : nullptr)
            heard << element->text(QAccessible::Name);
    }
    return heard;
}

// Right goes into the details of every card, whatever they hold, and the
// keyboard reads them item by item: Down goes from value to value, and in a
// painted list from row to row, each read aloud as it is reached with what
// it shows; Up goes back. Left, or Escape, comes back to the card.
TEST(MenuWindowReadAloud, RightGoesIntoEveryCardsDetailsToReadThemItemByItem) {
    test::PinnedLocale pinned(test::english24);
    AccessibilityRecorder recorder;
    MenuHarness menu(std::vector<Module>(allModules.begin(), allModules.end()), std::nullopt,
                     moduleDetailViews(ModuleDetailServices{}));
    for (double at = 0; at <= 60; at += 5) menu.monitor.apply(everyModule(at));
    menu.pointer = QPoint(10, 900);
    menu.window->open(QPoint(1500, 15));
    menu.window->activateWindow();
    ASSERT_TRUE(test::waitUntil([&menu] { return QApplication::activeWindow() == menu.window.get(); }));
    DetailPanel& panel = menu.window->detailPanel();
    const auto press = [](int code) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
        QApplication::processEvents();
    };
    const auto inDetails = [&panel] {
        QWidget* focus = QApplication::focusWidget();
        return QApplication::activeWindow() == &panel && focus && panel.content() &&
               panel.content()->isAncestorOf(focus);
    };

    struct Case {
        Module module;
        // What the reader must hear among the details, each in one item.
        std::vector<QString> heard;
    };
    const Case cases[] = {
        {Module::cpu,
         {QStringLiteral("Core 0, Performance: 42%"), QStringLiteral("Core 1, Efficiency: 10%"),
          QStringLiteral("compiler, 87.3%"), QStringLiteral("Load 1.50 1.25 0.75")}},
        {Module::gpu, {QStringLiteral("33%")}},
        {Module::memory, {QStringLiteral("App Memory"), QStringLiteral("compiler")}},
        {Module::disk, {QStringLiteral("System")}},
        {Module::network, {QStringLiteral("eth0")}},
        {Module::sensors, {QStringLiteral("61")}},
        {Module::power, {QStringLiteral("System power 12.2 W"), QStringLiteral("Health Over the Year")}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.module)));
        ModuleCardFrame* card = cardOf(*menu.window, c.module);
        ASSERT_TRUE(card);
        // Tab's way to the card (the menu opens on the first one).
        card->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const std::size_t before = recorder.announcements().size();
        press(Qt::Key_Right);
        ASSERT_TRUE(test::waitUntil(inDetails)) << "Right stayed on the card";
        // The row of a list arrived on is told once the list has been.
        QApplication::processEvents();
        EXPECT_EQ(panel.shown(), c.module);
        EXPECT_EQ(panel.keyboardFrom(), c.module);

        // Down to the end, one item each, every one heard.
        std::vector<std::pair<QWidget*, QString>> walked;
        for (int step = 0; step < 80; ++step) {
            const std::size_t mark = recorder.announcements().size();
            if (step > 0) press(Qt::Key_Down);
            const QStringList heard = heardSince(recorder, step > 0 ? mark : before);
            if (step > 0 && heard.isEmpty()) break;
            ASSERT_FALSE(heard.isEmpty()) << "nothing read on arrival";
            EXPECT_FALSE(heard.back().trimmed().isEmpty()) << "an item without text at step " << step;
            walked.emplace_back(QApplication::focusWidget(), heard.back());
            ASSERT_TRUE(inDetails()) << "Down left the details at step " << step;
        }
        // The walk ended on the last element of the details: no list kept
        // Down at its end from the elements after it.
        QWidget* last = nullptr;
        for (QWidget* widget = panel.content()->nextInFocusChain(); widget && widget != panel.content();
             widget = widget->nextInFocusChain())
            if (panel.content()->isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
                (widget->focusPolicy() & Qt::TabFocus))
                last = widget;
        EXPECT_EQ(walked.back().first, last) << "Down stopped before the last element, on "
                                             << walked.back().second.toStdString();
        QStringList texts;
        for (const auto& [widget, text] : walked) texts << text;
        for (const QString& wanted : c.heard)
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(wanted); }))
                << wanted.toStdString() << " not heard in: " << texts.join(QStringLiteral(" | ")).toStdString();
        // Up comes back item by item to the first.
        for (std::size_t i = walked.size() - 1; i > 0; --i) {
            const std::size_t mark = recorder.announcements().size();
            press(Qt::Key_Up);
            const QStringList heard = heardSince(recorder, mark);
            ASSERT_FALSE(heard.isEmpty()) << "Up read nothing";
            EXPECT_EQ(heard.back(), walked[i - 1].second);
            EXPECT_EQ(QApplication::focusWidget(), walked[i - 1].first);
        }

        // Back to the card, by Left and by Escape in turn.
        press(round++ % 2 == 0 ? Qt::Key_Left : Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil(
            [&] { return QApplication::activeWindow() == menu.window.get() && QApplication::focusWidget() == card; }));
        EXPECT_EQ(panel.keyboardFrom(), std::nullopt);
        EXPECT_EQ(panel.shown(), c.module);
        EXPECT_TRUE(menu.window->isVisible());
    }
}

} // namespace
} // namespace tavrick
