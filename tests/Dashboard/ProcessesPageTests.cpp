/*
 * Checks the processes page from its plain functions up to the live widget. The first tests feed
 * made-up readings to buildProcessRows with a search text, a sort order and a user-name lookup,
 * then compare the pids, icons or whole rows that come out. Cell texts, footer, desktop entries,
 * menu choices and column widths are tested the same way, without a widget. The quit tests start
 * real sleep children and point the start-time reader at temporary folders laid out like /proc.
 * The last group builds a page over a Monitor and pushes readings in with apply, so each
 * expectation there covers the path from a reading to what the table shows.
 */
#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Support/BusyIndicator.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/ProcessApplications.h"
#include "Dashboard/Pages/ProcessQuit.h"
#include "Dashboard/Pages/ProcessTable.h"
#include "Dashboard/Pages/ProcessesPage.h"
#include "Components/Support/SortHeader.h"

#include "DashboardTestSupport.h"
#include "EventLoopWait.h"
#include "ThreadGate.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <numeric>

// POSIX has the program declare this itself. It is passed on when a child is spawned, so the child
// gets this process's environment.
extern char** environ;

namespace tavrick {
namespace {

// Marks the usage exact, so a test about estimates has to clear isExact itself. Figures that are
// not parameters, such as memory, threads and watts, keep whatever a fresh ProcessUsage holds.
ProcessUsage process(std::int32_t pid, std::string name, double cpu = 0, std::optional<std::string> path = {}) {
    ProcessUsage usage;
    usage.pid = pid;
    usage.name = std::move(name);
    usage.cpu = cpu;
    usage.path = std::move(path);
    usage.isExact = true;
    return usage;
}

// The count is taken from the list before the list is moved away; after the move its size could no
// longer be relied on. Tests that want a count differing from the listed processes overwrite it
// afterwards.
SystemReading readingOf(std::vector<ProcessUsage> processes, std::optional<std::int64_t> threads = {}) {
    SystemReading reading;
    reading.date = Date::now();
    ProcessesReading part;
    part.count = static_cast<std::int64_t>(processes.size());
    part.threads = threads;
    part.processes = std::move(processes);
    reading.processes = std::move(part);
    return reading;
}

// Covers four kinds of answer: a plain name, bytes that can't occur in UTF-8 (0xff and 0xfe), a
// name carrying the right-to-left override U+202E, and no answer for any other uid.
UserNames fakeUsers() {
    return UserNames([](std::uint32_t uid) -> std::optional<std::string> {
        if (uid == 1000) return std::string("ada");
        if (uid == 1001) return std::string("bad\xff\xfe");
        if (uid == 1002) return std::string("evil\u202Eeman");
        return std::nullopt;
    });
}

// Keeps the rows' order and any duplicates, so comparing the result checks the sorting as well as
// which rows were found.
std::vector<std::int32_t> pids(const std::vector<ProcessTableRow>& rows) {
    std::vector<std::int32_t> out;
    for (const auto& row : rows) out.push_back(row.pid);
    return out;
}

// ---- sort ---------------------------------------------------------------

TEST(ProcessSort, HeaderClicksPutTheColumnFirstAndReverseIt) {
    // The flag in a key means descending, so the default is busiest first. The clicks below build
    // on each other, each taking the order the previous one returned.
    ProcessSortOrder order = defaultProcessSortOrder();
    ASSERT_EQ(order, (ProcessSortOrder{{ProcessColumn::cpu, true}}));
    // A column not yet in the order goes in front, ascending, and the old key stays behind it to
    // break ties.
    order = clickedHeader(order, ProcessColumn::memory);
    EXPECT_EQ(order, (ProcessSortOrder{{ProcessColumn::memory, false}, {ProcessColumn::cpu, true}}));
    // Clicking the column already in front only flips its direction.
    order = clickedHeader(order, ProcessColumn::memory);
    EXPECT_EQ(order.front(), (ProcessSortKey{ProcessColumn::memory, true}));
    // Clicking a column that breaks ties moves it first, ascending, once.
    order = clickedHeader(order, ProcessColumn::cpu);
    EXPECT_EQ(order, (ProcessSortOrder{{ProcessColumn::cpu, false}, {ProcessColumn::memory, true}}));
}

TEST(ProcessSort, KeysBreakTiesInOrderAndNamesCompareByCode) {
    UserNames users = fakeUsers();
    // Pids 1 and 2 tie on CPU at 0.5, while pids 2 and 3 tie on memory at 30, so each two-key
    // order below needs its second key to settle one pair.
    auto a = process(1, "b", 0.5);
    a.memory = 10;
    auto b = process(2, "a", 0.5);
    b.memory = 30;
    auto c = process(3, "Z", 0.9);
    c.memory = 30;
    const SystemReading reading = readingOf({a, b, c});
    // CPU descending first, then memory descending among equals.
    EXPECT_EQ(pids(buildProcessRows(reading, {}, {{ProcessColumn::cpu, true}, {ProcessColumn::memory, true}}, users)),
              (std::vector<std::int32_t>{3, 2, 1}));
    // Pid 1 has the least memory, 10, and comes first. Pids 3 and 2 tie at 30 and fall to the pid
    // key, which is descending here.
    EXPECT_EQ(pids(buildProcessRows(reading, {}, {{ProcessColumn::memory, false}, {ProcessColumn::pid, true}}, users)),
              (std::vector<std::int32_t>{1, 3, 2}));
    // "Z" (U+005A) before "a" and "b": not localised, case-sensitive.
    EXPECT_EQ(pids(buildProcessRows(reading, {}, {{ProcessColumn::process, false}}, users)),
              (std::vector<std::int32_t>{3, 2, 1}));
}

// A NaN compares false with everything, which breaks the strict ordering std::sort relies on.
// Mapping it to zero keeps the comparison consistent and its place predictable.
TEST(ProcessSort, NotANumberSortsAsZeroAndAbsentWattsWithTheIdle) {
    UserNames users = fakeUsers();
    auto busy = process(1, "busy", 0.2);
    busy.watts = 3;
    // The process is also named "nan", which is why the check on drawn text at the end starts at
    // column 1, past the name in column 0.
    auto nan = process(2, "nan", std::numeric_limits<double>::quiet_NaN());
    nan.watts = std::numeric_limits<double>::infinity();
    auto idle = process(3, "idle", 0.1);
    auto none = process(4, "none", -0.0);
    none.watts = 0;
    const SystemReading reading = readingOf({busy, nan, idle, none});
    // Pids 1 and 3 lead with 0.2 and 0.1. The NaN and the negative zero then count as equal zeros,
    // so the ascending pid key puts 2 before 4.
    const auto byCPU = buildProcessRows(reading, {}, {{ProcessColumn::cpu, true}, {ProcessColumn::pid, false}}, users);
    EXPECT_EQ(pids(byCPU), (std::vector<std::int32_t>{1, 3, 2, 4}));
    // Only the 3 W of pid 1 ranks above the rest. Infinite, absent and zero watts all tie, leaving
    // pids 2, 3 and 4 in pid order; an infinite figure therefore can't push itself to the top.
    const auto byEnergy =
        buildProcessRows(reading, {}, {{ProcessColumn::energy, true}, {ProcessColumn::pid, false}}, users);
    EXPECT_EQ(pids(byEnergy), (std::vector<std::int32_t>{1, 2, 3, 4}));
    // The figures of a NaN row draw no NaN text.
    for (int column = 1; column < processColumnCount; ++column)
        EXPECT_FALSE(ProcessCells::text(byCPU[2], static_cast<ProcessColumn>(column)).contains(QLatin1String("nan"),
                                                                                              Qt::CaseInsensitive));
}

// ---- search -------------------------------------------------------------

TEST(ProcessSearch, NameContainsOrPidIsExactlyTheText) {
    // The data separates the two ways to match: 41 is a whole pid, the start of pid 412 and part
    // of the name "agent41".
    UserNames users = fakeUsers();
    const SystemReading reading =
        readingOf({process(41, "Safari"), process(412, "daemon"), process(7, "agent41"), process(8, "Mail")});
    struct Case {
        QString search;
        std::vector<std::int32_t> found;
    };
    // Spaces and tabs around the text are dropped and case is ignored, but a trailing newline
    // stays part of the text and so finds nothing. "41" finds pid 7 by name and pid 41 by number,
    // and leaves out 412 because a pid has to match in full. A blank search filters nothing.
    const std::vector<Case> cases = {
        {QStringLiteral(" \tSAFARI  "), {41}},
        {QStringLiteral("41"), {7, 41}},
        {QStringLiteral("412"), {412}},
        {QStringLiteral("saf\n"), {}},
        {QString(), {7, 8, 41, 412}},
        {QStringLiteral("   "), {7, 8, 41, 412}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pids(buildProcessRows(reading, c.search, {{ProcessColumn::pid, false}}, users)), c.found)
            << c.search.toStdString();
    }
}

// ---- rows ---------------------------------------------------------------

TEST(ProcessRows, IconFollowsTheResponsibleProcessFirstOccurrence) {
    UserNames users = fakeUsers();
    // Two entries share pid 10 on purpose. The helper, which names 10 as its responsible process,
    // has to take the path of the first one listed.
    auto app = process(10, "app", 0, std::string("/usr/bin/app"));
    auto twin = process(10, "twin", 0, std::string("/usr/bin/twin"));
    auto helper = process(11, "helper", 0, std::string("/usr/lib/app/helper"));
    helper.responsiblePID = 10;
    // Pid 99 is not in the reading, so the row falls back to its own path.
    auto orphan = process(12, "orphan", 0, std::string("/usr/lib/orphan"));
    orphan.responsiblePID = 99;
    // Its responsible process, pid 14, is listed but has no path. That also falls back to the
    // row's own path instead of leaving the icon empty.
    auto pathless = process(13, "pathless", 0, std::string("/usr/lib/own"));
    pathless.responsiblePID = 14;
    auto noPath = process(14, "nopath");
    const auto rows = buildProcessRows(readingOf({app, twin, helper, orphan, pathless, noPath}), {},
                                       {{ProcessColumn::process, false}}, users);
    // Returns the text "missing" when no row has the name, so a lost row can't pass for a row that
    // is there without an icon path.
    const auto icon = [&rows](const char* name) {
        for (const auto& row : rows)
            if (row.name == QLatin1String(name)) return row.iconPath;
        return std::optional<std::string>(std::string("missing"));
    };
    EXPECT_EQ(icon("helper"), std::string("/usr/bin/app"));
    EXPECT_EQ(icon("orphan"), std::string("/usr/lib/orphan"));
    EXPECT_EQ(icon("pathless"), std::string("/usr/lib/own"));
    // With no path of its own and no responsible process set by the test, the icon path stays
    // absent.
    EXPECT_EQ(icon("nopath"), std::nullopt);
}

TEST(ProcessRows, UserNamesAreLookedUpOnceAndFallBackToTheNumber) {
    int lookups = 0;
    // The same answers as fakeUsers, but counting the calls, so the test can tell a cached name
    // from a repeated lookup.
    UserNames users([&lookups](std::uint32_t uid) -> std::optional<std::string> {
        ++lookups;
        if (uid == 1000) return std::string("ada");
        if (uid == 1001) return std::string("bad\xff\xfe");
        if (uid == 1002) return std::string("evil\u202Eeman");
        return std::nullopt;
    });
    EXPECT_EQ(users.name(1000), QStringLiteral("ada"));
    EXPECT_EQ(users.name(1000), QStringLiteral("ada"));
    // The lookup does answer for 1001, but its bytes are not valid UTF-8, so the number is shown
    // instead. For 4242 there is no answer at all, with the same result.
    EXPECT_EQ(users.name(1001), QStringLiteral("1001"));
    EXPECT_EQ(users.name(4242), QStringLiteral("4242"));
    // Left in, the override character would make the text after it draw from right to left and let
    // a name pose as another.
    EXPECT_FALSE(users.name(1002).contains(QChar(0x202E)));
    // Five calls for four different uids give four lookups, the second 1000 coming from the cache.
    // The cache also holds four entries, so the number used as a fallback is kept like a real
    // name.
    EXPECT_EQ(lookups, 4);
    EXPECT_EQ(users.cache().size(), 4u);
    // The real database answers for root.
    EXPECT_EQ(UserNames::systemLookup(0), std::string("root"));
}

// Names are cleaned once and kept across ticks: the rows must be those built
// without the cache, and a machine of ever new names must not grow it unbounded.
TEST(ProcessRows, KeptCleanNamesGiveTheSameRowsAndStayBounded) {
    // Mixes a terminal escape sequence, a right-to-left override and trailing tab and newline, so
    // cleaning has something to change.
    const std::string hostile = "\x1b[31mred\u202Egnp.exe\t\n";
    CleanNames names;
    EXPECT_EQ(names(hostile), outsideText(hostile));
    // Compares addresses, not texts: the second call has to hand back the string already stored. A
    // freshly cleaned copy would be equal but sit elsewhere.
    EXPECT_EQ(&names(hostile), &names(hostile));
    // Two rows share the name "bash", so one stored name serves both, and the pid key in the order
    // below keeps their places fixed.
    const SystemReading reading = readingOf({process(1, hostile, 0.2), process(2, "bash", 0.1),
                                             process(3, std::string(5000, 'x'), 0.3), process(4, "bash", 0.4)});
    UserNames users = fakeUsers();
    const ProcessSortOrder order = {{ProcessColumn::process, false}, {ProcessColumn::pid, false}};
    const auto fresh = buildProcessRows(reading, {}, order, users);
    // The first round fills the cache and the second reads from it; both have to equal the rows
    // built without one.
    for (int tick = 0; tick < 2; ++tick) EXPECT_EQ(buildProcessRows(reading, {}, order, users, &names), fresh);
    EXPECT_EQ(buildProcessRows(reading, QStringLiteral("BASH"), order, users, &names).size(), 2u);
    // Ten more distinct names than the limit, on top of those already stored, force the cache to
    // let go of some.
    for (std::size_t i = 0; i < CleanNames::kept + 10; ++i) names("worker-" + std::to_string(i));
    EXPECT_LE(names.size(), CleanNames::kept);
    // After the overflow the reading's names may have been dropped. Cleaning them again has to
    // give the same rows, so losing an entry costs time only.
    EXPECT_EQ(buildProcessRows(reading, {}, order, users, &names), fresh);
}

TEST(ProcessCells, DashesAndColoursFollowTheFigures) {
    ProcessTableRow row;
    row.isExact = true;
    // The smallest shares draw as a dash. 0.0005 is still a dash and 0.0006 is already a
    // percentage, so the two values enclose the cut.
    row.gpu = 0.0005;
    EXPECT_EQ(ProcessCells::text(row, ProcessColumn::gpu), QStringLiteral("\u2013"));
    row.gpu = 0.0006;
    EXPECT_TRUE(ProcessCells::text(row, ProcessColumn::gpu).endsWith(QLatin1Char('%')));
    EXPECT_EQ(ProcessCells::text(row, ProcessColumn::threads), QStringLiteral("\u2013"));
    row.threads = 12;
    EXPECT_EQ(ProcessCells::text(row, ProcessColumn::threads), QStringLiteral("12"));
    // A figure that is present but not a number is drawn like one that is absent.
    row.diskRead = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ProcessCells::text(row, ProcessColumn::diskRead), QStringLiteral("\u2013"));
    // Figures the machine does not read are the dash even for an exact row;
    // one that is read shows, zero included.
    row.diskRead.reset();
    for (ProcessColumn column : {ProcessColumn::energy, ProcessColumn::diskRead, ProcessColumn::diskWrite,
                                 ProcessColumn::wakeups})
        EXPECT_EQ(ProcessCells::text(row, column), QStringLiteral("\u2013"));
    row.watts = 0;
    row.wakeups = 0;
    row.diskWrite = 0;
    EXPECT_TRUE(ProcessCells::text(row, ProcessColumn::energy).endsWith(QStringLiteral(" W")));
    EXPECT_EQ(ProcessCells::text(row, ProcessColumn::wakeups), QStringLiteral("0"));
    EXPECT_TRUE(ProcessCells::text(row, ProcessColumn::diskWrite).endsWith(QStringLiteral("/s")));
    EXPECT_FALSE(ProcessCells::secondary(row, ProcessColumn::cpu));
    EXPECT_TRUE(ProcessCells::toolTip(row, ProcessColumn::cpu).isEmpty());
    // Only this flag changes. Watts, wakeups and disk writes still hold the zeros that were drawn
    // a moment ago, yet they turn to dashes, because these columns show nothing for a row that is
    // not exact. CPU keeps its figure but is drawn as secondary and gains a tool tip.
    row.isExact = false;
    for (ProcessColumn column : {ProcessColumn::energy, ProcessColumn::diskRead, ProcessColumn::diskWrite,
                                 ProcessColumn::wakeups})
        EXPECT_EQ(ProcessCells::text(row, column), QStringLiteral("\u2013"));
    EXPECT_TRUE(ProcessCells::secondary(row, ProcessColumn::cpu));
    EXPECT_FALSE(ProcessCells::toolTip(row, ProcessColumn::cpu).isEmpty());
    // The process column's tool tip is the path when there is one and the name otherwise.
    row.name = QStringLiteral("n");
    EXPECT_EQ(ProcessCells::toolTip(row, ProcessColumn::process), QStringLiteral("n"));
    row.path = std::string("/usr/bin/n");
    EXPECT_EQ(ProcessCells::toolTip(row, ProcessColumn::process), QStringLiteral("/usr/bin/n"));
}

TEST(ProcessFooter, CountsAreTheReadingsAndTheNoteOnlyWithEstimates) {
    // Fixes the locale, since the commas in "2,000" and "9,120" depend on it.
    test::CalendarScope scope("en_US", "UTC");
    SystemReading reading = readingOf({process(1, "a"), process(2, "b")}, 9120);
    // Set far above the two listed processes to show that the footer prints the reading's own
    // count and not the length of the list.
    reading.processes->count = 2000;
    EXPECT_EQ(processCountsText(*reading.processes), QStringLiteral("2,000 processes, 9,120 threads"));
    EXPECT_FALSE(processEstimateNote(*reading.processes));
    // Without a thread figure the text drops that part altogether, comma included, instead of
    // showing a zero.
    reading.processes->threads.reset();
    EXPECT_EQ(processCountsText(*reading.processes), QStringLiteral("2,000 processes"));
    // One estimated process among the two is enough to bring up the note.
    reading.processes->processes[1].isExact = false;
    EXPECT_TRUE(processEstimateNote(*reading.processes));
}

// ---- applications -------------------------------------------------------

void writeFile(const QString& path, const QByteArray& text) {
    // An ASSERT here leaves only this helper, not the calling test, and compiles because the
    // function returns void. The file is flushed and closed when QFile goes out of scope, so a
    // reader called next sees the whole text. Opening with WriteOnly also truncates, which lets a
    // test rewrite the same file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(ProcessApplications, AnApplicationIsThisUsersProcessOfADesktopEntry) {
    QTemporaryDir home;
    QTemporaryDir system;
    // The same file name exists in both folders. The home folder is listed first when reading, so
    // its entry hides the system's and "Other Editor" is not seen.
    writeFile(home.filePath("editor.desktop"), "[Desktop Entry]\nType=Application\nName=Editor\n"
                                               "Name[de]=Bearbeiter\nExec=/opt/editor/bin/editor %F\n");
    writeFile(system.filePath("editor.desktop"), "[Desktop Entry]\nType=Application\nName=Other Editor\n"
                                                 "Exec=/opt/editor/bin/editor\n");
    // The doubled backslash leaves \s in the file, the desktop entry escape for a space, hence
    // "Term inal" below. The program is "term": env and the assignment in front of it have to be
    // skipped.
    writeFile(system.filePath("term.desktop"), "[Desktop Entry]\nType=Application\nName=Term\\sinal\n"
                                               "Exec=env FOO=1 term --new\n");
    // A hidden entry and one that is a link rather than an application must yield no name,
    // although both have an Exec line.
    writeFile(system.filePath("hidden.desktop"), "[Desktop Entry]\nType=Application\nName=Ghost\nHidden=true\n"
                                                 "Exec=ghost\n");
    writeFile(system.filePath("link.desktop"), "[Desktop Entry]\nType=Link\nName=Web\nURL=http://x\nExec=web\n");
    // The command is nothing but a field code, so no program is left to match. Reading it must not
    // disturb the other entries.
    writeFile(system.filePath("codes.desktop"), "[Desktop Entry]\nType=Application\nName=Codes\nExec=%U\n");
    const auto entries = ApplicationEntries::read({home.path().toStdString(), system.path().toStdString()}, {"de_DE", "de"});
    struct Case {
        std::optional<std::string> path;
        std::optional<std::uint32_t> uid;
        std::optional<QString> name;
    };
    // Passed below as the current user. A process counts only if its uid is known and equals this
    // one, so an absent uid is refused just like root's.
    const std::uint32_t me = 1000;
    const std::vector<Case> cases = {
        {std::string("/opt/editor/bin/editor"), me, QStringLiteral("Bearbeiter")},
        // An entry naming its program by path matches that path only.
        {std::string("/tmp/editor"), me, std::nullopt},
        // One naming it by file name matches any such executable.
        {std::string("/usr/bin/term"), me, QStringLiteral("Term inal")},
        // Another user's process is not this user's application.
        {std::string("/usr/bin/term"), 0u, std::nullopt},
        {std::string("/usr/bin/term"), std::nullopt, std::nullopt},
        {std::nullopt, me, std::nullopt},
        {std::string("/usr/bin/ghost"), me, std::nullopt},
        {std::string("/usr/bin/web"), me, std::nullopt},
        {std::string("/usr/bin/sshd"), me, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entries.applicationName(c.path, c.uid, me), c.name) << c.path.value_or("(none)");
    // Without the user's language the entry's own name.
    const auto english = ApplicationEntries::read({home.path().toStdString()}, {"en_US", "en"});
    // Only the home folder is read here, and neither en_US nor en has a translated name, so the
    // plain Name is used.
    EXPECT_EQ(english.applicationName(std::string("/opt/editor/bin/editor"), me, me), QStringLiteral("Editor"));
}

// The third argument says whether the machine is a watched one, and the fourth carries the
// application's name, or nothing when the process is not an application.
TEST(ProcessMenu, OffersWhatTheRowAndMachineAllow) {
    ProcessTableRow withPath;
    withPath.pid = 5;
    withPath.name = QStringLiteral("editor");
    withPath.path = std::string("/opt/editor/bin/editor");
    ProcessTableRow pathless;
    pathless.pid = 6;
    pathless.name = QStringLiteral("tool");
    const std::vector<ProcessTableRow> rows = {withPath, pathless};
    const auto app = std::optional<QString>(QStringLiteral("Editor"));
    // Watching another machine empties the menu even for a row with both a path and an
    // application. A pid that is no longer among the rows empties it too.
    EXPECT_TRUE(processMenuChoice(rows, 5, true, app).empty());
    EXPECT_TRUE(processMenuChoice(rows, 99, false, app).empty());
    const auto daemon = processMenuChoice(rows, 5, false, std::nullopt);
    EXPECT_TRUE(daemon.showInFileManager && daemon.copyPath);
    EXPECT_FALSE(daemon.quitName);
    const auto application = processMenuChoice(rows, 5, false, app);
    EXPECT_EQ(application.quitName, QStringLiteral("Editor"));
    // An empty name still means the process is an application, unlike an absent one, so Quit is
    // offered under the row's own name. Without a path the two path items go.
    const auto noPath = processMenuChoice(rows, 6, false, QString());
    EXPECT_FALSE(noPath.showInFileManager || noPath.copyPath);
    EXPECT_EQ(noPath.quitName, QStringLiteral("tool"));
    // Neither a path nor an application leaves nothing to offer, and the choice reports itself
    // empty.
    EXPECT_TRUE(processMenuChoice(rows, 6, false, std::nullopt).empty());
}

// ---- quit ---------------------------------------------------------------

pid_t startSleeper() {
    // Returns -1 when the spawn fails. Callers have to check for a positive pid before using it,
    // because kill with -1 would signal every process this user may signal. The sleep is limited
    // to 60 seconds, so a child left behind ends by itself.
    pid_t pid = 0;
    const char* argv[] = {"sleep", "60", nullptr};
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
    return pid;
}

// Whether the child ended, reaping it when it did; its status.
std::optional<int> reaped(pid_t pid, bool wait) {
    // Without waiting, waitpid returns 0 while the child still runs and -1 on error; both come
    // back as no status. Once a status is returned the child is gone and its pid may be given to
    // another process.
    int status = 0;
    const pid_t done = waitpid(pid, &status, wait ? 0 : WNOHANG);
    if (done != pid) return std::nullopt;
    return status;
}

TEST(ProcessQuit, StartTimeIsReadPastANameWithParentheses) {
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("77"));
    // The name here is "a) b (c", so the parser has to search for the last closing parenthesis;
    // stopping at the first would shift each field. Counted from the state "S" as the first, the
    // start time is the twentieth value, 123456.
    writeFile(root.filePath("77/stat"), "77 (a) b (c) S 1 77 77 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 123456 "
                                        "1000 10 18446744073709551615\n");
    EXPECT_EQ(processStartTicks(77, root.path().toStdString()), 123456u);
    // The line ends long before the start time. That, a pid without a folder and a negative pid
    // all give no value rather than a zero that might be compared as a real start.
    writeFile(root.filePath("77/stat"), "77 (short) S 1 2\n");
    EXPECT_EQ(processStartTicks(77, root.path().toStdString()), std::nullopt);
    EXPECT_EQ(processStartTicks(78, root.path().toStdString()), std::nullopt);
    EXPECT_EQ(processStartTicks(-1), std::nullopt);
    EXPECT_TRUE(processStartTicks(getpid()).has_value());
}

TEST(ProcessQuit, TheChildTakenReceivesSIGTERM) {
    const pid_t child = startSleeper();
    ASSERT_GT(child, 0);
    // A null hold is taken as a kernel without pidfds. The child is killed and reaped before
    // skipping, so it doesn't outlive the test or stay as a zombie.
    auto hold = ProcessHold::take(child);
    if (!hold) {
        kill(child, SIGKILL);
        reaped(child, true);
        GTEST_SKIP() << "no pidfds on this kernel";
    }
    EXPECT_EQ(hold->startTicks(), processStartTicks(child));
    EXPECT_EQ(hold->terminate(), ProcessHold::Outcome::sent);
    // Blocks until the child has ended and reaps it, which frees its pid. The second terminate
    // below therefore runs against a process that no longer exists.
    const auto status = reaped(child, true);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGTERM);
    // Gone and reaped: nothing more is sent.
    EXPECT_NE(hold->terminate(), ProcessHold::Outcome::sent);
}

TEST(ProcessQuit, APidWhoseStartTimeChangedIsNotSignalled) {
    const pid_t child = startSleeper();
    ASSERT_GT(child, 0);
    auto hold = ProcessHold::take(child);
    if (!hold) {
        kill(child, SIGKILL);
        reaped(child, true);
        GTEST_SKIP() << "no pidfds on this kernel";
    }
    // The pid now shows another start: a newer process took it.
    QTemporaryDir root;
    // The hold was taken with the real start time. This folder gives the same pid a start one tick
    // later, and terminate is told to read from here.
    QDir(root.path()).mkpath(QString::number(child));
    writeFile(root.filePath(QString::number(child) + "/stat"),
              QByteArray::number(child) + " (sleep) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                  QByteArray::number(static_cast<qulonglong>(hold->startTicks() + 1)) + " 0 0\n");
    EXPECT_EQ(hold->terminate(root.path().toStdString()), ProcessHold::Outcome::startChanged);
    // No status without waiting means the child has not ended, so the refusal really sent nothing.
    EXPECT_FALSE(reaped(child, false));
    // Signal 0 delivers nothing and only checks that the pid can be signalled.
    EXPECT_EQ(kill(child, 0), 0);
    kill(child, SIGKILL);
    reaped(child, true);
}

TEST(ProcessQuit, AProcessThatStartedAfterTheReadingIsNotTaken) {
    const pid_t child = startSleeper();
    ASSERT_GT(child, 0);
    // Only probes whether holds work on this kernel; the temporary hold is dropped at once.
    if (!ProcessHold::take(child)) {
        kill(child, SIGKILL);
        reaped(child, true);
        GTEST_SKIP() << "no pidfds on this kernel";
    }
    // Booted at 1,000,000 s; the pid's process started 500 s later (ticks of the clock).
    const auto ticks = static_cast<qulonglong>(sysconf(_SC_CLK_TCK));
    // The process's start is boot time plus ticks divided by the clock rate: 1,000,000 + 500 =
    // 1,000,500 s. That lies between the two reading times used below, 1,000,200 and 1,000,600.
    // Multiplying by the system's own rate keeps the 500 s right whatever that rate is.
    QTemporaryDir root;
    QDir(root.path()).mkpath(QString::number(child));
    // The system-wide stat file supplies the boot time through its btime line, among other lines
    // that have to be passed over.
    writeFile(root.filePath("stat"), "cpu  1 2 3 4\nbtime 1000000\nprocesses 5\n");
    writeFile(root.filePath(QString::number(child) + "/stat"),
              QByteArray::number(child) + " (sleep) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                  QByteArray::number(500 * ticks) + " 0 0\n");
    EXPECT_EQ(bootTime(root.path().toStdString()), 1000000.0);
    // A row read at 1,000,200 s was another process: no hold, no Quit.
    EXPECT_FALSE(ProcessHold::take(child, root.path().toStdString(), 1000200.0));
    // A row read after the start is this process.
    EXPECT_TRUE(ProcessHold::take(child, root.path().toStdString(), 1000600.0));
    // The real process started before now.
    EXPECT_TRUE(ProcessHold::take(child, "/proc", Date::now().unixSeconds()));
    kill(child, SIGKILL);
    reaped(child, true);
}

// ---- the page -----------------------------------------------------------

struct Page : ::testing::Test {
    // Declared first and so destroyed last, keeping the locale and time zone fixed for as long as
    // the monitor, the model and the page exist.
    test::CalendarScope scope{"en_US", "UTC"};
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>(false, Monitor::Environment{});
    DashboardModel model;
    std::unique_ptr<ProcessesPage> page;

    // Can be called again to replace the page, as the menu test does to go from a watched machine
    // to this one. The monitor and model stay, so a reading applied earlier is there for the new
    // page.
    void make(bool remote = false) {
        PageContext context;
        // The page gets plain pointers to the fixture's own model and monitor, so it must not
        // outlive them.
        context.model = &model;
        context.monitor = monitor.get();
        context.isRemote = remote;
        page = std::make_unique<ProcessesPage>(context);
        page->resize(900, 500);
    }
    // Ends the page while the model and monitor it points to are still alive.
    void TearDown() override { page.reset(); }
};

TEST_F(Page, SpinnerUntilProcessesThenFooter) {
    make();
    EXPECT_FALSE(page->spinner()->isHidden());
    EXPECT_TRUE(page->countsLabel()->parentWidget()->isHidden());
    // A reading has arrived but carries no processes part, so the spinner has to stay: the page
    // waits for processes, not for just any reading.
    SystemReading empty;
    empty.date = Date::now();
    monitor->apply(empty);
    EXPECT_FALSE(page->spinner()->isHidden());
    EXPECT_EQ(page->model()->rowCount(), 0);
    monitor->apply(readingOf({process(1, "a", 0.1), process(2, "b", 0.3)}, 7));
    EXPECT_TRUE(page->spinner()->isHidden());
    EXPECT_FALSE(page->countsLabel()->parentWidget()->isHidden());
    EXPECT_EQ(page->countsLabel()->text(), QStringLiteral("2 processes, 7 threads"));
    EXPECT_TRUE(page->noteLabel()->isHidden());
    // Pid 2 leads with 0.3 against 0.1, which shows that a new page starts with the busiest first.
    EXPECT_EQ(page->model()->rows().front().pid, 2);
}

TEST_F(Page, SelectionSortAndScrollSurviveTicks) {
    make();
    std::vector<ProcessUsage> processes;
    // CPU rises with the pid, so the default order starts at pid 300 and the later change to pid
    // order really moves the rows.
    for (int i = 1; i <= 300; ++i) processes.push_back(process(i, "p" + std::to_string(i), i / 1000.0));
    monitor->apply(readingOf(processes));
    page->show();
    page->select(150);
    page->table()->verticalScrollBar()->setValue(40);
    // Memory goes first and then pid, so pid ends up in front, ascending. The next reading has to
    // keep this order and not return to the default.
    page->sortBy(ProcessColumn::memory);
    page->sortBy(ProcessColumn::pid);
    // The busiest change places; one process ends and another starts.
    std::reverse(processes.begin(), processes.end());
    for (auto& p : processes) p.cpu = 1 - p.cpu;
    // The list was just reversed, so the last element is pid 1. With it gone and 999 added, the
    // total stays at 300 and the lowest pid becomes 2.
    processes.pop_back();
    processes.push_back(process(999, "new", 0.5));
    monitor->apply(readingOf(processes));
    EXPECT_EQ(page->selection(), 150);
    // The selection is held by pid, so the row is looked up again after the tick instead of
    // reusing an old index.
    const int row = page->model()->rowOf(150);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(page->table()->selectionModel()->isRowSelected(row, {}));
    EXPECT_EQ(page->table()->verticalScrollBar()->value(), 40);
    EXPECT_EQ(page->sortOrder().front(), (ProcessSortKey{ProcessColumn::pid, false}));
    EXPECT_EQ(page->model()->rows().front().pid, 2);
    EXPECT_EQ(page->table()->horizontalHeader()->sortIndicatorSection(), static_cast<int>(ProcessColumn::pid));
    // The search narrows the rows; the counts stay the reading's.
    page->searchField()->setText(QStringLiteral("NEW"));
    // The name is "new" and the search is in capitals; only pid 999 matches.
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->countsLabel()->text(), QStringLiteral("300 processes"));
    // A selected process that leaves the rows is no longer selected.
    EXPECT_EQ(page->selection(), 150);
    // The page still reports pid 150 here, but the table has no row for it and so highlights
    // nothing.
    EXPECT_FALSE(page->table()->selectionModel()->hasSelection());
}

// The columns for a table of a given width. With room, every figure's
// column at its one width (or wider where its title or figures need it:
// seven-digit pids); Process at least 150 and User at least 60, grown to
// their ideal widths of 190 and 90 (Process first) as the table widens, and
// what is left over to Process. Short of room (a default window, whose
// table shows its vertical scroll bar), the figure columns give way, each
// in proportion to what it has above what it needs, before Process and
// User ever shrink; only a table narrower than all of that scrolls.
TEST(ProcessColumns, FigureColumnsGiveWayBeforeTheTableScrolls) {
    // PID, CPU, Memory, GPU, Energy, Threads, Disk Read, Disk Write, Wakeups:
    // 592 in all.
    const std::vector<int> figures = {56, 64, 80, 56, 64, 56, 72, 80, 64};
    // What titles and figures need, in one font: a seven-digit pid wants 59.
    const std::vector<int> least = {0, 59, 50, 60, 50, 56, 56, 70, 68, 62, 0};
    // Each entry is the larger of the column's own width and what it needs. Only the pid column
    // grows, from 56 to 59, which takes the total from 592 to 595.
    const std::vector<int> roomy = {59, 64, 80, 56, 64, 56, 72, 80, 64};
    struct Case {
        const char* what;
        int table;
        std::vector<int> least;
        int process;
        int user;
        std::vector<int> figures;
    };
    // The boundaries follow from sums: 592 + 150 + 60 = 802 is just enough, 40 more brings Process
    // to 190 at 842, and 30 more brings User to 90 at 872. At 1000 the remainder goes to Process:
    // 1000 - 592 - 90 = 318, or 315 once the pid column takes 3 more. An empty list of least
    // widths means no column asks for more than its own width.
    const Case cases[] = {
        {"too narrow: the least widths", 700, {}, 150, 60, figures},
        {"just room for them", 802, {}, 150, 60, figures},
        {"Process first, to its ideal", 842, {}, 190, 60, figures},
        {"then User", 857, {}, 190, 75, figures},
        {"", 872, {}, 190, 90, figures},
        {"the rest to Process", 1000, {}, 318, 90, figures},
        {"a wider pid", 1000, least, 315, 90, roomy},
        {"room for all at their width", 805, least, 150, 60, roomy},
        {"too narrow for more than what they need", 700, least, 150, 60, {59, 50, 60, 50, 56, 56, 70, 68, 62}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.table));
        const std::vector<int> widths = ProcessCells::fittedWidths(c.table, c.least);
        ASSERT_EQ(widths.size(), std::size_t(processColumnCount));
        EXPECT_EQ(widths[std::size_t(ProcessColumn::process)], c.process);
        EXPECT_EQ(widths[std::size_t(ProcessColumn::user)], c.user);
        // Process is the first column and User the last, so cutting both ends leaves the nine
        // figure columns in order.
        EXPECT_EQ(std::vector<int>(widths.begin() + 1, widths.end() - 1), c.figures);
    }
    // Between those, the figure columns give exactly the room missing, none
    // below what it needs, none above its width, the ones with most to give
    // giving most.
    for (int table = 741; table < 805; ++table) {
        // 741 is 150 + 60 plus the 531 the figure columns need at least, and 805 is the same 210
        // plus their 595. Across this range the columns have 64 pixels to give between them.
        SCOPED_TRACE(table);
        const std::vector<int> widths = ProcessCells::fittedWidths(table, least);
        // The sum has to be exact at every width. Shares rounded carelessly would leave a gap at
        // the edge or bring up a scroll bar.
        EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), table);
        EXPECT_EQ(widths[std::size_t(ProcessColumn::process)], 150);
        EXPECT_EQ(widths[std::size_t(ProcessColumn::user)], 60);
        for (int i = 1; i + 1 < processColumnCount; ++i) {
            EXPECT_GE(widths[std::size_t(i)], least[std::size_t(i)]);
            EXPECT_LE(widths[std::size_t(i)], roomy[std::size_t(i - 1)]);
        }
        // How far a column is below its full width. The roomy list starts at the pid column, while
        // widths starts at Process, hence the shift by one.
        const auto given = [&](ProcessColumn column) {
            const auto i = std::size_t(column);
            return roomy[i - 1] - widths[i];
        };
        // Memory has 80 - 60 = 20 pixels to spare and GPU 56 - 50 = 6, so a proportional share
        // can't take more from GPU than from Memory. PID and Threads already stand at what they
        // need and give nothing.
        EXPECT_GE(given(ProcessColumn::memory), given(ProcessColumn::gpu));
        EXPECT_EQ(given(ProcessColumn::pid), 0);
        EXPECT_EQ(given(ProcessColumn::threads), 0);
    }
}

// The page fits its columns to its table's width as the table resizes.
TEST_F(Page, ColumnsFollowTheTablesWidth) {
    make();
    page->show();
    for (const int table : {700, 900, 1000, 1200}) {
        SCOPED_TRACE(table);
        page->resize(table, 500);
        // The table gets its new width through layout events, not within resize, so the test waits
        // for the viewport. The processEvents call after it lets work still queued finish before
        // the header is measured.
        ASSERT_TRUE(test::waitUntil([&] { return page->table()->viewport()->width() == table; }));
        QApplication::processEvents();
        const QHeaderView* header = page->table()->horizontalHeader();
        // At 700 the columns may need more than the table has, depending on the font, and the
        // header may then be longer than the viewport. From 900 on they have to fill it exactly.
        if (table >= 900) {
            EXPECT_EQ(header->length(), table);
        }
        EXPECT_GE(header->sectionSize(static_cast<int>(ProcessColumn::process)), 150);
        EXPECT_GE(header->sectionSize(static_cast<int>(ProcessColumn::user)), 60);
        // The titles above follow the table's widths.
        for (int section = 0; section < processColumnCount; ++section)
            EXPECT_EQ(page->sortHeader()->sectionSize(section), header->sectionSize(section));
    }
}

TEST_F(Page, DemandsProcessesOnlyWhileShown) {
    make();
    auto* demand = page->findChild<SamplingModifier*>();
    // The page exposes no accessor for this here, so it is found by type among the page's
    // children.
    ASSERT_NE(demand, nullptr);
    EXPECT_TRUE(demand->parts().contains(SampleParts::processes));
    EXPECT_TRUE(demand->fast());
    // The page was built but not shown, so it asks for nothing yet, although the parts and the
    // fast rate are already set.
    EXPECT_FALSE(demand->demand());
}

TEST_F(Page, MenuOnAWatchedMachineIsEmptyAndHereOffersThePath) {
    // Uses the test's own pid and uid, so the row stands for a process that exists and belongs to
    // this user.
    ProcessUsage own = process(getpid(), "tests", 0.1, std::string("/usr/bin/tests-binary"));
    own.uid = static_cast<std::uint32_t>(getuid());
    monitor->apply(readingOf({own}));
    // The reading was applied before the page was built, so the page has to pick up what the
    // monitor already holds.
    make(true);
    EXPECT_EQ(page->makeMenu(getpid(), page.get()), nullptr);
    make(false);
    QMenu* menu = page->makeMenu(getpid(), page.get());
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    // Only the first two items are compared; anything offered after them is left open.
    EXPECT_EQ(texts.mid(0, 2), (QStringList{QStringLiteral("Show in File Manager"), QStringLiteral("Copy Path")}));
    // The caller disposes of the menu here, without waiting for the page that is its parent.
    delete menu;
    EXPECT_EQ(page->makeMenu(424242, page.get()), nullptr);
}

TEST_F(Page, AMenuOpenedBeforeTheDesktopEntriesAreReadOffersWhatItCanWithoutThem) {
    ProcessUsage own = process(getpid(), "tests", 0.1, std::string("/opt/tests/bin/tests-binary"));
    own.uid = static_cast<std::uint32_t>(getuid());
    monitor->apply(readingOf({own}));
    QTemporaryDir applications;
    writeFile(applications.filePath("tests.desktop"),
              "[Desktop Entry]\nType=Application\nName=Test Runner\nExec=/opt/tests/bin/tests-binary\n");
    // The entries are read where the loader runs, held there until the test lets them go.
    test::Gate gate;
    // Records which thread the loader's function runs on. The initial value also tells the test
    // that it has not started yet.
    enum Where { notYet, elsewhere, onTheMainThread };
    // Shared with the function on the other thread, so the flag lives as long as either side uses
    // it, and atomic because one thread writes while the other polls.
    auto where = std::make_shared<std::atomic<Where>>(notYet);
    ApplicationEntriesLoader loader([where, wait = gate.waiter(), main = QThread::currentThread(),
                                     folder = applications.path().toStdString()] {
        *where = QThread::currentThread() == main ? onTheMainThread : elsewhere;
        // The thread is noted before this blocks. The test can therefore see that loading has
        // begun while it is certain that nothing has been read.
        wait();
        return ApplicationEntries::read({folder}, {"en"});
    });
    make();
    page->setApplicationEntries(loader);
    page->show();
    // Waiting for the start first makes the next check meaningful and puts the first menu in the
    // middle of a load, not before it.
    ASSERT_TRUE(test::waitUntil([&] { return *where != notYet; }));
    EXPECT_EQ(*where, elsewhere);

    const auto menuTexts = [this] {
        // As a right click on the row asks for it.
        const QModelIndex index = page->model()->index(page->model()->rowOf(getpid()), 0);
        // Emits the table's signal directly, with a position in the viewport as a real click would
        // give. The row's centre is computed anew on each call.
        emit page->table()->customContextMenuRequested(page->table()->visualRect(index).center());
        QStringList texts;
        // Menus from earlier calls may still be children of the page, so hidden ones are passed
        // over. Closing the visible one keeps it out of the next call's result.
        for (QMenu* menu : page->findChildren<QMenu*>()) {
            if (!menu->isVisible()) continue;
            for (QAction* action : menu->actions())
                if (!action->isSeparator()) texts << action->text();
            menu->close();
        }
        return texts;
    };
    // The entries not read yet: the path's items, and no Quit.
    EXPECT_EQ(menuTexts(), (QStringList{QStringLiteral("Show in File Manager"), QStringLiteral("Copy Path")}));

    // Lets the reading finish. The entries reach the loader later, so the test waits until they
    // are no longer null before asking for the menu again.
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return loader.entries() != nullptr; }));
    // Read: this process is the entry's application, when it can be held for the Quit.
    if (!ProcessHold::take(getpid(), "/proc", monitor->reading()->date.unixSeconds()))
        GTEST_SKIP() << "no pidfds on this kernel";
    // The third item takes its name from the desktop entry's Name, not from the process, which is
    // called "tests".
    EXPECT_EQ(menuTexts(), (QStringList{QStringLiteral("Show in File Manager"), QStringLiteral("Copy Path"),
                                        QStringLiteral("Quit Test Runner")}));
}

TEST_F(Page, HostileReadingsDraw) {
    make();
    page->show();
    std::vector<ProcessUsage> many;
    many.reserve(50000);
    for (int i = 0; i < 50000; ++i) {
        // Odd rows get the control characters and even ones a name of 4000 letters. CPU is NaN
        // except in each third row, where it is negative.
        ProcessUsage p = process(i, i % 2 ? std::string("\x1b[31mred\u202Egnp.exe\t\n") : std::string(4000, 'x'),
                                 i % 3 ? std::numeric_limits<double>::quiet_NaN() : -5.0);
        // The largest value the type holds, so adding to it or narrowing it while formatting would
        // show up as an overflow.
        p.memory = std::numeric_limits<std::uint64_t>::max();
        p.gpu = std::numeric_limits<double>::infinity();
        p.threads = -4;
        p.watts = -1e300;
        p.isExact = i % 5 != 0;
        p.uid = static_cast<std::uint32_t>(i % 7);
        // Apart from the first row, where it is 0, this is negative and matches no listed pid, so
        // the search for a responsible process has to fail without harm.
        p.responsiblePID = -i;
        many.push_back(std::move(p));
    }
    SystemReading reading = readingOf(std::move(many), -3);
    // The count and the thread total contradict the list. The table must go by the list, as the
    // row count below shows.
    reading.processes->count = -1;
    monitor->apply(reading);
    EXPECT_EQ(page->model()->rowCount(), 50000);
    for (const auto& row : page->model()->rows()) {
        // ASSERT rather than EXPECT, so a failure stops at the first bad row instead of reporting
        // up to 50,000.
        ASSERT_FALSE(row.name.contains(QChar(0x202E)));
        ASSERT_FALSE(row.name.contains(QChar(0x1b)));
    }
    // Grabbing renders the page into a pixmap, so the painting code runs over these values at
    // once.
    EXPECT_FALSE(page->grab().isNull());
    // Sorts first by the long and hostile names, then by a GPU figure that is infinite in each
    // row, so that the comparison meets nothing but equals and the earlier keys have to decide.
    page->sortBy(ProcessColumn::process);
    page->sortBy(ProcessColumn::gpu);
    EXPECT_FALSE(page->grab().isNull());
    // A reading without any part.
    SystemReading bare;
    bare.date = Date::now();
    monitor->apply(bare);
    // Losing the processes part clears the rows and brings the spinner back, so old processes
    // don't stay on screen as if they were current.
    EXPECT_EQ(page->model()->rowCount(), 0);
    EXPECT_FALSE(page->spinner()->isHidden());
    EXPECT_FALSE(page->grab().isNull());
}

} // namespace
} // namespace tavrick
