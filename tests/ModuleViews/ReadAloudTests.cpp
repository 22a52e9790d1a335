// The module views a screen reader reads: painted lists give their rows as
// list items, and a chart keeps its series for its name while the title
// names the group around it.

#include "AccessibilityRecorder.h"
#include "ViewTestSupport.h"

#include "Components/Charts/HistoryChart.h"
#include "Components/Culprits/CulpritTotalsView.h"
#include "Components/PinnedLocale.h"
#include "Components/Style/ComponentWidget.h"
#include "ModuleViews/Fans/FanCurveChart.h"
#include "ModuleViews/Network/InterfaceList.h"
#include "ModuleViews/Network/LatencyChart.h"
#include "ModuleViews/Network/TopTraffic.h"
#include "ModuleViews/Power/AccessoryBatteries.h"
#include "ModuleViews/Sleep/SleepSummary.h"
#include "ModuleViews/Sleep/SleepView.h"
#include "ModuleViews/Storage/DiskActivity.h"
#include "ModuleViews/Storage/VolumeList.h"
#include "ModuleViews/Storage/VolumeSpaceChart.h"
#include "ModuleViews/TopProcessesView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tavrick {
namespace {

using test::AccessibilityRecorder;
using test::elementOf;

const Date now = Date{800'000'000};

// Reads the children in order and returns their names. A wrong role is recorded as a failure, but
// the walk goes on, so the caller still gets the whole list to compare. The list must not be null.
QStringList itemsOf(QAccessibleInterface* list) {
    QStringList items;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* item = list->child(i);
        EXPECT_EQ(item->role(), QAccessible::ListItem) << i;
        items << item->text(QAccessible::Name);
    }
    return items;
}

// Sizes are taken as doubles so that callers can write 500e9, then cut to whole bytes. Free and
// available get the same value, and only the path "/" marks the root volume.
VolumeReading volume(const std::string& path, const std::string& name, double total, double available) {
    VolumeReading v;
    v.url = directoryURL(path);
    v.name = name;
    v.total = static_cast<std::int64_t>(total);
    v.available = static_cast<std::int64_t>(available);
    v.free = static_cast<std::int64_t>(available);
    v.isRoot = path == "/";
    return v;
}

// One reading that serves the volume and the interface lists. The used space follows from the
// sizes: 500 GB less 200 GB is 300 GB for Root, and 32 less 30 is 2.00 GB for Stick. Only the
// sending rate of the interface is set, so its row is expected to read 0 KB/s downwards.
SystemReading storageAndNetwork() {
    SystemReading reading(now, 2);
    reading.volumes =
        std::vector<VolumeReading>{volume("/", "Root", 500e9, 200e9), volume("/media/usb", "Stick", 32e9, 30e9)};
    NetworkReading network;
    InterfaceReading wlan;
    wlan.id = "wlan0";
    wlan.displayName = "wlan0";
    wlan.kind = InterfaceKind::physical;
    wlan.medium = InterfaceMedium::wifi;
    wlan.isPrimary = true;
    wlan.addresses = {"10.0.0.2"};
    wlan.linkSpeed = 866'000'000;
    wlan.sentPerSecond = 1500;
    network.interfaces = {wlan};
    reading.network = network;
    return reading;
}

// Rates are in bytes per second and shown in decimal units, so 2000 reads as 2.00 KB/s.
TrafficMonitor::ProcessTraffic traffic(std::int32_t pid, const std::string& name, double in, double out) {
    TrafficMonitor::ProcessTraffic p;
    p.pid = pid;
    p.name = name;
    p.inPerSecond = in;
    p.outPerSecond = out;
    return p;
}

// The smaller process comes first on purpose for the ordering: the view has to sort by memory to
// put the editor on top. The count of 98 is separate from the two entries and ends up in the
// title. No disk rates are set, so the disk measure finds nobody busy.
ProcessesReading processes() {
    ProcessesReading part;
    ProcessUsage editor;
    editor.pid = 12;
    editor.name = "editor";
    // The unsigned 64-bit literal is needed, since 3 shifted by 30 does not fit a 32-bit int.
    // Memory is shown in binary units, so this is exactly 3.00 GB.
    editor.memory = 3ull << 30;
    ProcessUsage shell;
    shell.pid = 7;
    shell.name = "shell";
    shell.memory = 512ull << 20;
    part.processes = {shell, editor};
    part.count = 98;
    return part;
}

// Two apps keeping the machine awake, one for an hour and a half, and two
// accessories with their batteries.
SystemReading blockersAndAccessories() {
    // The first blocker began 5400 seconds before now and reads 1h 30m. The second has neither an
    // app name nor a start, so its row falls back to the process name and shows no duration.
    SystemReading reading(now, 2);
    reading.blockers = std::vector<SleepBlocker>{
        {"1", 41, "player", "Video Player", std::nullopt, SleepBlocker::Kind::display, "", now.adding(-5400)},
        {"2", 42, "backupd", "", std::nullopt, SleepBlocker::Kind::idle, "copying", std::nullopt}};
    using Category = AccessoryBattery::Category;
    reading.accessories =
        std::vector<AccessoryBattery>{{"a", "Buds", Category::headphones, {{"Left", 0.8, false}, {"Case", 0.15, true}}},
                                      {"b", "Mouse", Category::mouse, {{"Main", 0.55, false}}}};
    return reading;
}

// The one list inside a view that is not itself a list.
QWidget* onlyListIn(QWidget& view) {
    // Returns the first widget whose accessible role is a list, or null when there is none, which
    // the caller has to check. Widgets without an accessible element are skipped before the role
    // is read.
    for (QWidget* child : view.findChildren<QWidget*>())
        if (QAccessibleInterface* element = test::elementOf(child); element && element->role() == QAccessible::List)
            return child;
    return nullptr;
}

// The blocker list inside the sleep view.
QWidget* blockersIn(QWidget& view) {
    // Finds the list by its widget type instead of its role, so the result does not depend on what
    // else in the view might read as a list.
    return test::viewIn<ComponentWidget<BlockerList>>(view);
}

// One hour of history whose figures are for a minute. They are multiplied by the 60 minutes given
// to the hour: 3e9 bytes become 180 GB for Browser, and 2e6 become 120 MB for Mail.
HistorySlice culpritSlice() {
    HistorySlice slice;
    slice.start = now.adding(-3600);
    slice.end = now;
    slice.step = 3600;
    MinuteCulprits apps(slice.start);
    apps.network = {Culprit{"Browser", 3e9}, Culprit{"Mail", 2e6}};
    slice.culprits = {HourCulprits(slice.start, 60, apps)};
    return slice;
}

// Each painted list reads as a list named by its title, its rows as list
// items with the texts they show; a list without rows reads what it shows
// in their place as its one item.
TEST(ViewsReadAloud, PaintedListsReadTheirRowsAsItems) {
    test::PinnedLocale pinned(test::english24);
    AccessibilityRecorder recorder;
    // The checks below all ask for accessible elements, so the test stops here if accessibility is
    // not active.
    ASSERT_TRUE(AccessibilityRecorder::isOn());
    // Each scenario has its own monitor, because the expected lists contradict one another. The
    // factories below capture the monitors by reference, and the views are built on them, so the
    // monitors are declared first and outlive both.
    auto monitor = test::quietMonitor();
    monitor->apply(storageAndNetwork());
    auto powered = test::quietMonitor();
    powered->apply(blockersAndAccessories());
    auto disks = test::quietMonitor();
    SystemReading withDisks(now, 2);
    DiskReading vda;
    vda.id = "vda";
    vda.readBytesPerSecond = 4090;
    vda.writeBytesPerSecond = 692'000;
    DiskReading stick;
    stick.id = "sdb";
    stick.name = "USB Stick";
    stick.isExternal = true;
    withDisks.disks = std::vector<DiskReading>{vda, stick};
    disks->apply(withDisks);
    // With four disks the view changes from rows to tiles. A tile leaves out Internal or External
    // and names the stick by its id, sdb, where the row for two disks says "USB Stick".
    auto manyDisks = test::quietMonitor();
    SystemReading withManyDisks(now, 2);
    DiskReading sdc;
    sdc.id = "sdc";
    DiskReading sdd;
    sdd.id = "sdd";
    withManyDisks.disks = std::vector<DiskReading>{vda, stick, sdc, sdd};
    manyDisks->apply(withManyDisks);
    auto awake = test::quietMonitor();
    SystemReading nothingAwake(now, 2);
    // An empty list is not the same as a missing one. It says that blockers were looked for and
    // none found, which is what lets the view state that nothing keeps the computer awake.
    nothingAwake.blockers = std::vector<SleepBlocker>{};
    awake->apply(nothingAwake);
    test::settle();

    // Views are made by a function so that each is built inside the loop and destroyed before the
    // next, instead of all of them existing at once.
    struct Case {
        const char* view;
        std::function<std::unique_ptr<QWidget>()> make;
        QString name;
        QStringList items;
        QString description;
        // The list within the view made, when it is not the view itself.
        std::function<QWidget*(QWidget&)> listIn = [](QWidget& view) { return &view; };
    };
    // Three situations are kept apart: rows to read, a finished look that found none, whose
    // sentence is the single item, and no data so far, which gives no items at all. A view that
    // mixed up the last two would tell a listener that nothing is busy before anything was
    // measured.
    const Case cases[] = {
        {"top processes",
         [] {
             auto view = std::make_unique<TopProcessesView>(ProcessMeasure::memory, 5);
             view->setProcesses(processes());
             return view;
         },
         QStringLiteral("Top Processes, 98 processes"),
         {QStringLiteral("editor, 3.00 GB"), QStringLiteral("shell, 512 MB")},
         {}},
        {"top processes before the first reading",
         [] { return std::make_unique<TopProcessesView>(ProcessMeasure::disk, 5); },
         QStringLiteral("Disk Activity"),
         {},
         {}},
        {"top processes with none busy",
         [] {
             // The same processes as above under another measure. Both are idle on disk, so
             // neither gets a row, yet the title still counts 98.
             auto view = std::make_unique<TopProcessesView>(ProcessMeasure::disk, 5);
             view->setProcesses(processes());
             return view;
         },
         QStringLiteral("Disk Activity, 98 processes"),
         {QStringLiteral("No process is reading or writing")},
         {}},
        {"busiest apps looking back",
         [] {
             return std::make_unique<CulpritTotalsView>(
                 CulpritTotalsModel::lookBack(CulpritKind::network, 5, culpritSlice()));
         },
         QStringLiteral("Most traffic"),
         {QStringLiteral("Browser, 180 GB"), QStringLiteral("Mail, 120 MB")},
         {}},
        {"busiest apps of a span with none",
         [] {
             // A default slice holds no hours, so nothing can be ranked and the sentence takes the
             // place of the rows.
             return std::make_unique<CulpritTotalsView>(
                 CulpritTotalsModel::lookBack(CulpritKind::disk, 5, HistorySlice{}));
         },
         QStringLiteral("Most disk reads and writes"),
         {QStringLiteral("None were recorded then")},
         {}},
        {"volumes",
         [&monitor] { return std::make_unique<VolumeList>(*monitor, false); },
         QStringLiteral("Volumes"),
         {QStringLiteral("Root, 200 GB free, Used 300 GB, Free 200 GB"),
          QStringLiteral("Stick, 30.0 GB free, Used 2.00 GB, Free 30.0 GB")},
         {}},
        {"interfaces",
         [&monitor] { return std::make_unique<InterfaceList>(*monitor); },
         QStringLiteral("Interfaces"),
         {QStringLiteral("wlan0, \u2193 0 KB/s  \u2191 1.50 KB/s, 10.0.0.2 \u00B7 866 Mbit/s")},
         {}},
        {"top traffic",
         [] {
             auto view = std::make_unique<TopTraffic>(nullptr, 5);
             // The idle process moves no data and must not appear, so one item is expected from
             // two entries.
             view->setTraffic({traffic(3, "browser", 2000, 500), traffic(4, "idle", 0, 0)}, now, false);
             return view;
         },
         QStringLiteral("Top Processes"),
         {QStringLiteral("browser, \u2193 2.00 KB/s, \u2191 500 B/s")},
         {}},
        {"top traffic with none moving data",
         [] {
             // With only the idle process left, the list has counted and found nobody. That reads
             // differently from the next case, where no traffic was ever set.
             auto view = std::make_unique<TopTraffic>(nullptr, 5);
             view->setTraffic({traffic(4, "idle", 0, 0)}, now, false);
             return view;
         },
         QStringLiteral("Top Processes"),
         {QStringLiteral("No process is using the network")},
         {}},
        {"top traffic before the first count",
         [] { return std::make_unique<TopTraffic>(nullptr, 5); },
         QStringLiteral("Top Processes"),
         {},
         {}},
        {"apps keeping the machine awake",
         [&powered] { return std::make_unique<SleepView>(*powered, nullptr, false, 3, 1); },
         QStringLiteral("Keeping Awake"),
         {QStringLiteral("Video Player, Display on, 1h 30m"), QStringLiteral("backupd, Awake")},
         {},
         blockersIn},
        {"none keeping it awake",
         [&awake] { return std::make_unique<SleepView>(*awake, nullptr, false, 3, 1); },
         QStringLiteral("Keeping Awake"),
         {QStringLiteral("Nothing: the computer sleeps when idle")},
         {},
         blockersIn},
        {"disks under their activity chart",
         [&disks] { return std::make_unique<DiskActivity>(*disks, 130, 3600); },
         QStringLiteral("Disks"),
         {QStringLiteral("vda, Internal, Read 4.09 KB/s, Write 692 KB/s"),
          QStringLiteral("USB Stick, External, Read 0 KB/s, Write 0 KB/s")},
         {},
         onlyListIn},
        {"disks in tiles",
         [&manyDisks] { return std::make_unique<DiskActivity>(*manyDisks, 130, 3600); },
         QStringLiteral("Disks"),
         {QStringLiteral("vda, Read 4.09 KB/s, Write 692 KB/s"), QStringLiteral("sdb, Read 0 KB/s, Write 0 KB/s"),
          QStringLiteral("sdc, Read 0 KB/s, Write 0 KB/s"), QStringLiteral("sdd, Read 0 KB/s, Write 0 KB/s")},
         {},
         onlyListIn},
        {"accessories",
         [&powered] { return std::make_unique<AccessoryBatteries>(*powered, 46, false); },
         QStringLiteral("Accessories"),
         {QStringLiteral("Buds, Left: 80%, Case: 15%, charging"), QStringLiteral("Mouse, Battery: 55%")},
         {}},
        {"accessories, one line each",
         [&powered] { return std::make_unique<AccessoryBatteries>(*powered, 22, true); },
         QStringLiteral("Accessories"),
         {QStringLiteral("Buds, Left: 80%, Case: 15%, charging"), QStringLiteral("Mouse, Battery: 55%")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        std::unique_ptr<QWidget> view = c.make();
        // The rows' rectangles exist only once the view has a size and its layout has run, so it
        // is shown and settled before anything is asked of it.
        view->resize(320, 400);
        view->show();
        test::settle();
        // For most views this is the view itself. The sleep and disk views hold their list inside,
        // and a null result ends the test, since the following lines would dereference it.
        QWidget* shown = c.listIn(*view);
        ASSERT_TRUE(shown);
        QAccessibleInterface* list = elementOf(shown);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->role(), QAccessible::List);
        EXPECT_EQ(list->text(QAccessible::Name), c.name);
        EXPECT_EQ(itemsOf(list), c.items);
        EXPECT_EQ(list->text(QAccessible::Description), c.description);
        for (int i = 0; i < list->childCount(); ++i) {
            // Each row where it is painted, inside its list.
            const QRect row = list->child(i)->rect();
            // Qt gives accessible rectangles in screen coordinates, for the list as for its items,
            // so the two compare directly.
            EXPECT_TRUE(list->rect().contains(row)) << i;
            // Looking up the middle of a row must lead back to the same row. The pointers are
            // compared, so the list has to return the same object for an index each time it is
            // asked.
            EXPECT_EQ(list->childAt(row.center().x(), row.center().y()), list->child(i)) << i;
        }
    }
}

// A list the keyboard moves in: the row the arrows reach is the focused item,
// announced as such.
TEST(ViewsReadAloud, TheKeyboardsRowInAListIsItsFocusedItem) {
    test::PinnedLocale pinned(test::english24);
    AccessibilityRecorder recorder;
    auto monitor = test::quietMonitor();
    monitor->apply(storageAndNetwork());
    // Declared after the monitor it refers to, so it is destroyed before it.
    VolumeList list(*monitor, false);
    list.resize(320, 400);
    list.show();
    // Qt gives keyboard focus only inside the active window. Without this step setFocus would
    // merely be remembered, and no row would read as focused.
    QApplication::setActiveWindow(&list);
    list.setFocus();
    test::settle();
    QAccessibleInterface* element = elementOf(&list);
    // Stops the test unless both volumes are there, as the lines below reach for child 1.
    ASSERT_EQ(element->childCount(), 2);
    EXPECT_TRUE(element->child(0)->state().focused);
    EXPECT_EQ(element->focusChild(), element->child(0));

    // Taking the focus above may have been announced already. Clearing here leaves only what the
    // Down key causes.
    recorder.clear();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the new state can be read at once without
    // settling.
    QApplication::sendEvent(&list, &down);
    EXPECT_FALSE(element->child(0)->state().focused);
    EXPECT_TRUE(element->child(1)->state().focused);
    EXPECT_TRUE(element->child(1)->state().selected);
    bool announced = false;
    // The event names the list widget as its object and the row by its index from zero, so item 1
    // is the second row. Other events may come as well; one match is enough.
    for (const auto& seen : recorder.announcements())
        if (seen.type == QAccessible::Focus && seen.object == &list && seen.item == 1) announced = true;
    EXPECT_TRUE(announced);
}

// The keyboard walking a column of elements with the arrows: a list it comes
// to from below starts at its last row, from above at its first, whatever
// row it had; past either end the arrow is left to what holds the list, to
// go on to the element after or before.
TEST(ViewsReadAloud, ListsAreEnteredAtTheEndTheKeyboardComesFromAndPassTheArrowOnAtTheirEnds) {
    test::PinnedLocale pinned(test::english24);
    auto monitor = test::quietMonitor();
    monitor->apply(storageAndNetwork());
    // The widgets made with new below are handed to this column through its layout, which makes it
    // their parent and deletes them with it. It is declared after the monitor because the lists
    // inside refer to that.
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* before = new QPushButton(QStringLiteral("Before"));
    // The volumes give two rows and the interfaces one. With a single row the loops below send no
    // keys, so that list must pass on the very first arrow in either direction.
    std::vector<QWidget*> lists = {new VolumeList(*monitor, false), new InterfaceList(*monitor)};
    auto* after = new QPushButton(QStringLiteral("After"));
    layout->addWidget(before);
    for (QWidget* list : lists) layout->addWidget(list);
    layout->addWidget(after);
    column.resize(320, 800);
    column.show();
    QApplication::setActiveWindow(&column);
    test::settle();
    for (QWidget* list : lists) {
        SCOPED_TRACE(list->metaObject()->className());
        QAccessibleInterface* element = elementOf(list);
        const int rows = element->childCount();
        ASSERT_GE(rows, 1);
        // Returns -1 when no row has the focus, so a list that lost it fails the comparison
        // instead of passing for row 0.
        const auto focusedRow = [element, rows]() -> int {
            for (int row = 0; row < rows; ++row)
                if (element->child(row)->state().focused) return row;
            return -1;
        };
        // Qt offers a key press that a widget does not accept to its parent. A result of false
        // therefore means that neither the list nor the column took the arrow, which is what lets
        // it move on to the next element.
        const auto press = [list](int key) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(list, &event);
            return event.isAccepted();
        };
        // Down to the last row, then Up back to the first: the list's own.
        list->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(focusedRow(), 0);
        for (int row = 1; row < rows; ++row) EXPECT_TRUE(press(Qt::Key_Down));
        EXPECT_EQ(focusedRow(), rows - 1);
        EXPECT_FALSE(press(Qt::Key_Down)) << "Down past the last row was kept";
        // The arrow that was passed on must not have moved the row either.
        EXPECT_EQ(focusedRow(), rows - 1);
        // Coming back from below: the last row, though it was left there;
        // then from above: the first.
        after->setFocus(Qt::TabFocusReason);
        // Sent straight to the list while After holds the focus, and without checking whether they
        // are accepted. If the list moves on them it stands at the first row, and entering it from
        // below must still bring it to the last.
        for (int row = 1; row < rows; ++row) press(Qt::Key_Up);
        // The reason for the focus tells the list the direction: Backtab stands for coming from
        // below, Tab for coming from above.
        list->setFocus(Qt::BacktabFocusReason);
        EXPECT_EQ(focusedRow(), rows - 1);
        for (int row = 1; row < rows; ++row) EXPECT_TRUE(press(Qt::Key_Up));
        EXPECT_EQ(focusedRow(), 0);
        EXPECT_FALSE(press(Qt::Key_Up)) << "Up past the first row was kept";
        // Setting the focus on a widget that already has it sends no focus event. It has to go
        // elsewhere first, or the list would not notice being entered again.
        after->setFocus(Qt::TabFocusReason);
        list->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(focusedRow(), 0);
    }
}

// The Fan Boost curve reads as a chart named with the curve's temperatures
// and, once a temperature is known, where the machine is on it, in the unit
// the user chose.
TEST(ViewsReadAloud, TheFanCurveReadsItsPointsAndWhereTheMachineIs) {
    test::PinnedLocale pinned(test::english24);
    AccessibilityRecorder recorder;
    struct Case {
        const char* what;
        FanCurveChartModel model;
        bool fahrenheit;
        QString name;
    };
    // At 75 °C the curve from 60 to 90 is halfway, (75 - 60) / (90 - 60) = 50%. In the last case
    // the third value, 0.2, replaces that result, so 20% is read for the same temperature. Its
    // limits convert to 140 and 194 °F, and 75 °C to 167 °F.
    const Case cases[] = {
        {"no temperature yet",
         {FanCurve{60, 90}, std::nullopt, std::nullopt},
         false,
         QStringLiteral("Fan Boost curve: rises from 60 °C, full speed at 90 °C")},
        {"on the rise",
         {FanCurve{60, 90}, 75.0, std::nullopt},
         false,
         QStringLiteral("Fan Boost curve: rises from 60 °C, full speed at 90 °C, Now 75 °C: the fans at least 50% of "
                        "their range")},
        {"the helper's level, in Fahrenheit",
         {FanCurve{60, 90}, 75.0, 0.2},
         true,
         QStringLiteral("Fan Boost curve: rises from 140 °F, full speed at 194 °F, Now 167 °F: the fans at least 20% "
                        "of their range")},
    };
    // One chart serves all the cases, so each name must also replace the one before. A name kept
    // from an earlier model or unit would show up here.
    FanCurveChart chart;
    chart.resize(200, 54);
    chart.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chart.setModel(c.model, c.fahrenheit);
        test::settle();
        QAccessibleInterface* element = elementOf(&chart);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->role(), QAccessible::Chart);
        EXPECT_EQ(element->text(QAccessible::Name), c.name);
    }
}

// A chart keeps its series for its name, as every chart does; the title it
// stands under names the group that holds both.
TEST(ViewsReadAloud, ChartsAreNamedByTheirSeriesAndTheirTitleByTheGroup) {
    test::PinnedLocale pinned(test::english24);
    AccessibilityRecorder recorder;
    auto monitor = test::quietMonitor();
    SystemReading reading = storageAndNetwork();
    // The shared reading has no disks, so a default one is added for the activity chart to draw.
    reading.disks = std::vector<DiskReading>{DiskReading{}};
    monitor->apply(reading);
    // Two answers a minute apart give each latency series two points. The first argument belongs
    // to the router and the second to the internet, in the order the chart is expected to name
    // them.
    monitor->recordPings(Monitor::Ping::answered(0.002), Monitor::Ping::answered(0.02), now);
    monitor->recordPings(Monitor::Ping::answered(0.003), Monitor::Ping::answered(0.03), now.adding(60));
    test::settle();

    // The two names are kept apart so that a title ending up on the chart, or the series ending up
    // on the group, fails the test.
    struct Case {
        const char* view;
        std::function<std::unique_ptr<QWidget>()> make;
        QString group;
        QString chart;
    };
    const Case cases[] = {
        {"disk activity", [&monitor] { return std::make_unique<DiskActivity>(*monitor, 130, 3600); },
         QStringLiteral("Activity"), QStringLiteral("Read, Write")},
        {"latency", [&monitor] { return std::make_unique<LatencyChart>(*monitor, 80, 3600); },
         QStringLiteral("Latency"), QStringLiteral("Router, Internet")},
        {"space used", [&monitor] { return std::make_unique<VolumeSpaceChart>(*monitor, 60, 3600); },
         QStringLiteral("Space Used"), QStringLiteral("Used")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        std::unique_ptr<QWidget> view = c.make();
        view->resize(320, 400);
        view->show();
        test::settle();
        QAccessibleInterface* group = elementOf(view.get());
        EXPECT_EQ(group->role(), QAccessible::Grouping);
        EXPECT_EQ(group->text(QAccessible::Name), c.group);
        const auto charts = view->findChildren<HistoryChart*>();
        // Without a chart the loop below would check nothing and pass, so an empty result ends the
        // test.
        ASSERT_FALSE(charts.isEmpty());
        for (HistoryChart* chart : charts) {
            QAccessibleInterface* element = elementOf(chart);
            EXPECT_EQ(element->role(), QAccessible::Chart);
            EXPECT_EQ(element->text(QAccessible::Name), c.chart);
            // The chart reads as a single element, with no children for its points or series.
            EXPECT_EQ(element->childCount(), 0);
        }
    }
}

} // namespace
} // namespace tavrick
