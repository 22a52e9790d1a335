/*
 * Drives a widget publisher from a hand-fed monitor into a temporary folder and checks when it
 * saves, what a snapshot holds and how icons are written; the last test checks the registry that
 * lists the placed widgets. Work started by publish() or writeIcons() ends later: the event loop
 * brings the answers and signals, and finishWriting() waits for the files. The tests therefore
 * wait on a condition, call finishWriting() or destroy the publisher before they look at what was
 * written. Shared lends the publishers their folder, clock and icon source, so a test controls
 * time and can count the icon requests.
 */
#include "App/Monitor/Monitor.h"
#include "Support/Json.h"
#include "App/Widgets/WidgetPublisher.h"
#include "App/Widgets/WidgetRegistry.h"

#include "SessionBus.h"
#include "TestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace tavrick {
namespace {

// A whole minute, 13,333,334 × 60, so it can serve directly as the minute of a MinuteCulprits and
// whole-minute steps from it stay on minute boundaries.
const Date start = Date{800'000'040};

// One reading with chosen traps: the hotter GPU group stands before the CPU group and a fuller
// data volume before the root, so code that takes the first or the hottest entry gives a wrong
// number. The CPU load comes to cpuUser + 0.1, and memory to 4 of 16 GiB, a share of 0.25.
SystemReading reading(Date date, double cpuUser = 0.2) {
    SystemReading r;
    r.date = date;
    r.cpu = CPUReading{};
    r.cpu->user = cpuUser;
    r.cpu->system = 0.1;
    r.memory = MemoryReading{};
    r.memory->total = 16ull << 30;
    r.memory->used = 4ull << 30;
    r.memory->pressure = MemoryPressure::normal;
    SensorsReading sensors;
    SensorGroupReading cpu;
    cpu.group = SensorGroup::cpu;
    cpu.maximum = 71;
    SensorGroupReading gpu;
    gpu.group = SensorGroup::gpu;
    gpu.maximum = 80;
    sensors.groups = {gpu, cpu};
    r.sensors = sensors;
    VolumeReading data;
    data.url = "file:///home/";
    data.total = 100;
    data.available = 10;
    VolumeReading root;
    root.url = "file:///";
    root.isRoot = true;
    root.total = 500;
    root.available = 200;
    r.volumes = std::vector<VolumeReading>{data, root};
    return r;
}

// A watched-machine monitor (no loop, no archive) holding readings and culprits.
std::unique_ptr<Monitor> makeMonitor() {
    Monitor::Environment environment;
    environment.threaded = false;
    return std::make_unique<Monitor>(false, std::move(environment));
}

// The environment's functions keep a pointer to this object, so it must stay where it is and
// outlive the publishers made from it. The tests declare it first, which destroys it last.
struct Shared {
    test::TempDir dir;
    // Two levels that do not exist yet, so a test can tell whether the publisher created anything,
    // and saving has to make the parents too.
    std::filesystem::path folder = dir.path() / "share" / "group";
    int iconCalls = 0;
    Date now = start;

    WidgetPublisher::Environment environment() {
        WidgetPublisher::Environment environment;
        environment.folder = [this] { return std::optional<std::filesystem::path>(folder); };
        environment.computerName = [] { return std::string("Workbench"); };
        environment.now = [this] { return now; };
        // Counts the request before answering it, so an empty image counts as well. The picture is
        // neither square nor 64 pixels wide, which makes the publisher scale it.
        environment.icon = [this](const std::string& path) {
            ++iconCalls;
            if (path == "/none") return QImage();
            QImage image(128, 96, QImage::Format_ARGB32);
            image.fill(QColor(255, 0, 0));
            return image;
        };
        return environment;
    }
    bool snapshotExists() const { return std::filesystem::exists(folder / "widgets.json"); }
    // Gives no value while the file is missing or empty, which keeps "never reloaded" apart from a
    // count of 0.
    std::optional<std::int64_t> reloadCount() const {
        const std::string text = test::readFile(folder / "reload.json");
        if (text.empty()) return std::nullopt;
        return json::parse(text).at("count").get<std::int64_t>();
    }
};

// Reloads fall on saves 1, 6 and 11. The save at the start is the first and minutes 2 to 11 add
// ten more, so the eleven signals carry true at positions 0, 5 and 10.
TEST(WidgetPublisher, PublishesOnlyWhileAWidgetIsRegisteredAndReloadsOnEveryFifthSave) {
    Shared shared;
    WidgetPublisher publisher(shared.environment());
    auto monitor = makeMonitor();
    monitor->apply(reading(start));
    int checks = 0;
    std::vector<bool> reloads;
    QObject::connect(&publisher, &WidgetPublisher::checked, [&] { ++checks; });
    QObject::connect(&publisher, &WidgetPublisher::published, [&](bool reload) { reloads.push_back(reload); });

    // No widget: the first publish only asks, and nothing is written.
    publisher.publish(*monitor, start);
    // The answer about widgets comes through the event loop, so hasWidgets() means nothing until
    // the signal has arrived.
    ASSERT_TRUE(test::waitUntil([&] { return checks == 1; }));
    EXPECT_FALSE(publisher.hasWidgets());
    EXPECT_FALSE(std::filesystem::exists(shared.folder));

    // A widget placed now is seen at once, the clock standing still: the
    // registrations' folder is watched, even before it exists.
    ASSERT_TRUE(WidgetRegistry::add(shared.folder, {"w1", "busiestApps", std::string("cpu")}));
    // No second publish() is called here: finding the widget must by itself save the monitor
    // handed over before.
    ASSERT_TRUE(test::waitUntil([&] { return publisher.hasWidgets() && reloads.size() == 1; }));
    EXPECT_TRUE(shared.snapshotExists()) << "found widgets are published to at once";
    EXPECT_EQ(WidgetSnapshot::load(shared.folder)->date, start);
    EXPECT_EQ(shared.reloadCount(), 1);
    // The Widgets folder did not exist when the publisher first looked. The removal further down
    // is noticed through this watch, so the test goes on only once the watch has moved to the
    // folder itself.
    ASSERT_TRUE(test::waitUntil([&] {
        return publisher.watchedFolder() == QString::fromStdString((shared.folder / "Widgets").string());
    }));
    publisher.finishWriting();

    // Otherwise it asks once every 600 s while publishing.
    EXPECT_EQ(publisher.lastCheck(), start);
    // Minute 10 lies exactly 600 s after the check at the start and does not ask again; minute 11,
    // at 660 s, does. Had minute 10 asked, the last check would stand at 600.
    for (int minute = 2; minute <= 11; ++minute) publisher.publish(*monitor, start.adding(60 * minute));
    // Written in the background, in order.
    publisher.finishWriting();
    EXPECT_EQ(publisher.publishCount(), 11);
    EXPECT_EQ(reloads, (std::vector<bool>{true, false, false, false, false, true, false, false, false, false, true}));
    // The file holds the number of the save that asked for the reload, 11 here, and not the number
    // of reloads, which is 3.
    EXPECT_EQ(shared.reloadCount(), 11);
    EXPECT_EQ(publisher.lastCheck(), start.adding(660)) << "the eleventh minute came more than 600 s after the check before";

    // The last widget goes: publishing stops at once; the file stays.
    ASSERT_TRUE(WidgetRegistry::remove(shared.folder, "w1"));
    ASSERT_TRUE(test::waitUntil([&] { return !publisher.hasWidgets(); }));
    publisher.finishWriting();
    // Taken after the pending writes are done, so that a save still on its way cannot be mistaken
    // for one made by the next publish().
    const std::int64_t count = publisher.publishCount();
    publisher.publish(*monitor, start.adding(60 * 12));
    publisher.finishWriting();
    EXPECT_EQ(publisher.publishCount(), count);
    EXPECT_TRUE(shared.snapshotExists());
}

TEST(WidgetPublisher, WritesNothingWithoutAReadingOrWhenSavingFails) {
    Shared shared;
    // Registered before the publisher exists, so its first check already finds a widget and the
    // missing reading is the one thing that holds the save back.
    ASSERT_TRUE(WidgetRegistry::add(shared.folder, {"w1", "thisMac", std::nullopt}));
    WidgetPublisher publisher(shared.environment());
    auto monitor = makeMonitor();
    int checks = 0;
    QObject::connect(&publisher, &WidgetPublisher::checked, [&] { ++checks; });
    publisher.publish(*monitor, start);
    ASSERT_TRUE(test::waitUntil([&] { return checks == 1; }));
    EXPECT_TRUE(publisher.hasWidgets());
    EXPECT_FALSE(shared.snapshotExists()) << "no reading yet";

    // A snapshot that cannot be written: no count, no icons, no reload.
    monitor->apply(reading(start));
    // A folder with something in it stands where the file should go. A file cannot be put in its
    // place, even by a user whom permissions would not stop.
    std::filesystem::create_directories(shared.folder / "widgets.json" / "in-the-way");
    publisher.publish(*monitor, start.adding(60));
    publisher.finishWriting();
    EXPECT_EQ(publisher.publishCount(), 0);
    EXPECT_FALSE(shared.reloadCount());
    EXPECT_FALSE(std::filesystem::exists(shared.folder / "Icons"));
}

TEST(WidgetPublisher, BuildsTheSnapshotFromTheMonitor) {
    Shared shared;
    WidgetPublisher publisher(shared.environment());
    auto monitor = makeMonitor();
    const Date now = start.adding(3600);
    // The three readings lie in the middle of their minutes, away from the edges. With 0.1 of
    // system load added they give 0.5, 0.3 and 0.7, which must land in slots 57, 58 and 59 of the
    // hour.
    monitor->apply(reading(now.adding(-150), 0.4));
    monitor->apply(reading(now.adding(-90), 0.2));
    monitor->apply(reading(now.adding(-30), 0.6));
    // 15 apps with traffic in the last hour, one that was busy before it.
    for (int minute = 0; minute < 3; ++minute) {
        // The minutes begin 180, 120 and 60 s before now. Numbering runs on across them, app0 to
        // app14 with values 1000 down to 986, so no app appears twice and the order by traffic is
        // known.
        MinuteCulprits culprits(Monitor::minuteStart(now.adding(-60.0 * (3 - minute))));
        for (int app = 0; app < 5; ++app) {
            const int n = minute * 5 + app;
            culprits.network.push_back({"app" + std::to_string(n), 1000.0 - n});
        }
        monitor->appendCulprits(culprits, {});
    }
    // Two hours back, and appended after the newer minutes: it has to be left out by its date, not
    // by its place in the list.
    MinuteCulprits old(Monitor::minuteStart(now.adding(-7200)));
    old.cpu.push_back({"Yesterday's build", 4});
    monitor->appendCulprits(old, {});

    // One machine that has sent no reading and one that has. The first must still be listed, with
    // its values empty.
    WidgetPublisher::WatchedMac silent{"A1B2", "Quiet", false, std::nullopt, std::nullopt};
    SystemReading remote = reading(now);
    remote.power = PowerReading{};
    remote.power->system = 12.5;
    WidgetPublisher::WatchedMac live{"C3D4", "Studio", true, remote, now.adding(-2)};
    auto environment = shared.environment();
    // Holds references to the two machines above, which are declared before the publisher and so
    // outlive it.
    environment.watched = [&] { return std::vector<WidgetPublisher::WatchedMac>{silent, live}; };
    WidgetPublisher withOthers(environment);

    const WidgetSnapshot snapshot = withOthers.makeSnapshot(*monitor, *monitor->reading(), now);
    EXPECT_EQ(snapshot.date, now);
    EXPECT_EQ(snapshot.name, "Workbench");
    EXPECT_FALSE(snapshot.model) << "the facts are not known";
    EXPECT_TRUE(snapshot.celsius);
    // Compared with a tolerance because 0.6 + 0.1 is not exact in binary, while 4/16 below is
    // exact and can be compared directly.
    EXPECT_NEAR(*snapshot.now.cpu, 0.7, 1e-9);
    EXPECT_EQ(snapshot.now.memory, 0.25);
    EXPECT_EQ(snapshot.now.memoryTotal, 16ull << 30);
    EXPECT_EQ(snapshot.now.temperature, 71) << "the CPU group, not the hottest";
    EXPECT_FALSE(snapshot.now.power);
    EXPECT_FALSE(snapshot.now.battery);
    EXPECT_FALSE(snapshot.now.charging);
    // Free space comes from the volume marked as root, 200 of 500, although the data volume with
    // 10 of 100 comes first.
    EXPECT_EQ(snapshot.now.diskFree, 200);
    EXPECT_EQ(snapshot.now.diskTotal, 500);

    for (auto series : WidgetSnapshot::allSeries) EXPECT_EQ(snapshot[series].size(), 60u);
    const auto& cpu = snapshot[WidgetSnapshot::Series::cpu];
    // A minute without readings stays empty instead of becoming 0, which would look like an idle
    // machine.
    EXPECT_FALSE(cpu[0]);
    ASSERT_TRUE(cpu[59]);
    EXPECT_NEAR(*cpu[59], 0.7, 1e-9);
    EXPECT_NEAR(*cpu[58], 0.3, 1e-9);
    EXPECT_NEAR(*cpu[57], 0.5, 1e-9);
    // Memory as a share of the reading's total while the facts are unknown.
    EXPECT_NEAR(*snapshot[WidgetSnapshot::Series::memory][59], 0.25, 1e-9);

    const auto& network = snapshot.busiestApps(CulpritKind::network);
    // 15 apps had traffic and the list stops at 12, the busiest first: app0 with 1000.
    ASSERT_EQ(network.size(), 12u);
    EXPECT_EQ(network.front().name, "app0");
    EXPECT_TRUE(snapshot.busiestApps(CulpritKind::cpu).empty()) << "older than an hour";

    ASSERT_EQ(snapshot.others.size(), 2u);
    EXPECT_EQ(snapshot.others[0], (WidgetSnapshot::OtherMac{"A1B2", "Quiet", false, {}, {}, {}, {}, {}}));
    // The same readings give 71 for this machine and 80 for a watched one, because the first takes
    // the CPU group and the second the highest of the groups.
    EXPECT_EQ(snapshot.others[1].temperature, 80) << "the hottest group of a watched machine";
    EXPECT_EQ(snapshot.others[1].power, 12.5);
    EXPECT_EQ(snapshot.others[1].lastHeard, now.adding(-2));

    // Numbers that are no numbers are left out, so the file can still be written.
    SystemReading broken = reading(now, NAN);
    // Index 1 is the CPU group, since reading() puts the GPU first. The GPU's valid 80 must not
    // step in for the lost value.
    broken.sensors->groups[1].maximum = INFINITY;
    const WidgetSnapshot cleaned = publisher.makeSnapshot(*monitor, broken, now);
    EXPECT_FALSE(cleaned.now.cpu);
    EXPECT_FALSE(cleaned.now.temperature);
    // JSON has no number for NaN or infinity, so such a value has to be gone before the snapshot
    // is saved.
    EXPECT_NO_THROW(cleaned.save(shared.folder));
}

TEST(WidgetPublisher, SeriesAddUpAndDivideOnlyByAPositiveNumber) {
    using Series = std::vector<std::optional<double>>;
    // The sum is as long as the shorter series, and a slot missing on either side is missing in
    // the result: 1 + 10 gives 11, then two empty slots, and the 4 is dropped.
    EXPECT_EQ(WidgetPublisher::sumSeries({1, std::nullopt, 3, 4}, {10, 20, std::nullopt}), (Series{11, std::nullopt, std::nullopt}));
    History history;
    SystemReading r;
    r.date = start;
    r.memory = MemoryReading{};
    r.memory->used = 800;
    r.memory->total = 1000;
    history.record(r);
    // With these divisors the values must come back undivided. Infinity belongs here too: dividing
    // by it would turn 800 into 0.
    for (double divisor : {0.0, -5.0, double(NAN), double(INFINITY)}) {
        const Series series = WidgetPublisher::hourSeries(Metric::memoryUsed(), history, start, divisor);
        ASSERT_EQ(series.size(), 60u);
        // The reading is dated exactly at the end of the hour and still counts for the last slot.
        EXPECT_EQ(series[59], 800) << divisor;
    }
    // 800 divided by 1000, the case in which the divisor is used.
    EXPECT_EQ(WidgetPublisher::hourSeries(Metric::memoryUsed(), history, start, 1000)[59], 0.8);
}

TEST(WidgetPublisher, WritesEachIconOnceAt64PixelsAndNeverOverAFile) {
    Shared shared;
    WidgetPublisher publisher(shared.environment());
    // One name for each outcome: a plain one, one with a slash that cannot stand in a file name,
    // one whose image is empty and one whose file is already there. "No path", asked for below,
    // has no entry here.
    const std::map<std::string, std::string> paths{
        {"Editor", "/usr/bin/editor"}, {"Tools/Helper", "/usr/bin/helper"}, {"Blank", "/none"}, {"Kept", "/usr/bin/kept"}};
    const auto icon = [&](const char* name) { return WidgetSnapshot::iconURL(shared.folder, name); };
    // An output stream does not create folders, so the parent must exist first. The block after
    // this closes the stream, so the text is on disk before the publisher looks.
    std::filesystem::create_directories(icon("Kept").parent_path());
    { std::ofstream(icon("Kept")) << "mine"; }

    publisher.writeIcons({"Editor", "Tools/Helper", "Blank", "Kept", "No path"}, paths);
    publisher.finishWriting();
    for (const char* name : {"Editor", "Tools/Helper"}) {
        SCOPED_TRACE(name);
        QImage written;
        ASSERT_TRUE(written.load(QString::fromStdString(icon(name).string()), "PNG"));
        EXPECT_EQ(written.size(), QSize(64, 64));
        EXPECT_TRUE(written.hasAlphaChannel());
        // The middle pixel is red whether the 128 × 96 picture was stretched or fitted with clear
        // bands above and below, so the test does not depend on which.
        EXPECT_EQ(QColor(written.pixel(32, 32)), QColor(255, 0, 0));
    }
    EXPECT_TRUE(std::filesystem::exists(shared.folder / "Icons" / "Tools_Helper.png"));
    EXPECT_FALSE(std::filesystem::exists(icon("Blank")));
    EXPECT_FALSE(std::filesystem::exists(icon("No path")));
    EXPECT_EQ(test::readFile(icon("Kept")), "mine");
    // Editor, Tools/Helper and Blank were asked for; Kept had its file and "No path" had nothing
    // to ask with.
    EXPECT_EQ(shared.iconCalls, 3) << "an existing file is not drawn over";
    // No temporary file is left behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(shared.folder / "Icons")) ++files;
    // Editor, Tools_Helper and Kept.
    EXPECT_EQ(files, 3u);

    // Handled once a run: a removed icon is not written again.
    std::filesystem::remove(icon("Editor"));
    // Blank is asked for again as well: an empty image counts as handled, so the failed request is
    // not repeated each minute.
    publisher.writeIcons({"Editor", "Blank"}, paths);
    publisher.finishWriting();
    EXPECT_EQ(shared.iconCalls, 3);
    EXPECT_FALSE(std::filesystem::exists(icon("Editor")));
}

// Until the apps' entries are read, an app's icon would be the generic one,
// written once for the whole run: its name waits for a later minute.
TEST(WidgetPublisher, IconsWaitForTheAppsEntriesToBeRead) {
    Shared shared;
    bool ready = false;
    WidgetPublisher::Environment environment = shared.environment();
    // Reads the local flag by reference, so the test can switch it while the publisher holds the
    // function.
    environment.iconsReady = [&ready] { return ready; };
    WidgetPublisher publisher(std::move(environment));
    const std::map<std::string, std::string> paths{{"Editor", "/usr/bin/editor"}};
    const auto icon = WidgetSnapshot::iconURL(shared.folder, "Editor");

    publisher.writeIcons({"Editor"}, paths);
    publisher.finishWriting();
    EXPECT_EQ(shared.iconCalls, 0);
    // The name must not be marked as handled while waiting, or the second call would skip it.
    EXPECT_TRUE(publisher.writtenIcons().empty());
    EXPECT_FALSE(std::filesystem::exists(icon));

    ready = true;
    publisher.writeIcons({"Editor"}, paths);
    publisher.finishWriting();
    EXPECT_EQ(shared.iconCalls, 1);
    EXPECT_TRUE(std::filesystem::exists(icon));
}

// The snapshot of a minute is built from the monitor at once; what is
// written after (the icons, the count) holds its own copies, so the monitor
// and the publisher may go while the files are written.
TEST(WidgetPublisher, WritingGoesOnAfterTheMonitorAndEndsWithThePublisher) {
    Shared shared;
    ASSERT_TRUE(WidgetRegistry::add(shared.folder, {"w1", "busiestApps", std::string("cpu")}));
    auto publisher = std::make_unique<WidgetPublisher>(shared.environment());
    int published = 0;
    QObject::connect(publisher.get(), &WidgetPublisher::published, [&] { ++published; });
    auto monitor = makeMonitor();
    monitor->apply(reading(start));
    MinuteCulprits minute(start);
    minute.cpu = {{"Editor", 0.5}};
    // The map beside the culprits gives the app's path, which the publisher needs to ask for its
    // icon.
    monitor->appendCulprits(minute, {{"Editor", "/usr/bin/editor"}});
    // The check finds the widget and publishes the monitor it last saw.
    publisher->publish(*monitor, start);
    ASSERT_TRUE(test::waitUntil([&] { return published == 1; }));

    shared.now = start.adding(60);
    publisher->publish(*monitor, start.adding(60));
    // Destroyed right after publish() returns, before the event loop runs again, so anything that
    // still reached for the monitor would touch freed memory.
    monitor.reset();
    ASSERT_TRUE(test::waitUntil([&] { return published == 2; }));
    EXPECT_EQ(WidgetSnapshot::load(shared.folder)->date, start.adding(60));
    EXPECT_TRUE(std::filesystem::exists(WidgetSnapshot::iconURL(shared.folder, "Editor")));

    // A publisher that goes with a save on its way waits for it.
    auto next = makeMonitor();
    next->apply(reading(start.adding(100)));
    publisher->publish(*next, start.adding(120));
    publisher.reset();
    // The snapshot carries the time given to publish(), 120, and not that of the reading, 100. No
    // wait is needed because the destructor has waited for the save.
    EXPECT_EQ(WidgetSnapshot::load(shared.folder)->date, start.adding(120));
    // Gives a signal still in the queue the chance to arrive; with its sender gone, none may.
    test::turnEventLoop(5);
    EXPECT_EQ(published, 2);
}

TEST(WidgetRegistry, CountsOnlyWellFormedRegistrations) {
    test::TempDir dir;
    const auto folder = dir.path() / "group";
    // A missing folder gives an empty list, not a missing one, so callers can tell "no widgets"
    // from an answer that could not be had.
    EXPECT_EQ(WidgetRegistry::installed(folder)->size(), 0u) << "no folder: no widgets";
    ASSERT_TRUE(WidgetRegistry::add(folder, {"a-1", "thisMac", std::nullopt}));
    ASSERT_TRUE(WidgetRegistry::add(folder, {"b_2", "busiestApps", std::string("memory")}));
    // The id becomes a file name, so one that would lead out of the folder is refused before
    // anything is written.
    EXPECT_FALSE(WidgetRegistry::add(folder, {"../escape", "thisMac", std::nullopt}));
    // Files written past add(), to be skipped one by one without spoiling the answer: broken JSON,
    // an unknown kind, a wrong extension and one of more than 20,000 bytes.
    dir.write("/group/Widgets/garbage.json", "{not json");
    dir.write("/group/Widgets/odd.json", R"({"id":"odd","kind":"clock"})");
    dir.write("/group/Widgets/copy.json", R"({"id":"a-1","kind":"thisMac"})");
    dir.write("/group/Widgets/notes.txt", R"({"id":"notes","kind":"thisMac"})");
    dir.write("/group/Widgets/big.json", R"({"id":"big","kind":"thisMac","pad":")" + std::string(20000, 'x') + "\"}");
    const auto widgets = WidgetRegistry::installed(folder);
    ASSERT_TRUE(widgets);
    // A set, because the order in which a folder lists its files is not fixed.
    std::set<std::string> ids;
    for (const auto& widget : *widgets) ids.insert(widget.id);
    EXPECT_EQ(ids, (std::set<std::string>{"a-1", "b_2"}));
    EXPECT_TRUE(WidgetRegistry::remove(folder, "a-1"));
    // The second removal finds no file and says so.
    EXPECT_FALSE(WidgetRegistry::remove(folder, "a-1"));
}

} // namespace
} // namespace tavrick
