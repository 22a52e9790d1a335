/*
 * Checks the path from sampled processes to a minute's ranked lists of apps. First apps maps each
 * process id to an owning app, a name with an optional path; rank then uses that table to sum the
 * readings per app, and top orders such sums and cuts them to five. Last, paths goes back from the
 * names in a finished minute to file paths. The table has to be built from the reading before
 * ranking, because a process without an entry in it is left out.
 */
#include "History/Culprits/CulpritRanking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tavrick {
namespace {

using App = CulpritRanking::App;

// Fills in only the identity fields; the measured values keep their defaults until a test sets
// them. Without a responsible id the process counts as its own owner.
ProcessUsage process(std::int32_t pid, std::string name, std::optional<std::string> path = std::nullopt,
                     std::optional<std::int32_t> responsible = std::nullopt) {
    ProcessUsage p;
    p.pid = pid;
    p.name = std::move(name);
    p.path = std::move(path);
    p.responsiblePID = responsible;
    return p;
}

// Repeats whole strings rather than single chars, so a multi-byte character such as "é" stays
// intact.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(CulpritRankingApps, GroupsProcessesUnderTheirOwners) {
    const std::vector<ProcessUsage> processes = {
        process(100, "firefox", "/usr/lib/firefox/firefox"),
        process(101, "Web Content", "/usr/lib/firefox/firefox", 100),
        process(200, "editor", "/opt/Editor.app/Contents/MacOS/editor"),
        // Nested bundle inside the owner's: the owner's outer bundle names it.
        process(201, "render", "/opt/Editor.app/Contents/Helpers/Render.app/Contents/MacOS/render", 200),
        // A bundled helper whose owner was not sampled is its own owner.
        process(202, "render", "/opt/Editor.app/Contents/Helpers/Render.app/Contents/MacOS/render", 999),
        process(300, "kworker/0:1"),
        // The owner has no path: the helper takes the owner's name and no path,
        // not its own bundle.
        process(400, "session"),
        process(401, "tool", "/opt/Tool.app/tool", 400),
    };
    // A process inside a bundle is named after the outermost bundle, so pid 200 becomes "Editor"
    // and not "editor". Pid 202 has no sampled owner, yet it still lands in the same app as 200
    // because its own path starts with the same outer bundle.
    const CulpritRanking::Apps expected = {
        {100, {"firefox", "/usr/lib/firefox/firefox"}},
        {101, {"firefox", "/usr/lib/firefox/firefox"}},
        {200, {"Editor", "/opt/Editor.app"}},
        {201, {"Editor", "/opt/Editor.app"}},
        {202, {"Editor", "/opt/Editor.app"}},
        {300, {"kworker/0:1", std::nullopt}},
        {400, {"session", std::nullopt}},
        {401, {"session", std::nullopt}},
    };
    EXPECT_EQ(CulpritRanking::apps(processes), expected);
    EXPECT_TRUE(CulpritRanking::apps({}).empty());
}

TEST(CulpritRankingApps, RepeatedIdsResolveOwnersToTheFirstAndStoreTheLast) {
    const std::vector<ProcessUsage> processes = {
        process(1, "first", "/bin/first"),
        process(2, "child", "/bin/child", 1),
        process(1, "second", "/bin/second"),
    };
    // Pid 1 occurs twice. The child looks its owner up and gets the first occurrence, while the
    // table entry for pid 1 itself is overwritten by the second, so the two results differ on
    // purpose.
    const CulpritRanking::Apps expected = {{1, {"second", "/bin/second"}}, {2, {"first", "/bin/first"}}};
    EXPECT_EQ(CulpritRanking::apps(processes), expected);
}

TEST(CulpritRankingApps, NamesFromTheSystemAreMadePrintable) {
    struct Case {
        const char* what;
        std::string name;
        std::optional<std::string> path;
        std::string expected;
    };
    // Control characters are removed one by one, not as whole terminal sequences: the escape byte
    // goes but "[31m" stays as ordinary text. The literal "bad\xff" is split before "byte" because
    // b is a hex digit and would otherwise be read as part of the escape.
    const std::vector<Case> cases = {
        {"commas and quotes stay", "a,b \"c\" 'd'", std::nullopt, "a,b \"c\" 'd'"},
        {"line ends, bell, escape and bidi controls go", "mail\n\r\x07\x1b[31m\u202Eevil\u2066", std::nullopt,
         "mail[31mevil"},
        {"only controls leave an empty name", "\n\t\u200E", std::nullopt, ""},
        // 200 two-byte scalars: cut by scalars, not bytes.
        {"long names are cut to 128 scalars", repeated("é", 200), std::nullopt, repeated("é", 128)},
        {"a bundle's name is cleaned too", "x", "/opt/Bad\nName\u202E.app/Contents/MacOS/x", "BadName"},
        {"invalid UTF-8 is repaired", "bad\xff" "byte", std::nullopt, "bad\uFFFDbyte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto apps = CulpritRanking::apps({process(7, c.name, c.path)});
        // A fatal check, so a table of the wrong size ends the test before the lookup by pid.
        ASSERT_EQ(apps.size(), 1u);
        EXPECT_EQ(apps.at(7).name, c.expected);
    }
    // The path of a bundle keeps its bytes: it must still find the icon.
    auto apps = CulpritRanking::apps({process(7, "x", "/opt/Bad\nName.app/x")});
    EXPECT_EQ(apps.at(7).path, "/opt/Bad\nName.app");
}

// One minute of a small machine, ranked by hand.
TEST(CulpritRankingRank, RanksAHandMadeMinute) {
    ProcessesReading reading;
    // Takes the process by value and appends a copy to the reading, so the order of calls is the
    // order of the samples. An empty optional stands for a value that was not measured, unlike a
    // measured 0.
    auto add = [&](ProcessUsage p, double cpu, std::uint64_t memory, std::optional<double> watts,
                   std::optional<double> read, std::optional<double> write) {
        p.cpu = cpu;
        p.memory = memory;
        p.watts = watts;
        p.diskReadPerSecond = read;
        p.diskWritePerSecond = write;
        reading.processes.push_back(p);
    };
    add(process(100, "firefox", "/usr/lib/firefox/firefox"), 1.5, 800'000'000, std::nullopt, 1000, 500);
    add(process(101, "Web Content", "/usr/lib/firefox/firefox", 100), 0.5, 200'000'000, std::nullopt, std::nullopt, 0);
    add(process(200, "editor", "/opt/Editor.app/Contents/MacOS/editor"), 0.25, 100'000'000, 2.0, std::nullopt,
        std::nullopt);
    add(process(201, "render", "/opt/Editor.app/Contents/Helpers/R.app/r", 200), 0.25, 50'000'000, 0.5, 0, 4096);
    add(process(300, "kworker"), 0, 0, 0.0, 0, 0);
    add(process(400, "orphan", std::nullopt, 999), 0.125, 1000, std::nullopt, std::nullopt, std::nullopt);
    // Sampled after the app table was made: left out.
    ProcessUsage late = process(500, "late");
    late.cpu = 8;
    late.memory = 1;

    const auto apps = CulpritRanking::apps(reading.processes);
    // If this process were counted, it would lead the cpu, energy and disk lists, so a failure to
    // skip it shows up at once.
    add(late, 8, 1, 100, 1e9, 1e9);
    const Date minute{7.5e8};

    MinuteCulprits expected(minute);
    // Helpers add to their owner: firefox gets 1.5 + 0.5 = 2.0 and Editor 0.25 + 0.25 = 0.5. The
    // kworker process has only zeros and appears in no list. The network list is not filled here,
    // so rank must leave it empty.
    expected.cpu = {{"firefox", 2.0}, {"Editor", 0.5}, {"orphan", 0.125}};
    expected.memory = {{"firefox", 1e9}, {"Editor", 1.5e8}, {"orphan", 1000}};
    // Firefox has no watts reading in either process, so it is absent rather than listed with 0.
    // Editor sums 2.0 + 0.5.
    expected.energy = {{"Editor", 2.5}};
    // Disk is read plus write, with a missing side adding nothing: firefox has 1000 + 500 + 0 =
    // 1500, Editor 0 + 4096.
    expected.disk = {{"Editor", 4096}, {"firefox", 1500}};
    EXPECT_EQ(CulpritRanking::rank(reading, apps, minute), expected);

    // No app table: five empty lists at the minute's date.
    EXPECT_EQ(CulpritRanking::rank(reading, {}, minute), MinuteCulprits(minute));
}

TEST(CulpritRankingRank, ValuesThatAreNotNumbersCountAsAbsent) {
    ProcessesReading reading;
    ProcessUsage broken = process(1, "app", "/bin/app");
    broken.cpu = NAN;
    broken.watts = INFINITY;
    broken.diskReadPerSecond = INFINITY;
    // Owned by pid 1, so both processes add to "app". One bad sample must not spoil the sum: NAN +
    // 0.5 would be NAN, but the expected cpu is 0.5.
    ProcessUsage sound = process(2, "worker", "/bin/worker", 1);
    sound.cpu = 0.5;
    sound.watts = 1.0;
    sound.memory = 10;
    reading.processes = {broken, sound};
    auto minute = CulpritRanking::rank(reading, CulpritRanking::apps(reading.processes), Date{0});
    EXPECT_EQ(minute.cpu, (std::vector<Culprit>{{"app", 0.5}}));
    EXPECT_EQ(minute.energy, (std::vector<Culprit>{{"app", 1.0}}));
    EXPECT_EQ(minute.memory, (std::vector<Culprit>{{"app", 10}}));
    // The only disk value is the infinite one, so no entry remains.
    EXPECT_TRUE(minute.disk.empty());
}

TEST(CulpritRankingTop, KeepsTheFiveLargestAboveZero) {
    struct Case {
        const char* what;
        CulpritRanking::Values values;
        std::vector<Culprit> expected;
    };
    // Each input pairs an app, meaning name and path, with its value, while the result carries the
    // name alone. That is why two apps called python can yield two entries that look alike except
    // for their values.
    const std::vector<Case> cases = {
        {"six apps keep the first five",
         {{{"a", {}}, 6}, {{"b", {}}, 5}, {{"c", {}}, 4}, {{"d", {}}, 3}, {{"e", {}}, 2}, {{"f", {}}, 1}},
         {{"a", 6}, {"b", 5}, {"c", 4}, {"d", 3}, {"e", 2}}},
        {"sorted highest first", {{{"a", {}}, 1}, {{"b", {}}, 3}, {{"c", {}}, 2}}, {{"b", 3}, {"c", 2}, {"a", 1}}},
        {"zero and below are dropped", {{{"a", {}}, 0}, {{"b", {}}, -1}}, {}},
        {"non-finite values are dropped",
         {{{"a", {}}, NAN}, {{"b", {}}, INFINITY}, {{"c", {}}, -INFINITY}, {{"d", {}}, 1}},
         {{"d", 1}}},
        // Same name, two paths: two entries under one name.
        {"apps sharing a name stay apart", {{{"python", "/usr/bin/python3"}, 2}, {{"python", "/opt/venv/python3"}, 1}},
         {{"python", 2}, {"python", 1}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CulpritRanking::top(c.values), c.expected);
    }
}

TEST(CulpritRankingPaths, NamesListedWithAPath) {
    // Pid 6 has a path but its name is in no list of the minute, and kworker is listed but has no
    // path; neither may appear in the result. Pids 1 and 2 share one app and give one entry.
    const CulpritRanking::Apps apps = {
        {1, {"Editor", "/opt/Editor.app"}},
        {2, {"Editor", "/opt/Editor.app"}},
        {3, {"python", "/opt/venv/python3"}},
        {4, {"python", "/usr/bin/python3"}},
        {5, {"kworker", std::nullopt}},
        {6, {"idle", "/bin/idle"}},
        {7, {"Mail", "/opt/Mail.app"}},
    };
    MinuteCulprits minute(Date{0});
    minute.cpu = {{"Editor", 1}, {"kworker", 1}};
    minute.memory = {{"python", 1}};
    // Mail is listed only here, which proves that the network list is searched as well.
    minute.network = {{"Mail", 1}};
    const std::map<std::string, std::string> expected = {
        {"Editor", "/opt/Editor.app"},
        // Of the two pythons, the lower process id's path.
        {"python", "/opt/venv/python3"},
        {"Mail", "/opt/Mail.app"},
    };
    EXPECT_EQ(CulpritRanking::paths(apps, minute), expected);
    // With nothing listed the result is empty, however full the app table is.
    EXPECT_TRUE(CulpritRanking::paths(apps, MinuteCulprits(Date{0})).empty());
}

} // namespace
} // namespace tavrick
