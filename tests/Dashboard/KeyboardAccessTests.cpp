// The Processes and Connections pages as a keyboard and a screen reader
// meet them in the dashboard: every control reached and left with Tab, the
// current cell kept while the rows refresh, sorting from the keyboard and
// from the reader, and what the controls are named.

#include "Style/ThemeColor.h"
#include "Components/Support/SortHeader.h"
#include "Connections/ConnectionsPage.h"
#include "Dashboard/SpanMenu.h"
#include "Dashboard/Pages/ProcessesPage.h"
#include "Dashboard/Pages/WeekPage.h"
#include "ModuleViews/Network/ConnectionView.h"

#include "ModuleViews/Network/InterfaceList.h"
#include "ModuleViews/Storage/VolumeList.h"

#include "AccessibilityRecorder.h"
#include "DashboardControlsRig.h"
#include "FocusMarks.h"
#include "EventLoopWait.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace tavrick {
namespace {

using test::AccessibilityRecorder;
using test::DashboardControls;

ProcessUsage busyProcess(std::int32_t pid, const char* name, double cpu) {
    ProcessUsage usage;
    usage.pid = pid;
    usage.name = name;
    usage.cpu = cpu;
    usage.memory = static_cast<std::uint64_t>(pid) << 20;
    usage.isExact = true;
    return usage;
}

// A reading of these processes, by pid, name and CPU share.
SystemReading processReading(const std::vector<std::tuple<std::int32_t, const char*, double>>& processes) {
    SystemReading reading = test::laptopReading(Date::now());
    reading.processes = ProcessesReading{};
    for (const auto& [pid, name, cpu] : processes) reading.processes->processes.push_back(busyProcess(pid, name, cpu));
    reading.processes->count = static_cast<std::int64_t>(processes.size());
    return reading;
}

// Counts the Escape presses that reach the widget it watches: what a
// control did not keep goes on to its parents.
class EscapeCounter : public QObject {
public:
    explicit EscapeCounter(int& count) : count_(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) ++count_;
        return false;
    }

private:
    int& count_;
};

struct KeyboardAccess : DashboardControls {
    // The page shown in the window, its window active so that keys reach it.
    template <typename Page> Page* showPage(DashboardPage which) {
        DashboardWindow* window = show(which);
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return qobject_cast<Page*>(window->page());
    }
    static QWidget* focused() { return QApplication::focusWidget(); }
};

// ---- the Processes table -------------------------------------------------

// On the Processes page the search field stands in the toolbar above the
// column titles: Tab reaches it before them and the rows, as on the
// Connections page, and Shift+Tab from the titles goes back to it.
TEST_F(KeyboardAccess, TheProcessSearchComesBeforeTheTitlesAndTheRows) {
    auto* page = showPage<ProcessesPage>(DashboardPage::processes);
    ASSERT_TRUE(page);
    QLineEdit* search = page->searchField();
    ASSERT_TRUE(search && search->isVisible());
    search->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), search);
    QTest::keyClick(search, Qt::Key_Tab);
    EXPECT_EQ(focused(), page->sortHeader()) << "Tab from the search field";
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), page->table());
    QTest::keyClick(focused(), Qt::Key_Backtab);
    QTest::keyClick(focused(), Qt::Key_Backtab);
    EXPECT_EQ(focused(), search) << "Shift+Tab from the titles";
    // From the sidebar, the search field comes before anything of the page.
    DashboardWindow* window = dashboard->window();
    window->sidebar()->setFocus(Qt::TabFocusReason);
    for (int step = 0; step < 20 && focused() != search; ++step) {
        ASSERT_FALSE(focused() == page->sortHeader() || focused() == page->table())
            << "the page's controls came before its search field";
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    EXPECT_EQ(focused(), search);
}

// Tab leaves the table for the next control and Shift+Tab for the one
// before; the arrows move in it; Escape goes on to the window. Nothing the
// table holds takes Tab from the keyboard.
TEST_F(KeyboardAccess, TabAndShiftTabLeaveTheProcessTableAndArrowsMoveInIt) {
    monitor->apply(processReading({{10, "compositor", 0.3}, {11, "worker", 0.2}, {12, "indexer", 0.1}}));
    auto* page = showPage<ProcessesPage>(DashboardPage::processes);
    ASSERT_TRUE(page);
    QTableView* table = page->table();
    table->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), table);
    // Focus makes the first row current; Down goes to the second.
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1);
    EXPECT_EQ(page->selection(), 11);
    QTest::keyClick(table, Qt::Key_Right);
    EXPECT_EQ(table->currentIndex().column(), 1);
    EXPECT_EQ(focused(), table);

    int escapes = 0;
    EscapeCounter seen(escapes);
    page->installEventFilter(&seen);
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1) << "Escape stayed in the table";
    page->removeEventFilter(&seen);

    QTest::keyClick(table, Qt::Key_Tab);
    ASSERT_NE(focused(), nullptr);
    EXPECT_NE(focused(), table);
    EXPECT_FALSE(table->isAncestorOf(focused()));
    EXPECT_EQ(table->currentIndex().row(), 1) << "Tab moved in the table";
    QTest::keyClick(focused(), Qt::Key_Backtab);
    EXPECT_EQ(focused(), table);
    QTest::keyClick(table, Qt::Key_Backtab);
    ASSERT_NE(focused(), nullptr);
    EXPECT_NE(focused(), table);
    EXPECT_FALSE(table->isAncestorOf(focused()));
    EXPECT_EQ(page->selection(), 11);
}

// Each reading refreshes the rows. A reader standing on a cell of the
// selected process stays on that cell, in its column; the current cell
// moves only when the process changed rank, and then with it.
TEST_F(KeyboardAccess, AReadingKeepsTheCurrentCellAndMovesItOnlyWithItsProcess) {
    monitor->apply(processReading({{10, "compositor", 0.3}, {11, "worker", 0.2}, {12, "indexer", 0.1}}));
    auto* page = showPage<ProcessesPage>(DashboardPage::processes);
    ASSERT_TRUE(page);
    QTableView* table = page->table();
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_Down);
    for (int step = 0; step < 2; ++step) QTest::keyClick(table, Qt::Key_Right);
    ASSERT_EQ(page->selection(), 11);
    const int column = table->currentIndex().column();
    ASSERT_EQ(column, 2);

    int moves = 0;
    QObject::connect(table->selectionModel(), &QItemSelectionModel::currentChanged, page, [&moves] { ++moves; });
    const auto takeMoves = [&moves] { return std::exchange(moves, 0); };
    // The same ranks, new figures: nothing moves, nothing is told.
    monitor->apply(processReading({{10, "compositor", 0.35}, {11, "worker", 0.25}, {12, "indexer", 0.05}}));
    EXPECT_EQ(table->currentIndex().row(), 1);
    EXPECT_EQ(table->currentIndex().column(), column);
    EXPECT_EQ(takeMoves(), 0);
    // The worker climbs to the top: the current cell follows it, in its column.
    monitor->apply(processReading({{10, "compositor", 0.1}, {11, "worker", 0.5}, {12, "indexer", 0.05}}));
    EXPECT_EQ(table->currentIndex().row(), 0);
    EXPECT_EQ(table->currentIndex().column(), column);
    EXPECT_TRUE(table->selectionModel()->isRowSelected(0, {}));
    EXPECT_EQ(takeMoves(), 1);
    // A process that ends below it changes nothing where the reader stands.
    monitor->apply(processReading({{10, "compositor", 0.1}, {11, "worker", 0.5}}));
    EXPECT_EQ(table->currentIndex().row(), 0);
    EXPECT_EQ(table->currentIndex().column(), column);
    EXPECT_EQ(takeMoves(), 0);
    EXPECT_EQ(page->selection(), 11);
}

// The Connections tree refreshes every two seconds. A reader standing on
// a cell stays on it, in its column, while its socket stays, wherever the
// busier sockets move it; the open processes stay open.
TEST_F(KeyboardAccess, ARefreshKeepsTheConnectionsCurrentCell) {
    const auto sample = [this](std::uint64_t curl, std::uint64_t sync) {
        traffic->apply({NetTopProcess{"curl", 312, 0, 0, {test::liveSocket("203.0.113.5", 50000, curl)}},
                        NetTopProcess{"sync",
                                      313,
                                      0,
                                      0,
                                      {test::liveSocket("203.0.113.9", 50001, sync),
                                       test::liveSocket("192.168.1.30", 50002, sync / 10)}}},
                       true);
    };
    auto* page = showPage<ConnectionsPage>(DashboardPage::connections);
    ASSERT_TRUE(page);
    sample(1000, 500);
    sample(2000, 5000);
    page->refreshNow();
    QTreeView* tree = page->table();
    ConnectionTableModel& model = page->tableModel();
    ASSERT_EQ(model.rowCount(), 2);
    // sync moves most: first. Its first socket, in the Service column.
    const QModelIndex sync = model.index(0, 0);
    ASSERT_EQ(model.data(sync, Qt::DisplayRole).toString(), QStringLiteral("sync"));
    tree->expand(sync);
    tree->setFocus(Qt::TabFocusReason);
    tree->setCurrentIndex(model.index(0, ConnectionTableModel::service, sync));
    const std::string socket = model.data(tree->currentIndex(), ConnectionTableModel::idRole).toString().toStdString();
    int moves = 0;
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, page, [&moves] { ++moves; });

    // curl overtakes sync: the reader's socket moves down a process.
    sample(3000 + 50000, 5000 + 1000);
    page->refreshNow();
    ASSERT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("curl"));
    EXPECT_EQ(model.data(tree->currentIndex(), ConnectionTableModel::idRole).toString().toStdString(), socket);
    EXPECT_EQ(tree->currentIndex().column(), int(ConnectionTableModel::service));
    EXPECT_TRUE(tree->isExpanded(model.index(1, 0)));
    EXPECT_EQ(moves, 0);
    // Again, nothing moving.
    sample(3000 + 50000 + 1, 5000 + 1000 + 1);
    page->refreshNow();
    EXPECT_EQ(model.data(tree->currentIndex(), ConnectionTableModel::idRole).toString().toStdString(), socket);
    EXPECT_EQ(tree->currentIndex().column(), int(ConnectionTableModel::service));
    EXPECT_EQ(moves, 0);
}

// ---- sorting by a column --------------------------------------------------

// Where each page's titles and table are, and what it sorts by now: the
// column and whether the order is reversed from where a first press starts.
struct SortablePage {
    const char* name;
    DashboardPage page;
    std::function<SortHeader*(QWidget*)> header;
    std::function<QAbstractItemView*(QWidget*)> table;
    std::function<std::pair<int, bool>(QWidget*)> sortedBy;
};

std::vector<SortablePage> sortablePages() {
    return {
        {"processes", DashboardPage::processes,
         [](QWidget* page) { return qobject_cast<ProcessesPage*>(page)->sortHeader(); },
         [](QWidget* page) -> QAbstractItemView* { return qobject_cast<ProcessesPage*>(page)->table(); },
         [](QWidget* page) {
             const ProcessSortKey first = qobject_cast<ProcessesPage*>(page)->sortOrder().front();
             return std::pair(static_cast<int>(first.column), first.descending);
         }},
        {"connections", DashboardPage::connections,
         [](QWidget* page) { return qobject_cast<ConnectionsPage*>(page)->sortHeader(); },
         [](QWidget* page) -> QAbstractItemView* { return qobject_cast<ConnectionsPage*>(page)->table(); },
         [](QWidget* page) {
             const ConnectionRows::SortOrder sort = qobject_cast<ConnectionsPage*>(page)->options().sort;
             int column = -1;
             for (int c = 0; c < ConnectionTableModel::columns; ++c)
                 if (ConnectionTableModel::sortKey(c) == sort.key) column = c;
             return std::pair(column, sort.descending);
         }},
    };
}

// The column titles are one Tab stop before the rows: Left and Right move
// between them, Space sorts by the one in focus and Return turns the order
// round; Tab goes on to the rows, and Escape is not kept.
TEST_F(KeyboardAccess, TheTitlesSortFromTheKeyboard) {
    for (const SortablePage& c : sortablePages()) {
        SCOPED_TRACE(c.name);
        QWidget* page = showPage<QWidget>(c.page);
        ASSERT_TRUE(page);
        SortHeader* header = c.header(page);
        QAbstractItemView* table = c.table(page);
        ASSERT_TRUE(header && table);
        EXPECT_TRUE(header->isVisible());
        table->setFocus(Qt::TabFocusReason);
        QTest::keyClick(table, Qt::Key_Backtab);
        ASSERT_EQ(focused(), header) << "Shift+Tab from the rows does not reach the titles";
        EXPECT_EQ(header->focusedSection(), 0);
        QTest::keyClick(header, Qt::Key_Right);
        QTest::keyClick(header, Qt::Key_Right);
        QTest::keyClick(header, Qt::Key_Left);
        QTest::keyClick(header, Qt::Key_Right);
        ASSERT_EQ(header->focusedSection(), 2);
        QTest::keyClick(header, Qt::Key_Space);
        EXPECT_EQ(c.sortedBy(page), std::pair(2, false));
        EXPECT_EQ(header->sortIndicatorSection(), 2);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QTest::keyClick(header, Qt::Key_Return);
        EXPECT_EQ(c.sortedBy(page), std::pair(2, true));
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QTest::keyClick(header, Qt::Key_End);
        EXPECT_EQ(header->focusedSection(), header->count() - 1);
        QTest::keyClick(header, Qt::Key_Home);
        EXPECT_EQ(header->focusedSection(), 0);
        EXPECT_EQ(focused(), header);

        int escapes = 0;
        EscapeCounter seen(escapes);
        page->installEventFilter(&seen);
        QTest::keyClick(header, Qt::Key_Escape);
        page->removeEventFilter(&seen);
        EXPECT_EQ(escapes, 1) << "Escape stayed in the titles";
        QTest::keyClick(header, Qt::Key_Tab);
        EXPECT_EQ(focused(), table);
        // A click sorts as well, and leaves the keyboard where it was.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
        EXPECT_EQ(c.sortedBy(page), std::pair(1, false));
        EXPECT_EQ(focused(), table);
    }
}

// A screen reader finds each title as a column header named by it, in the
// order shown, with a press action that sorts by it and a description of
// the order it sorts in.
TEST_F(KeyboardAccess, EachTitleIsAColumnHeaderWhosePressSorts) {
    for (const SortablePage& c : sortablePages()) {
        SCOPED_TRACE(c.name);
        QWidget* page = showPage<QWidget>(c.page);
        ASSERT_TRUE(page);
        SortHeader* header = c.header(page);
        QAccessibleInterface* titles = QAccessible::queryAccessibleInterface(header);
        ASSERT_TRUE(titles);
        // Their holder is passed over unspoken: what they do is its
        // description, not a name read before each title.
        EXPECT_TRUE(titles->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(titles->text(QAccessible::Description).isEmpty());
        // Read before the rows they title, as they stand.
        QAccessibleInterface* around = titles->parent();
        ASSERT_TRUE(around);
        EXPECT_LT(around->indexOfChild(titles),
                  around->indexOfChild(QAccessible::queryAccessibleInterface(c.table(page))));
        ASSERT_EQ(titles->childCount(), header->count());
        for (int index = 0; index < titles->childCount(); ++index) {
            QAccessibleInterface* title = titles->child(index);
            ASSERT_TRUE(title);
            SCOPED_TRACE(title->text(QAccessible::Name).toStdString());
            EXPECT_EQ(title->role(), QAccessible::ColumnHeader);
            EXPECT_EQ(title->text(QAccessible::Name), header->model()->headerData(index, Qt::Horizontal).toString());
            EXPECT_EQ(title->parent(), titles);
            EXPECT_EQ(titles->indexOfChild(title), index);
            EXPECT_TRUE(title->rect().isValid());
            QAccessibleActionInterface* actions = title->actionInterface();
            ASSERT_TRUE(actions);
            ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
        const int column = header->count() - 1;
        QAccessibleInterface* last = titles->child(column);
        last->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(c.sortedBy(page), std::pair(column, false));
        EXPECT_EQ(last->text(QAccessible::Description), QStringLiteral("Sorted in ascending order"));
        last->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(c.sortedBy(page), std::pair(column, true));
        EXPECT_EQ(last->text(QAccessible::Description), QStringLiteral("Sorted in descending order"));
        EXPECT_TRUE(titles->child(0)->text(QAccessible::Description).isEmpty());
        // The one the keyboard stands on is the group's focus.
        header->setFocus(Qt::TabFocusReason);
        header->setFocusedSection(1);
        ASSERT_TRUE(titles->focusChild());
        EXPECT_EQ(titles->focusChild(), titles->child(1));
        EXPECT_TRUE(titles->child(1)->state().focused);
        EXPECT_FALSE(titles->child(0)->state().focused);
    }
}

// ---- what a screen reader is told as the rows refresh -----------------------

// A volume of a reading, by mount point and name.
VolumeReading volumeAt(const std::string& path, const std::string& name) {
    VolumeReading volume;
    volume.url = directoryURL(path);
    volume.name = name;
    volume.total = 500'000'000'000;
    volume.available = volume.free = 200'000'000'000;
    volume.isRoot = path == "/";
    return volume;
}

// An interface of a reading with an address.
InterfaceReading interfaceNamed(const std::string& id, const std::string& address) {
    InterfaceReading interface;
    interface.id = id;
    interface.displayName = id;
    interface.kind = InterfaceKind::physical;
    interface.medium = InterfaceMedium::ethernet;
    interface.addresses = {address};
    return interface;
}

// A reading of the laptop with these volumes and interfaces.
SystemReading deviceReading(std::vector<VolumeReading> volumes, std::vector<InterfaceReading> interfaces) {
    SystemReading reading = test::laptopReading(Date::now());
    reading.volumes = std::move(volumes);
    reading.network->interfaces = std::move(interfaces);
    return reading;
}

// The focus announcements since the recorder was cleared: which element
// (the view itself, -1, or its item) of which view, in order.
std::vector<std::pair<const QObject*, int>> focusesTold(const AccessibilityRecorder& recorder) {
    std::vector<std::pair<const QObject*, int>> told;
    for (const auto& seen : recorder.announcements())
        if (seen.type == QAccessible::Focus) told.emplace_back(seen.object.data(), seen.item);
    return told;
}

// The keyboard stands on a process of the CPU-sorted table while readings
// move it up and down, end the process above it, and shrink and grow the
// table under it: the current cell follows the process and the reader is
// told nothing, as it is when the process keeps its row. The user's own
// move to the next row is told, once.
TEST_F(KeyboardAccess, ARowThatMovesKeepsTheFocusAndTheReaderIsToldOnlyOfTheUsersMoves) {
    AccessibilityRecorder recorder;
    monitor->apply(processReading({{10, "compositor", 0.3}, {11, "worker", 0.2}, {12, "indexer", 0.1}}));
    auto* page = showPage<ProcessesPage>(DashboardPage::processes);
    ASSERT_TRUE(page);
    QTableView* table = page->table();
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Right);
    QApplication::processEvents();
    ASSERT_EQ(page->selection(), 11);

    recorder.clear();
    const std::vector<std::vector<std::tuple<std::int32_t, const char*, double>>> readings = {
        {{10, "compositor", 0.3}, {11, "worker", 0.25}, {12, "indexer", 0.1}}, // where it was
        {{10, "compositor", 0.1}, {11, "worker", 0.5}, {12, "indexer", 0.05}}, // to the top
        {{10, "compositor", 0.6}, {11, "worker", 0.1}, {12, "indexer", 0.3}},  // to the bottom
        {{11, "worker", 0.1}, {12, "indexer", 0.3}},                           // one above it ends
        {{11, "worker", 0.1}, {12, "indexer", 0.3}, {13, "newcomer", 0.2}},    // one comes above it
    };
    for (const auto& processes : readings) {
        monitor->apply(processReading(processes));
        QApplication::processEvents();
        ASSERT_EQ(page->selection(), 11);
        EXPECT_EQ(table->currentIndex().row(), page->model()->rowOf(11));
        EXPECT_EQ(table->currentIndex().column(), 1);
    }
    EXPECT_EQ(recorder.countWithItems(QAccessible::Focus, table), 0) << "a refresh told the reader of a cell";

    // The user moves up a row: that is told, once, of the cell moved to.
    QTest::keyClick(table, Qt::Key_Up);
    QApplication::processEvents();
    const auto told = focusesTold(recorder);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front().first, table);
    QAccessibleInterface* cell = test::elementOf(table)->child(told.front().second);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->state().focused);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("13"));
}

// The keyboard comes back to the table after the rows were scrolled away
// from its current process: the row comes into view with it, so the mark a
// sighted user sees is on the row the reader reads. A click keeps the
// rows where they are, its own row under the pointer.
TEST_F(KeyboardAccess, TheKeyboardComingBackToTheTableBringsItsCurrentRowIntoView) {
    std::vector<std::tuple<std::int32_t, const char*, double>> processes;
    for (std::int32_t pid = 100; pid < 300; ++pid) processes.emplace_back(pid, "worker", (400 - pid) / 1000.0);
    monitor->apply(processReading(processes));
    auto* page = showPage<ProcessesPage>(DashboardPage::processes);
    ASSERT_TRUE(page);
    QTableView* table = page->table();
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    QApplication::processEvents();
    const QModelIndex current = table->currentIndex();
    ASSERT_TRUE(current.isValid());
    ASSERT_GT(current.row(), 150);
    const auto inView = [&] { return table->viewport()->rect().intersects(table->visualRect(table->currentIndex())); };
    ASSERT_TRUE(inView());

    for (const Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason, Qt::MouseFocusReason}) {
        SCOPED_TRACE(reason);
        page->searchField()->setFocus(Qt::TabFocusReason);
        table->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        ASSERT_FALSE(inView());
        table->setFocus(reason);
        ASSERT_EQ(focused(), table);
        QApplication::processEvents();
        EXPECT_EQ(table->currentIndex(), current);
        EXPECT_EQ(inView(), reason != Qt::MouseFocusReason);
    }
}

// The keyboard coming to the column titles or the rows hears where it
// lands: the title in focus, or the current cell, each told after the
// titles or the table themselves (what is told last is what a reader
// reads), on both pages.
TEST_F(KeyboardAccess, TheKeyboardComingToTheTitlesOrTheRowsIsToldWhereItLands) {
    AccessibilityRecorder recorder;
    monitor->apply(processReading({{10, "compositor", 0.3}, {11, "worker", 0.2}}));
    for (const SortablePage& c : sortablePages()) {
        SCOPED_TRACE(c.name);
        QWidget* page = showPage<QWidget>(c.page);
        ASSERT_TRUE(page);
        if (auto* connections = qobject_cast<ConnectionsPage*>(page)) {
            for (const std::uint64_t received : {1000, 2000})
                traffic->apply({NetTopProcess{"curl", 312, 0, 0, {test::liveSocket("203.0.113.5", 50000, received)}}},
                               true);
            connections->refreshNow();
        }
        SortHeader* header = c.header(page);
        QAbstractItemView* table = c.table(page);
        // Arriving, leaving, and arriving again with a current cell.
        for (int visit = 0; visit < 2; ++visit) {
            SCOPED_TRACE(visit);
            table->setFocus(Qt::TabFocusReason);
            QTest::keyClick(table, Qt::Key_Backtab);
            ASSERT_EQ(focused(), header);
            recorder.clear();
            QTest::keyClick(header, Qt::Key_Right);
            QTest::keyClick(header, Qt::Key_Backtab);
            QTest::keyClick(focused(), Qt::Key_Tab);
            ASSERT_EQ(focused(), header);
            QApplication::processEvents();
            auto told = focusesTold(recorder);
            ASSERT_FALSE(told.empty());
            EXPECT_EQ(told.back(), (std::pair<const QObject*, int>(header, header->focusedSection())))
                << "the title in focus, last";
            // The titles' holder, told by Qt as it takes the keyboard, is
            // passed over by a reader: no name, and a role it does not say
            // (a named panel was read before every title).
            for (const auto& [object, item] : told) {
                if (object != header || item >= 0) continue;
                QAccessibleInterface* holder = test::elementOf(header);
                // Qt's client area: a filler to the platform's readers.
                EXPECT_EQ(holder->role(), QAccessible::Client);
                EXPECT_EQ(holder->text(QAccessible::Name), QString());
                EXPECT_FALSE(holder->text(QAccessible::Description).isEmpty());
            }
            QAccessibleInterface* title = test::elementOf(header)->child(header->focusedSection());
            ASSERT_TRUE(title);
            EXPECT_EQ(title->role(), QAccessible::ColumnHeader);
            EXPECT_EQ(title->text(QAccessible::Name),
                      header->model()->headerData(header->focusedSection(), Qt::Horizontal).toString());
            EXPECT_TRUE(title->state().focused);

            recorder.clear();
            QTest::keyClick(header, Qt::Key_Tab);
            ASSERT_EQ(focused(), table);
            QApplication::processEvents();
            told = focusesTold(recorder);
            ASSERT_FALSE(told.empty());
            QAccessibleInterface* element = test::elementOf(table);
            ASSERT_TRUE(element->focusChild());
            const std::pair<const QObject*, int> cell(table, element->indexOfChild(element->focusChild()));
            EXPECT_EQ(told.back(), cell) << "the current cell, last";
            EXPECT_TRUE(std::find(told.begin(), told.end(), std::pair<const QObject*, int>(table, -1)) != told.end())
                << "the table itself";
            QTest::keyClick(table, Qt::Key_Down);
        }
    }
}

// Sorting from the titles tells a screen reader the new order, once, as
// the rows take it: by which column and which way, from the keyboard and
// from a click alike. The keyboard stays on its title.
TEST_F(KeyboardAccess, SortingTellsTheReaderTheNewOrder) {
    AccessibilityRecorder recorder;
    for (const SortablePage& c : sortablePages()) {
        SCOPED_TRACE(c.name);
        QWidget* page = showPage<QWidget>(c.page);
        ASSERT_TRUE(page);
        SortHeader* header = c.header(page);
        header->setFocus(Qt::TabFocusReason);
        QTest::keyClick(header, Qt::Key_End);
        QApplication::processEvents();
        const int last = header->count() - 1;
        const QString title = header->model()->headerData(last, Qt::Horizontal).toString();
        const auto said = [&recorder] {
            QStringList notices;
            for (const auto& seen : recorder.announcements())
                if (seen.type == QAccessible::ObjectShow && seen.role == QAccessible::Notification)
                    notices << seen.name;
            return notices;
        };
        for (const auto& [key, order] : {std::pair(Qt::Key_Space, QStringLiteral("ascending")),
                                         std::pair(Qt::Key_Return, QStringLiteral("descending"))}) {
            recorder.clear();
            QTest::keyClick(header, key);
            QApplication::processEvents();
            EXPECT_EQ(said(), QStringList{QStringLiteral("Rows sorted by %1, in %2 order").arg(title, order)});
            EXPECT_EQ(focused(), header);
            EXPECT_EQ(recorder.countWithItems(QAccessible::Focus, header), 0) << "the keyboard moved";
        }
        recorder.clear();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
        EXPECT_EQ(said(), QStringList{QStringLiteral("Rows sorted by %1, in ascending order")
                                          .arg(header->model()->headerData(1, Qt::Horizontal).toString())});
    }
}

// Where the keyboard is while a view refreshes: another control of the
// dashboard, or another window in front of it (as Settings is).
enum class Elsewhere { inTheDashboard, inAnotherWindow };

// A view that keeps a current item through refreshes, on its page.
struct RefreshedView {
    const char* name;
    DashboardPage page;
    // The view, its current item made by the keyboard.
    std::function<QWidget*(KeyboardAccess&, QWidget* page)> visit;
    // A control of the dashboard away from the view.
    std::function<QWidget*(KeyboardAccess&, QWidget* page)> away;
    // Refreshes that move the view's current item, or take it away.
    std::function<void(KeyboardAccess&, QWidget* page)> refresh;
};

std::vector<RefreshedView> refreshedViews() {
    const auto keysOn = [](QWidget* view, std::initializer_list<Qt::Key> keys) {
        view->setFocus(Qt::TabFocusReason);
        for (const Qt::Key key : keys) QTest::keyClick(view, key);
        QApplication::processEvents();
        return view;
    };
    const auto sample = [](KeyboardAccess& rig, std::uint64_t curl, std::uint64_t sync, bool both) {
        std::vector<NetTopConnection> sockets{test::liveSocket("203.0.113.9", 50001, sync)};
        if (both) sockets.push_back(test::liveSocket("192.168.1.30", 50002, sync / 10));
        rig.traffic->apply({NetTopProcess{"curl", 312, 0, 0, {test::liveSocket("203.0.113.5", 50000, curl)}},
                            NetTopProcess{"sync", 313, 0, 0, sockets}},
                           true);
    };
    return {
        {"process table", DashboardPage::processes,
         [keysOn](KeyboardAccess& rig, QWidget* page) -> QWidget* {
             rig.monitor->apply(processReading({{10, "compositor", 0.3}, {11, "worker", 0.2}, {12, "indexer", 0.1}}));
             return keysOn(qobject_cast<ProcessesPage*>(page)->table(), {Qt::Key_Down, Qt::Key_Right});
         },
         [](KeyboardAccess&, QWidget* page) -> QWidget* { return qobject_cast<ProcessesPage*>(page)->searchField(); },
         [](KeyboardAccess& rig, QWidget*) {
             rig.monitor->apply(processReading({{10, "compositor", 0.1}, {11, "worker", 0.5}, {12, "indexer", 0.05}}));
             rig.monitor->apply(processReading({{10, "compositor", 0.6}, {11, "worker", 0.1}, {12, "indexer", 0.3}}));
             rig.monitor->apply(processReading({{11, "worker", 0.1}, {12, "indexer", 0.3}}));
             rig.monitor->apply(processReading({{12, "indexer", 0.3}}));
         }},
        {"connections tree", DashboardPage::connections,
         [keysOn, sample](KeyboardAccess& rig, QWidget* page) -> QWidget* {
             auto* connections = qobject_cast<ConnectionsPage*>(page);
             sample(rig, 1000, 500, true);
             sample(rig, 2000, 5000, true);
             connections->refreshNow();
             QTreeView* tree = connections->table();
             tree->expand(tree->model()->index(0, 0));
             return keysOn(tree, {Qt::Key_Down, Qt::Key_Down});
         },
         [](KeyboardAccess&, QWidget* page) -> QWidget* { return qobject_cast<ConnectionsPage*>(page)->sortHeader(); },
         [sample](KeyboardAccess& rig, QWidget* page) {
             auto* connections = qobject_cast<ConnectionsPage*>(page);
             sample(rig, 3000 + 50000, 5000 + 1000, true);
             connections->refreshNow();
             sample(rig, 3000 + 50001, 5000 + 1001, false);
             connections->refreshNow();
         }},
        {"volumes", DashboardPage::disk,
         [keysOn](KeyboardAccess& rig, QWidget* page) -> QWidget* {
             rig.monitor->apply(deviceReading({volumeAt("/", "Root"), volumeAt("/media/usb", "Stick")}, {}));
             return keysOn(test::viewIn<VolumeList>(*page), {Qt::Key_Down});
         },
         [](KeyboardAccess& rig, QWidget*) -> QWidget* { return rig.dashboard->window()->sidebar(); },
         [](KeyboardAccess& rig, QWidget*) { rig.monitor->apply(deviceReading({volumeAt("/", "Root")}, {})); }},
        {"interfaces", DashboardPage::network,
         [keysOn](KeyboardAccess& rig, QWidget* page) -> QWidget* {
             rig.monitor->apply(
                 deviceReading({}, {interfaceNamed("eth0", "192.0.2.2"), interfaceNamed("eth1", "192.0.2.3")}));
             return keysOn(test::viewIn<InterfaceList>(*page), {Qt::Key_Down});
         },
         [](KeyboardAccess& rig, QWidget*) -> QWidget* { return rig.dashboard->window()->sidebar(); },
         [](KeyboardAccess& rig, QWidget*) {
             rig.monitor->apply(deviceReading({}, {interfaceNamed("eth0", "192.0.2.2")}));
         }},
        {"sidebar", DashboardPage::cpu,
         [keysOn](KeyboardAccess& rig, QWidget*) -> QWidget* { return keysOn(rig.dashboard->window()->sidebar(), {}); },
         [](KeyboardAccess& rig, QWidget*) -> QWidget* { return rig.dashboard->window()->spanMenu(); },
         [](KeyboardAccess& rig, QWidget*) {
             rig.dashboard->model().setSidebarSelection(SidebarItem::thisMac(DashboardPage::memory));
             rig.dashboard->model().setSidebarSelection(SidebarItem::thisMac(DashboardPage::overview));
         }},
    };
}

// A view the keyboard is not in tells a screen reader of no focus, however
// its rows refresh under a current item the keyboard left there: with the
// keyboard on another control of the dashboard, or in another window in
// front of it.
TEST_F(KeyboardAccess, AViewWithoutTheKeyboardTellsOfNoFocusAsItRefreshes) {
    AccessibilityRecorder recorder;
    for (const RefreshedView& c : refreshedViews()) {
        for (const Elsewhere elsewhere : {Elsewhere::inTheDashboard, Elsewhere::inAnotherWindow}) {
            SCOPED_TRACE(elsewhere == Elsewhere::inTheDashboard ? "elsewhere in the dashboard" : "in another window");
            SCOPED_TRACE(c.name);
            QWidget* page = showPage<QWidget>(c.page);
            ASSERT_TRUE(page);
            QWidget* view = c.visit(*this, page);
            ASSERT_TRUE(view);
            ASSERT_EQ(focused(), view);
            QWidget other;
            QLineEdit field(&other);
            if (elsewhere == Elsewhere::inTheDashboard) {
                QWidget* away = c.away(*this, page);
                ASSERT_TRUE(away);
                away->setFocus(Qt::TabFocusReason);
                ASSERT_EQ(focused(), away);
            } else {
                other.show();
                other.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
                field.setFocus(Qt::TabFocusReason);
                ASSERT_EQ(focused(), &field);
            }
            QApplication::processEvents();
            recorder.clear();
            c.refresh(*this, page);
            QApplication::processEvents();
            EXPECT_EQ(recorder.countWithItems(QAccessible::Focus, view), 0);
        }
    }
}

// ---- This Week's steps ---------------------------------------------------------

// Earlier and Later on This Week tell a screen reader the week they bring,
// as the title shows it to a sighted user; Later reaching this week turns
// itself off and leaves the keyboard on Earlier, told there before the week.
TEST_F(KeyboardAccess, ThisWeeksStepsTellTheWeekAndKeepTheKeyboardOnAButtonThatActs) {
    AccessibilityRecorder recorder;
    auto* page = showPage<WeekPage>(DashboardPage::week);
    ASSERT_TRUE(page);
    QToolButton* earlier = nullptr;
    QToolButton* later = nullptr;
    for (QToolButton* button : page->findChildren<QToolButton*>()) {
        if (!earlier && button->accessibleName() == QStringLiteral("Earlier")) earlier = button;
        if (!later && button->accessibleName() == QStringLiteral("Later")) later = button;
    }
    ASSERT_TRUE(earlier && later);
    ASSERT_EQ(earlier->parentWidget(), later->parentWidget());
    const auto heard = [&] {
        QStringList texts;
        for (const auto& seen : recorder.announcements()) {
            if (seen.type == QAccessible::Focus && seen.object && seen.item < 0) {
                texts << QStringLiteral("focus ") + test::elementOf(seen.object)->text(QAccessible::Name);
            }
            if (seen.type == QAccessible::ObjectShow && seen.role == QAccessible::Notification) texts << seen.name;
        }
        return texts;
    };
    // The title between the chevrons.
    auto* shownTitle = earlier->parentWidget()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(shownTitle);
    const auto title = [&] { return shownTitle->text(); };
    const QString thisWeek = title();
    earlier->setFocus(Qt::TabFocusReason);
    recorder.clear();
    QTest::keyClick(earlier, Qt::Key_Space);
    ASSERT_TRUE(page->state().end.has_value());
    ASSERT_NE(title(), thisWeek);
    EXPECT_EQ(heard(), QStringList{title()});
    EXPECT_EQ(focused(), earlier);

    later->setFocus(Qt::TabFocusReason);
    recorder.clear();
    QTest::keyClick(later, Qt::Key_Space);
    ASSERT_FALSE(page->state().end.has_value());
    EXPECT_FALSE(later->isEnabled());
    EXPECT_EQ(focused(), earlier);
    EXPECT_EQ(heard(), (QStringList{QStringLiteral("focus Earlier"), thisWeek}));
}

// ---- menus opened from the keyboard ------------------------------------------

// A menu asked for with the menu key (or Shift+F10) on a row starts on its
// first action, which a screen reader is told of at once; asked for with
// the pointer, no action is current. A process row, a socket row, a volume
// and an interface, on their pages.
TEST_F(KeyboardAccess, AMenuOpenedFromTheKeyboardStartsOnItsFirstAction) {
    struct Case {
        const char* name;
        DashboardPage page;
        // The view, with the row whose menu is asked for current.
        std::function<QWidget*(KeyboardAccess&, QWidget* page)> row;
        QString first;
    };
    SystemReading reading = processReading({{10, "compositor", 0.3}, {11, "worker", 0.2}});
    for (ProcessUsage& process : reading.processes->processes) process.path = "/usr/bin/" + process.name;
    reading.volumes = {volumeAt("/", "Root"), volumeAt("/media/usb", "Stick")};
    reading.network->interfaces = {interfaceNamed("eth0", "192.0.2.2")};
    monitor->apply(reading);
    const std::vector<Case> cases = {
        {"process row", DashboardPage::processes,
         [](KeyboardAccess&, QWidget* page) -> QWidget* {
             QTableView* table = qobject_cast<ProcessesPage*>(page)->table();
             table->setFocus(Qt::TabFocusReason);
             QTest::keyClick(table, Qt::Key_Down);
             return table;
         },
         QStringLiteral("Show in File Manager")},
        {"socket row", DashboardPage::connections,
         [](KeyboardAccess& rig, QWidget* page) -> QWidget* {
             auto* connections = qobject_cast<ConnectionsPage*>(page);
             for (const std::uint64_t received : {1000, 2000})
                 rig.traffic->apply(
                     {NetTopProcess{"curl", 312, 0, 0, {test::liveSocket("203.0.113.5", 50000, received)}}}, true);
             connections->refreshNow();
             QTreeView* tree = connections->table();
             tree->expand(tree->model()->index(0, 0));
             tree->setFocus(Qt::TabFocusReason);
             QTest::keyClick(tree, Qt::Key_Down);
             return tree;
         },
         QStringLiteral("Copy Address")},
        {"volume", DashboardPage::disk,
         [](KeyboardAccess&, QWidget* page) -> QWidget* {
             auto* list = test::viewIn<VolumeList>(*page);
             list->setFocus(Qt::TabFocusReason);
             QTest::keyClick(list, Qt::Key_Down);
             return list;
         },
         VolumeListModel::revealText()},
        {"interface", DashboardPage::network,
         [](KeyboardAccess&, QWidget* page) -> QWidget* {
             auto* list = test::viewIn<InterfaceList>(*page);
             list->setFocus(Qt::TabFocusReason);
             return list;
         },
         InterfaceListModel::copyText(QStringLiteral("192.0.2.2"))},
    };
    AccessibilityRecorder recorder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* page = showPage<QWidget>(c.page);
        ASSERT_TRUE(page);
        QWidget* view = c.row(*this, page);
        ASSERT_TRUE(view);
        ASSERT_EQ(focused(), view);
        for (const bool keyboard : {true, false}) {
            SCOPED_TRACE(keyboard ? "from the keyboard" : "with the pointer");
            recorder.clear();
            // Where the platform asks for the menu: at the keyboard's row in
            // the view, or under the pointer on the rows.
            QAccessibleInterface* row = test::elementOf(view)->focusChild();
            ASSERT_TRUE(row);
            auto* area = qobject_cast<QAbstractScrollArea*>(view);
            QWidget* under = keyboard || !area ? view : area->viewport();
            const QPoint at = under->mapFromGlobal(row->rect().center());
            if (!keyboard) QTest::mousePress(under, Qt::RightButton, {}, at);
            QContextMenuEvent asked(keyboard ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse, at,
                                    under->mapToGlobal(at));
            QApplication::sendEvent(under, &asked);
            if (!keyboard) QTest::mouseRelease(under, Qt::RightButton, {}, at);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu);
            ASSERT_FALSE(menu->actions().isEmpty());
            if (keyboard) {
                ASSERT_TRUE(menu->activeAction());
                EXPECT_EQ(menu->activeAction()->text(), c.first);
                // Told as the reader's focus, as an arrow's move to it is.
                EXPECT_EQ(focusesTold(recorder).back(),
                          (std::pair<const QObject*, int>(menu, menu->actions().indexOf(menu->activeAction()))));
            } else {
                EXPECT_FALSE(menu->activeAction());
            }
            menu->close();
            QApplication::processEvents();
        }
    }
}

// Space on the span menu opens it on its first span, told to a reader.
TEST_F(KeyboardAccess, TheSpanMenuOpenedFromTheKeyboardStartsOnItsFirstSpan) {
    DashboardWindow* window = show(DashboardPage::cpu);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    SpanMenu* span = window->spanMenu();
    ASSERT_TRUE(span && span->isVisible());
    span->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), span);
    AccessibilityRecorder recorder;
    // The tool button's menu holds the keys while it is open: what it
    // shows is read from inside, then it is closed.
    QString current = QStringLiteral("(none)");
    bool closed = false;
    QTimer look;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QMenu* menu = span->items();
        if (!menu->isVisible()) return;
        if (menu->activeAction()) current = menu->activeAction()->text();
        look.stop();
        menu->close();
        closed = true;
    });
    look.start();
    QTest::keyClick(span, Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&closed] { return closed; }));
    ASSERT_FALSE(span->items()->actions().isEmpty());
    EXPECT_EQ(current, span->items()->actions().front()->text());
    const auto told = focusesTold(recorder);
    EXPECT_TRUE(std::find(told.begin(), told.end(), std::pair<const QObject*, int>(span->items(), 0)) != told.end());
}

// ---- names -------------------------------------------------------------

// Every search field's clear button is a button a screen reader names.
TEST_F(KeyboardAccess, EverySearchFieldsClearButtonIsNamed) {
    for (const DashboardPage which : {DashboardPage::processes, DashboardPage::connections}) {
        QWidget* page = showPage<QWidget>(which);
        ASSERT_TRUE(page);
        QLineEdit* field = nullptr;
        for (QLineEdit* each : dashboard->window()->findChildren<QLineEdit*>())
            if (each->isVisible() && each->isClearButtonEnabled()) field = each;
        ASSERT_TRUE(field) << int(which);
        QTest::keyClicks(field, QStringLiteral("x"));
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(field);
        ASSERT_TRUE(read);
        int buttons = 0;
        for (int i = 0; i < read->childCount(); ++i) {
            QAccessibleInterface* child = read->child(i);
            if (!child || child->role() != QAccessible::Button) continue;
            ++buttons;
            EXPECT_EQ(child->text(QAccessible::Name), QStringLiteral("Clear search")) << int(which);
            ASSERT_TRUE(child->actionInterface());
            child->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            EXPECT_TRUE(field->text().isEmpty()) << int(which);
        }
        EXPECT_EQ(buttons, 1) << int(which);
    }
}

// The Test Speed button's help is read as plain text, not as the markup its
// tooltip is drawn with.
TEST_F(KeyboardAccess, TheSpeedTestsHelpIsReadAsPlainText) {
    QWidget* page = showPage<QWidget>(DashboardPage::network);
    ASSERT_TRUE(page);
    auto* view = page->findChild<ConnectionView*>();
    ASSERT_TRUE(view);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(view->testSpeedButton());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Test Speed"));
    const QString help = read->text(QAccessible::Description);
    EXPECT_TRUE(help.startsWith(QStringLiteral("Runs "))) << help.toStdString();
    EXPECT_FALSE(help.contains(QLatin1Char('<'))) << help.toStdString();
    EXPECT_EQ(Qt::mightBeRichText(help), false);
}

// ---- the marks of the keyboard's focus --------------------------------------

// Each place the keyboard stops in the dashboard shows that it is there,
// in light and dark: the sidebar's row, a page that scrolls, the column
// title in focus. Each mark runs at least along the length and height of
// what it marks, at 3:1 or more against what was there before.
TEST_F(KeyboardAccess, EachFocusStopShowsAMarkOfContrast) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        DashboardWindow* window = show(DashboardPage::cpu);
        window->setPalette(applicationPalette(appearance));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QApplication::processEvents();
        QListWidget* sidebar = window->sidebar();
        auto* page = qobject_cast<QAbstractScrollArea*>(window->page());
        ASSERT_TRUE(page) << "the CPU page scrolls";
        const QRect row = sidebar->visualItemRect(sidebar->currentItem()).translated(sidebar->viewport()->pos());
        EXPECT_GE(test::markedPixels(sidebar, row, page), row.width() + row.height()) << "the sidebar's row";
        EXPECT_GE(test::markedPixels(page, page->rect(), sidebar), page->width() + page->height()) << "the page";

        auto* processes = showPage<ProcessesPage>(DashboardPage::processes);
        ASSERT_TRUE(processes);
        SortHeader* header = processes->sortHeader();
        const QRect title(header->sectionViewportPosition(0), 0, header->sectionSize(0), header->height());
        EXPECT_GE(test::markedPixels(header, title, processes->table()), title.width() + title.height()) << "a title";

        // The toolbar's span menu, a flat tool button.
        DashboardWindow* shown = show(DashboardPage::cpu);
        SpanMenu* span = shown->spanMenu();
        ASSERT_TRUE(span && span->isVisible());
        EXPECT_GE(test::markedPixels(span, span->rect(), shown->sidebar()), span->width() + span->height())
            << "the span menu";

        // This Week's chevrons, flat tool buttons too.
        auto* week = showPage<WeekPage>(DashboardPage::week);
        ASSERT_TRUE(week);
        std::vector<QToolButton*> chevrons;
        for (QToolButton* button : week->findChildren<QToolButton*>())
            if (button->isVisible() && (button->accessibleName() == QLatin1String("Earlier") ||
                                        button->accessibleName() == QLatin1String("Later")))
                chevrons.push_back(button);
        ASSERT_EQ(chevrons.size(), 2u);
        for (QToolButton* chevron : chevrons) {
            // Later is off at the present: a step back turns it on.
            if (!chevron->isEnabled()) chevrons.front()->click();
            ASSERT_TRUE(chevron->isEnabled());
            QWidget* other = chevron == chevrons.front() ? chevrons.back() : chevrons.front();
            EXPECT_GE(test::markedPixels(chevron, chevron->rect(), other), chevron->width() + chevron->height())
                << chevron->accessibleName().toStdString();
        }
    }
}

// The process table shows the whole row chosen and, while it has the
// keyboard, the cell the keyboard is on: Right and Left move a ring from
// cell to cell, 3:1 and more against the row under it, in light and dark;
// the row stays chosen.
TEST_F(KeyboardAccess, TheProcessTablesCurrentCellShowsAMarkOfContrast) {
    monitor->apply(processReading({{10, "compositor", 0.3}, {11, "worker", 0.2}, {12, "indexer", 0.1}}));
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        auto* page = showPage<ProcessesPage>(DashboardPage::processes);
        ASSERT_TRUE(page);
        page->window()->setPalette(applicationPalette(appearance));
        QApplication::processEvents();
        QTableView* table = page->table();
        const auto cell = [table](int column) {
            return table->visualRect(table->model()->index(0, column)).translated(table->viewport()->pos());
        };
        // The keyboard comes to the table: its first cell is current.
        EXPECT_GE(test::markedPixels(table, cell(0), page->sortHeader()), cell(0).width() + cell(0).height())
            << "the first cell";
        ASSERT_EQ(table->currentIndex(), table->model()->index(0, 0));
        for (const auto& [key, from, to] : {std::tuple(Qt::Key_Right, 0, 1), std::tuple(Qt::Key_Left, 1, 0)}) {
            SCOPED_TRACE(to);
            const QImage before = test::shown(table, cell(to), {});
            QTest::keyClick(table, key);
            ASSERT_EQ(table->currentIndex().column(), to);
            QApplication::processEvents();
            EXPECT_GE(test::changedAlongEdges(before, test::shown(table, cell(to), {})),
                      cell(to).width() + cell(to).height())
                << "the cell the keyboard came to";
            EXPECT_TRUE(table->selectionModel()->isRowSelected(0, {})) << "the row is no longer chosen";
            EXPECT_EQ(table->selectionModel()->selectedIndexes().size(), table->model()->columnCount());
        }
        // The mark goes with the keyboard; the row stays chosen.
        const QImage focusedCell = test::shown(table, cell(0), {});
        page->sortHeader()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_GE(test::changedAlongEdges(focusedCell, test::shown(table, cell(0), {})),
                  cell(0).width() + cell(0).height());
        EXPECT_TRUE(table->selectionModel()->isRowSelected(0, {}));
    }
}

// A search that matches nothing leaves the table no cell to mark: while it
// has the keyboard, a ring inside its rows' area shows it instead, 3:1 and
// more against what was there, in light and dark, gone with the focus.
TEST_F(KeyboardAccess, AProcessTableEmptiedByTheSearchShowsTheKeyboardsFocus) {
    monitor->apply(processReading({{10, "compositor", 0.3}, {11, "worker", 0.2}}));
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        auto* page = showPage<ProcessesPage>(DashboardPage::processes);
        ASSERT_TRUE(page);
        page->window()->setPalette(applicationPalette(appearance));
        page->searchField()->setText(QStringLiteral("no such process"));
        QApplication::processEvents();
        QTableView* table = page->table();
        ASSERT_EQ(table->model()->rowCount(), 0);
        const QRect rows = table->viewport()->geometry();
        EXPECT_GE(test::markedPixels(table, rows, page->sortHeader()), rows.width() + rows.height());

        const QImage focusedTable = test::shown(table, rows, {});
        page->sortHeader()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_GE(test::changedAlongEdges(focusedTable, test::shown(table, rows, {})), rows.width() + rows.height());
        page->searchField()->clear();
    }
}

} // namespace
} // namespace tavrick
