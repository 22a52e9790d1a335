// The Processes and Connections pages as a keyboard and a screen reader
// meet them in the dashboard: every control reached and left with Tab, the
// current cell kept while the rows refresh, sorting from the keyboard and
// from the reader, and what the controls are named.

// SORTHEADER
#include "Connections/ConnectionsPage.h"
#include "Dashboard/Pages/ProcessesPage.h"

#include "DashboardControlsRig.h"
#include "EventLoopWait.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTableView>
#include <QTreeView>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tavrick {
namespace {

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
    struct EscapeSeen : QObject {
        int& count;
        explicit EscapeSeen(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) ++count;
            return false;
        }
    } seen(escapes);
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
// moves only when the process changed rank. (A move of the current cell is
// what the table tells a screen reader as a new focus: the offscreen
// platform has no reader to listen with, so the moves are counted.)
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

} // namespace
} // namespace tavrick
