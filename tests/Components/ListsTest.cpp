/*
 * Checks the lists the windows draw: top processes, app icons, history events and the culprits of
 * a period. Most tests build a reading or a few events by hand, pass them to a model and compare
 * the finished rows, texts and colours, so ordering, scaling and wording are tested without
 * drawing a list. Tests that compare formatted times or figures mostly pin the locale first,
 * because the expected strings are English with a 24-hour clock in UTC. The background icon test
 * is the one that has to wait on the event loop.
 */
#include "Components/Culprits/CulpritTotalsModel.h"
#include "Components/Events/EventText.h"
#include "Components/Events/EventViews.h"
#include "Components/Processes/AppIcons.h"
#include "Components/Processes/TopProcessesModel.h"
#include "Components/Style/Palette.h"
#include "Components/Style/SymbolIcons.h"
#include "PinnedLocale.h"
#include "EventLoopWait.h"
#include "TestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <limits>

namespace tavrick {
namespace {

// Sets only what the CPU list and the tooltip need. GPU, disk and watts keep their defaults, so a
// process enters those lists only once a test fills the figure in. The path is built from the
// name, which lets tests predict it.
ProcessUsage process(std::int32_t pid, const char* name, double cpu) {
    ProcessUsage p;
    p.pid = pid;
    p.name = name;
    p.path = std::string("/usr/bin/") + name;
    p.cpu = cpu;
    p.isExact = true;
    return p;
}

// Keeps the order of the rows, so one comparison covers both which processes were chosen and how
// they were sorted.
std::vector<std::string> names(const TopProcessesModel& model) {
    std::vector<std::string> result;
    for (const auto& row : model.rows) result.push_back(row.process.name);
    return result;
}

TEST(TopProcesses, ChoosesOrdersAndScalesRows) {
    test::PinnedLocale pinned(test::english24);
    ProcessesReading reading;
    reading.count = 300;
    reading.processes = {process(1, "a", 0.2), process(2, "b", 0.5), process(3, "c", 0.2), process(4, "d", 0.1)};
    // These two values enclose the cut-off for the GPU list: 0.0005 is left out, while 0.0006 is
    // kept and its 0.06% is shown rounded as 0.1%.
    reading.processes[0].gpu = 0.0005;
    reading.processes[1].gpu = 0.0006;
    // A measured zero counts as no disk use, just like a missing figure. Writing alone is enough
    // to be listed, as process d shows.
    reading.processes[2].diskReadPerSecond = 0.0;
    reading.processes[3].diskWritePerSecond = 10.0;
    reading.processes[1].watts = 2.5;

    // The limit of 3 drops d, which has the lowest CPU. Bars are scaled to the largest row, not to
    // a full core: b at 0.5 gets 1.0 and a at 0.2 gets 0.2 / 0.5 = 0.4, while the text still gives
    // a's own 20.0%.
    auto cpu = TopProcessesModel::make(ProcessMeasure::cpu, 3, reading);
    EXPECT_EQ(names(cpu), (std::vector<std::string>{"b", "a", "c"}));  // ties keep the reading's order
    EXPECT_EQ(cpu.trailing->toStdString(), "300 processes");
    EXPECT_EQ(cpu.rows[0].fraction, 1.0);
    EXPECT_EQ(cpu.rows[1].fraction, 0.4);
    EXPECT_EQ(cpu.rows[1].value.toStdString(), "20.0%");
    // The plan holds the number of rows, whether a message takes a line, and the lines left blank.
    // Together they fill the limit, so the list keeps its height: three rows leave 0 here, and the
    // single energy row below leaves 2.
    EXPECT_EQ(cpu.plan, (FixedRows{3, false, 0}));

    auto gpu = TopProcessesModel::make(ProcessMeasure::gpu, 3, reading);
    EXPECT_EQ(names(gpu), (std::vector<std::string>{"b"}));
    EXPECT_EQ(gpu.rows[0].value.toStdString(), "0.1%");
    EXPECT_EQ(gpu.rows[0].color, ThemeColor{ColorName::purple});

    auto disk = TopProcessesModel::make(ProcessMeasure::disk, 3, reading);
    EXPECT_EQ(names(disk), (std::vector<std::string>{"d"}));
    EXPECT_EQ(disk.rows[0].value.toStdString(), "10 B/s");

    auto energy = TopProcessesModel::make(ProcessMeasure::energy, 3, reading);
    EXPECT_EQ(names(energy), (std::vector<std::string>{"b"}));
    EXPECT_EQ(energy.rows[0].fraction, std::nullopt);  // energy rows never have a bar
    EXPECT_EQ(energy.plan, (FixedRows{1, false, 2}));

    // With all values at zero there is no largest row to scale by; the fraction must be absent
    // instead of the result of 0 / 0.
    for (auto& p : reading.processes) p.cpu = 0;
    for (const auto& row : TopProcessesModel::make(ProcessMeasure::cpu, 3, reading).rows)
        EXPECT_EQ(row.fraction, std::nullopt);
}

TEST(TopProcesses, EmptyWaitingAndBadNumbers) {
    // No reading at all means waiting, which differs from a reading without processes. The message
    // takes one of the four lines and leaves 3 blank, and there is no count to show at the
    // trailing edge.
    auto waiting = TopProcessesModel::make(ProcessMeasure::cpu, 4, std::nullopt);
    EXPECT_TRUE(waiting.waiting);
    EXPECT_EQ(waiting.trailing, std::nullopt);
    EXPECT_EQ(waiting.plan, (FixedRows{0, true, 3}));

    ProcessesReading none;
    // The count is kept apart from the list of processes, so the trailing text can say 12 even
    // though no process was delivered.
    none.count = 12;
    auto empty = TopProcessesModel::make(ProcessMeasure::memory, 4, none);
    EXPECT_FALSE(empty.waiting);
    EXPECT_EQ(empty.trailing->toStdString(), "12 processes");
    EXPECT_EQ(empty.emptyText.toStdString(), "Nothing to show yet");
    EXPECT_EQ(TopProcessesModel::make(ProcessMeasure::energy, 4, none).emptyText.toStdString(),
              "No process is using energy that counts");

    ProcessesReading bad;
    // NaN compares false with everything, which breaks a plain sort. It has to rank below the real
    // 0.3, although it comes first in the reading, and its row stays in the list with a dash for
    // the value.
    bad.processes = {process(1, "nan", std::numeric_limits<double>::quiet_NaN()), process(2, "inf", 0.3)};
    bad.processes[1].watts = std::numeric_limits<double>::infinity();
    auto cpu = TopProcessesModel::make(ProcessMeasure::cpu, 2, bad);
    // Stops the test here if a row is missing, because the next lines index into rows.
    ASSERT_EQ(cpu.rows.size(), 2u);
    EXPECT_EQ(cpu.rows[0].process.name, "inf");
    EXPECT_EQ(cpu.rows[1].value.toStdString(), "–");
    // An infinite figure is kept as a row as well, but is shown as a dash.
    EXPECT_EQ(TopProcessesModel::make(ProcessMeasure::energy, 2, bad).rows[0].value.toStdString(), "–");
}

TEST(TopProcesses, ResponsiblePathAndTooltip) {
    ProcessesReading reading;
    // Process 20 appears twice on purpose. The helper's icon must come from the first of them,
    // app, and not from the later duplicate.
    reading.processes = {process(10, "helper", 0.5), process(20, "app", 0.1), process(30, "orphan", 0.05),
                         process(20, "duplicate", 0.0)};
    reading.processes[0].responsiblePID = 20;
    // No process in the reading has this id, so the row falls back to its own path for the icon.
    reading.processes[2].responsiblePID = 99;
    // An inexact process gets the extra tooltip line about ps; exact ones, such as the helper, end
    // after the path.
    reading.processes[2].isExact = false;
    auto model = TopProcessesModel::make(ProcessMeasure::cpu, 3, reading);
    EXPECT_EQ(model.rows[0].iconPath(), std::optional<std::string>("/usr/bin/app"));
    EXPECT_EQ(model.rows[2].iconPath(), std::optional<std::string>("/usr/bin/orphan"));
    EXPECT_EQ(model.rows[2].toolTip().toStdString(),
              "orphan (30)\n/usr/bin/orphan\nRead through ps: CPU is a recent average");
    EXPECT_EQ(model.rows[0].toolTip().toStdString(), "helper (10)\n/usr/bin/helper");
}

// An entry can be found under several names: the program in Exec, TryExec, the window class, and
// editor, which here is the file's name and, in lower case, also the Name. Only the [Desktop
// Entry] section counts, so the action's "other" is not found, and an entry without an Icon gives
// no result.
TEST(AppIcons, DesktopEntriesNameTheIcons) {
    test::TempDir dir;
    dir.write("/first/applications/editor.desktop",
              "[Desktop Entry]\nName=Editor\nExec=env FOO=1 /opt/editor/bin/editor-bin %F\nIcon=accessories-text-editor\n"
              "[Desktop Action new]\nExec=other\nIcon=wrong\n");
    dir.write("/first/applications/term.desktop",
              "[Desktop Entry]\nExec=\"/usr/bin/my term\" --x\nTryExec=mterm\nStartupWMClass=MyTerm\nIcon=/opt/term.svg\n");
    dir.write("/second/applications/editor2.desktop", "[Desktop Entry]\nExec=editor-bin\nIcon=later-loses\n");
    dir.write("/second/applications/noicon.desktop", "[Desktop Entry]\nExec=quiet\n");
    // The order of the folders is the order of precedence: editor-bin occurs in both, and the
    // first folder's icon stays. The last folder does not exist and must not spoil the reading of
    // the others.
    const auto index = DesktopEntryIndex::read({(dir.path() / "first/applications").string(),
                                                (dir.path() / "second/applications").string(),
                                                (dir.path() / "missing").string()});
    EXPECT_EQ(index.iconName("editor-bin"), std::optional<std::string>("accessories-text-editor"));
    EXPECT_EQ(index.iconName("editor"), std::optional<std::string>("accessories-text-editor"));
    EXPECT_EQ(index.iconName("mterm"), std::optional<std::string>("/opt/term.svg"));
    // The entry spells it MyTerm; the lower-case name still finds it.
    EXPECT_EQ(index.iconName("myterm"), std::optional<std::string>("/opt/term.svg"));
    EXPECT_EQ(index.iconName("other"), std::nullopt);
    EXPECT_EQ(index.iconName("quiet"), std::nullopt);
    // A field code such as %U stands for files to open and is not a program.
    EXPECT_EQ(DesktopEntryIndex::programName("%U"), std::nullopt);
    // Assignments and env are skipped and the folder is dropped, leaving c.
    EXPECT_EQ(DesktopEntryIndex::programName("VAR=1 env /a/b/c --x"), std::optional<std::string>("c"));
}

TEST(AppIcons, CacheFallsBackToTheGenericIconAndEmptiesWhenFull) {
    int lookups = 0;
    // The lookup is passed in, so the test can count how often the cache has to ask and needs no
    // installed apps.
    AppIconCache cache([&lookups](const std::string& path) -> std::optional<QIcon> {
        ++lookups;
        if (path == "/usr/bin/known") return SymbolIcons::bundledGenericExecutable();
        return std::nullopt;
    });
    // Without a path there is nothing to look up or to keep: the generic icon is returned, the
    // size stays 0 and lookups is not raised.
    EXPECT_FALSE(cache.icon(std::nullopt).isNull());
    EXPECT_FALSE(cache.icon(std::string()).isNull());
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.icon(std::string("/nowhere/unknown")).isNull());  // the generic icon
    cache.icon(std::string("/usr/bin/known"));
    cache.icon(std::string("/usr/bin/known"));
    // One lookup for the unknown path and one for the known path; the repeated request is answered
    // from the cache.
    EXPECT_EQ(lookups, 2);
    // None of these paths has an icon, yet each adds an entry, so failed lookups are remembered
    // too. Starting at the present size makes the loop end at exactly 2001 entries.
    for (int i = static_cast<int>(cache.size()); i < 2001; ++i) cache.icon("/p/" + std::to_string(i));
    EXPECT_EQ(cache.size(), 2001u);
    // One more path than the cache holds empties it completely instead of dropping the oldest
    // entry, so only the new one remains.
    cache.icon(std::string("/p/the-2002nd"));
    EXPECT_EQ(cache.size(), 1u);
}

// An app's entry is only ever read on a thread of the pool: until the first
// reading the generic icon shows (and nothing is kept), and an app installed
// later, even in a folder that did not exist, is found after the next one.
TEST(AppIcons, EntriesAreReadInTheBackgroundAndAgainWhenAppsChange) {
    test::TempDir dir;
    // A plain red picture can be told from the generic icon by a single pixel, which spares the
    // test from comparing whole images.
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    const std::filesystem::path picture = dir.path() / "red.png";
    ASSERT_TRUE(red.save(QString::fromStdString(picture.string()), "PNG"));
    dir.write("/first/applications/editor.desktop",
              "[Desktop Entry]\nExec=editor-bin %F\nIcon=" + picture.string() + "\n");
    AppIconCache cache({(dir.path() / "first/applications").string(), (dir.path() / "later/applications").string()});
    // Asks the cache anew on each call, so it can serve as the condition of a wait.
    const auto isRed = [&](const char* path) {
        return cache.icon(std::string(path)).pixmap(16, 16).toImage().pixelColor(8, 8) == QColor(255, 0, 0);
    };

    EXPECT_FALSE(cache.isReady());
    EXPECT_FALSE(isRed("/usr/bin/editor-bin"));
    // If the generic icon had been kept here, it would go on hiding the real one after the first
    // reading.
    EXPECT_EQ(cache.size(), 0u);
    ASSERT_TRUE(test::waitUntil([&] { return cache.isReady(); }));
    EXPECT_TRUE(isRed("/usr/bin/editor-bin"));

    dir.write("/later/applications/term.desktop", "[Desktop Entry]\nExec=mterm\nIcon=" + picture.string() + "\n");
    // Polls may come before the new reading and get the generic icon. The wait can only succeed if
    // such an answer does not stick once the entries have been read again.
    ASSERT_TRUE(test::waitUntil([&] { return isRed("/usr/bin/mterm"); }));
    // A lower bound, because the number of extra readings a folder change sets off is not fixed.
    EXPECT_GE(cache.readings(), 2u);
    EXPECT_TRUE(isRed("/usr/bin/editor-bin"));
}

// All events share one instant, 14:00 UTC on 13 October 2020, so expected times can be written
// out. What subject, detail, value and extra mean depends on the kind.
HistoryEvent event(HistoryEvent::Kind kind, std::optional<std::string> subject = std::nullopt,
                   std::optional<std::string> detail = std::nullopt, std::optional<double> value = std::nullopt,
                   std::optional<double> extra = std::nullopt, std::optional<std::int64_t> count = std::nullopt) {
    return HistoryEvent(Date::fromUnix(1602597600), kind, std::move(subject), std::move(detail), value, extra, count);
}

TEST(EventText, SentencesSymbolsAndColours) {
    test::PinnedLocale pinned(test::english24);
    using Kind = HistoryEvent::Kind;
    const EventPhrases phrases{
        [](const WakeCause& cause) {
            return cause.kind == WakeCause::Kind::person ? QStringLiteral("you") : QStringLiteral("something");
        },
        [](const std::string& reason) {
            return reason == "Clamshell Sleep" ? QStringLiteral("the lid closed") : QString::fromStdString(reason);
        },
        [](const std::string& kind) -> std::optional<QString> {
            if (kind == "memory") return QStringLiteral("Memory running short");
            return std::nullopt;
        },
    };
    // Values are in base units: 7500 s of sleep is 2 × 3600 + 5 × 60, so 2h 5m, and 4.8e8 is 480
    // Mbit/s; a missing figure becomes a dash. The process named "%2 <b>x</b>" makes sure that a
    // name is inserted as it is, with neither its placeholder nor its tags interpreted.
    const struct {
        HistoryEvent event;
        const char* text;
        const char* symbol;
        ThemeColor color;
    } cases[] = {
        {event(Kind::appLaunched, "Files"), "Files opened", "app.badge", {ColorName::blue}},
        {event(Kind::appLaunched), "An app opened", "app.badge", {ColorName::blue}},
        {event(Kind::appQuit, "Files"), "Files quit", "xmark.app", {ColorName::blue}},
        {event(Kind::appQuit), "An app quit", "xmark.app", {ColorName::blue}},
        {event(Kind::processStarted, "mdworker", {}, {}, {}, 25), "mdworker started ×25", "gearshape", {ColorName::secondary}},
        {event(Kind::processStarted, "mdworker"), "mdworker started", "gearshape", {ColorName::secondary}},
        {event(Kind::processStarted, {}, {}, {}, {}, 3), "A process started ×3", "gearshape", {ColorName::secondary}},
        // Counts no machine keeps read as the dash, as every figure does.
        {event(Kind::processStarted, {}, {}, {}, {}, -4), "A process started ×–", "gearshape", {ColorName::secondary}},
        {event(Kind::processEnded, "cc", {}, {}, {}, 5'000'000'000'000), "cc ended ×–", "gearshape", {ColorName::secondary}},
        {event(Kind::processEnded), "A process ended", "gearshape", {ColorName::secondary}},
        {event(Kind::processEnded, "%2 <b>x</b>", {}, {}, {}, 2), "%2 <b>x</b> ended ×2", "gearshape", {ColorName::secondary}},
        {event(Kind::slept, "Clamshell Sleep", "person", 7500.0), "Slept 2h 5m, after the lid closed, woken by you", "moon.zzz", {ColorName::indigo}},
        {event(Kind::slept, "Clamshell Sleep", {}, 7500.0), "Slept 2h 5m, after the lid closed", "moon.zzz", {ColorName::indigo}},
        {event(Kind::slept, {}, "usb", 3600.0), "Slept 1h 0m, woken by something", "moon.zzz", {ColorName::indigo}},
        {event(Kind::slept), "Slept –", "moon.zzz", {ColorName::indigo}},
        {event(Kind::darkWake), "Woke briefly for something", "moon.haze", {ColorName::indigo}},
        {event(Kind::alert, "memory", "Custom text"), "Custom text", "bell.badge", {ColorName::red}},
        {event(Kind::alert, "memory"), "Memory running short", "bell.badge", {ColorName::red}},
        {event(Kind::alert, "nonsense"), "A notification", "bell.badge", {ColorName::red}},
        {event(Kind::adapterConnected), "Power adapter connected", "powerplug", {ColorName::green}},
        {event(Kind::adapterDisconnected), "On battery", "battery.75percent", {ColorName::green}},
        {event(Kind::thermal, {}, {}, 3.0), "Linux slowed the chip to cool it", "thermometer.high", {ColorName::orange}},
        {event(Kind::thermal, {}, {}, 1.0), "The chip's temperature back to fair", "thermometer.high", {ColorName::secondary}},
        {event(Kind::thermal), "The chip's temperature back to normal", "thermometer.high", {ColorName::secondary}},
        {event(Kind::networkChanged, "en0", "10.0.0.2"), "Network changed: en0: 10.0.0.2", "network", {ColorName::secondary}},
        {event(Kind::networkChanged, {}, "10.0.0.2"), "Network changed: 10.0.0.2", "network", {ColorName::secondary}},
        {event(Kind::networkChanged), "Network changed", "network", {ColorName::secondary}},
        {event(Kind::wifiChanged, "Home"), "Joined Wi-Fi Home", "network", {ColorName::secondary}},
        {event(Kind::wifiChanged), "Left Wi-Fi", "network", {ColorName::secondary}},
        {event(Kind::publicAddressChanged, {}, "203.0.113.5"), "Public address 203.0.113.5", "network", {ColorName::secondary}},
        {event(Kind::publicAddressChanged), "Public address changed", "network", {ColorName::secondary}},
        {event(Kind::speedTest, {}, {}, 4.8e8), "Speed test: ↓ 480 Mbit/s ↑ –", "speedometer", {ColorName::secondary}},
        {event(Kind::internetLost, "router"), "The router stopped answering", "wifi.exclamationmark", {ColorName::red}},
        {event(Kind::internetLost, "dns"), "The internet stopped answering", "wifi.exclamationmark", {ColorName::red}},
        {event(Kind::internetBack, {}, {}, 720.0), "The internet back after 12m", "wifi", {ColorName::secondary}},
        {event(Kind::tavrickStarted, {}, "1.4"), "Tavrick 1.4 started", "gauge.with.dots.needle.33percent", {ColorName::secondary}},
        {event(Kind::tavrickStarted), "Tavrick started", "gauge.with.dots.needle.33percent", {ColorName::secondary}},
        {event(Kind::tavrickQuit), "Tavrick quit", "gauge.with.dots.needle.33percent", {ColorName::secondary}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eventText(c.event, phrases).toStdString(), c.text);
        // The symbol depends on the kind alone, whereas the colour needs the whole event: a
        // thermal event is orange at 3.0 but secondary at 1.0. The text is added to the message
        // because it identifies the failing case.
        EXPECT_EQ(eventSymbolName(c.event.kind).toStdString(), c.symbol) << c.text;
        EXPECT_EQ(eventColor(c.event), c.color) << c.text;
    }
}

// Offsets are seconds from start. The events keep the order given, since tests refer to them by
// index, and dates outside the period are allowed.
std::vector<HistoryEvent> eventsAt(Date start, std::initializer_list<double> offsets) {
    std::vector<HistoryEvent> events;
    for (double offset : offsets) {
        events.push_back(event(HistoryEvent::Kind::appLaunched, "App"));
        events.back().date = start.adding(offset);
    }
    return events;
}

TEST(EventsLane, GroupsEventsIntoSixPointColumns) {
    const Date start = Date::fromUnix(1602597600);
    // 100 s over 100 pt: one second a point.
    EventsLane lane{eventsAt(start, {7, 11, 17.5, 18.5, -1, 100, 101}), start, start.adding(100), 0};
    // The column is the position divided by 6, rounded down: 7 and 11 give 1, 17.5 gives 2, 18.5
    // gives 3 and 100 gives 16. The events at -1 and 101 lie outside the period and get no mark.
    auto marks = lane.marks(100);
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0].column, 1);
    EXPECT_EQ(marks[0].events, (std::vector<std::size_t>{0, 1}));  // 5 pt apart, one column
    // The mark stands at its first event, not at the column's edge (6) or the middle of the two
    // (9).
    EXPECT_DOUBLE_EQ(marks[0].x, 7);
    EXPECT_EQ(marks[1].column, 2);  // 17.5 and 18.5 straddle the boundary at 18
    EXPECT_EQ(marks[2].column, 3);
    EXPECT_EQ(marks[3].column, 16);  // exactly at the end
    // The label counts the events handed in, including the two that are not drawn.
    EXPECT_EQ(lane.accessibilityLabel().toStdString(), "7 events");

    // No length: only events at that instant, at x 0.
    EventsLane instant{eventsAt(start, {0, 1}), start, start, 0};
    // Start and end are equal, so a position cannot be found by dividing by the length. The event
    // one second later is left out.
    ASSERT_EQ(instant.marks(100).size(), 1u);
    EXPECT_EQ(instant.marks(100)[0].x, 0);
    // Narrower than the trailing part: everything in column 0.
    EventsLane narrow{eventsAt(start, {0, 50, 100}), start, start.adding(100), 200};
    ASSERT_EQ(narrow.marks(100).size(), 1u);
    EXPECT_EQ(narrow.marks(100)[0].events.size(), 3u);
    // A width that is not a number must still give one mark, not a column computed from NaN.
    EXPECT_TRUE((EventsLane{eventsAt(start, {1}), start, start.adding(100), 0}.marks(std::nan("")).size() == 1));
}

TEST(EventsLane, TooltipListsTheFirstSix) {
    test::PinnedLocale pinned(test::english24);
    const Date start = Date::fromUnix(1602597600);
    // Over an hour on 100 points, one second is about 0.03 points, so all nine events share a
    // mark.
    EventsLane lane{eventsAt(start, {1, 1, 1, 1, 1, 1, 1, 1, 1}), start, start.adding(3600), 0};
    const auto marks = lane.marks(100);
    ASSERT_EQ(marks.size(), 1u);
    const QStringList lines = lane.toolTip(marks[0]).split('\n');
    // Three of the nine are left out without a closing line to say so.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0].toStdString(), "14:00  App opened");
}

TEST(EventList, NewestFirstWithACount) {
    test::PinnedLocale pinned(test::english24);
    const Date start = Date::fromUnix(1602597600);
    std::vector<HistoryEvent> twelve = eventsAt(start, {0, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600, 660});
    EventList list{"Events", twelve, 10, false};
    // The count appears only when the limit hides something; the list of three below has none.
    EXPECT_EQ(list.trailing()->toStdString(), "10 of 12");
    ASSERT_EQ(list.rows().size(), 10u);
    EXPECT_EQ(list.rows()[0]->date, start.adding(660));
    // The tenth newest event: 660 - 9 × 60 = 120. The two oldest, at 0 and 60, are cut.
    EXPECT_EQ(list.rows()[9]->date, start.adding(120));
    EXPECT_EQ(list.timeText(*list.rows()[0]).toStdString(), "14:11");
    list.showsDate = true;
    EXPECT_EQ(list.timeText(*list.rows()[0]).toStdString(), "Oct 13, 14:11");
    EventList few{"Events", eventsAt(start, {0, 60, 120}), 10, false};
    EXPECT_EQ(few.trailing(), std::nullopt);
    EXPECT_EQ(few.rows().size(), 3u);
    EXPECT_TRUE((EventList{"Events", {}, 10, false}.rows().empty()));
}

// Below an hour the minutes are shown; from 60 on, whole hours rounded down, so 119 is still the
// last hour and 150 minutes are 2 hours. Zero minutes give no label.
TEST(CulpritTotals, SpanLabels) {
    const struct {
        std::int64_t minutes;
        const char* label;
    } cases[] = {{30, "last 30 min"}, {59, "last 59 min"}, {60, "last hour"}, {75, "last hour"},
                 {119, "last hour"},  {120, "last 2 hours"}, {150, "last 2 hours"}, {1440, "last 24 hours"}};
    for (const auto& c : cases) EXPECT_EQ(CulpritTotalsModel::spanLabel(c.minutes)->toStdString(), c.label);
    EXPECT_EQ(CulpritTotalsModel::spanLabel(0), std::nullopt);
}

TEST(CulpritTotals, LiveFromTheReadingAndLookBack) {
    test::PinnedLocale pinned(test::english24);
    const Date reading = Date::fromUnix(1602597600);
    CulpritHistory history;
    std::vector<MinuteCulprits> minutes;
    // Thirty minutes without a gap, from 30 minutes before the reading to one minute before it,
    // each with the same load so that the averages are easy to state.
    for (int i = 0; i < 30; ++i) {
        MinuteCulprits minute(reading.adding(-(30 - i) * 60.0));
        minute.cpu = {{"Builder", 2.0}, {"Browser", 0.5}};
        minutes.push_back(minute);
    }
    history.restore(minutes, {{"Builder", "/usr/bin/builder"}}, reading);
    // An hour is asked for but 30 minutes are recorded, and the label names what is there. The
    // limit of 1 keeps Builder, whose average of 2.0 reads 200%, and drops Browser. The path comes
    // from the map given to restore.
    auto live = CulpritTotalsModel::live(CulpritKind::cpu, 3600, 1, history, reading);
    EXPECT_EQ(live.title.toStdString(), "Most CPU, on average");
    EXPECT_EQ(live.trailing->toStdString(), "last 30 min");
    ASSERT_EQ(live.rows.size(), 1u);
    EXPECT_EQ(live.rows[0], (CulpritTotalsModel::Row{"Builder", std::string("/usr/bin/builder"), "200%"}));
    EXPECT_EQ(live.plan, (FixedRows{1, false, 0}));
    // Measured back from the reading, not the clock: an hour later the list
    // covers ten minutes.
    EXPECT_EQ(CulpritTotalsModel::live(CulpritKind::cpu, 600, 3, history, reading).trailing->toStdString(),
              "last 10 min");
    // An empty live list promises that rows will follow, because recording goes on. An empty
    // look-back, further down, says that nothing was recorded, as a past period will not fill up.
    auto none = CulpritTotalsModel::live(CulpritKind::cpu, 3600, 3, CulpritHistory(), reading);
    EXPECT_EQ(none.trailing, std::nullopt);
    EXPECT_EQ(none.emptyText.toStdString(), "Noted every minute: the first list comes shortly");
    EXPECT_EQ(none.plan, (FixedRows{0, true, 2}));
    auto back = CulpritTotalsModel::lookBack(CulpritKind::disk, 3, HistorySlice(reading.adding(-3600), reading, 60));
    EXPECT_EQ(back.trailing, std::nullopt);
    EXPECT_EQ(back.emptyText.toStdString(), "None were recorded then");
    EXPECT_EQ(back.title.toStdString(), "Most disk reads and writes");
}

} // namespace
} // namespace tavrick
