/*
 * Checks the snapshot that is handed to widgets as the file widgets.json: laying points on minute
 * slots, converting to JSON and back, loading, saving and finding the shared folder. A filled
 * sample snapshot serves most tests, which change single fields of it. Saving must replace the
 * file in one step, so that a reader in another process finds either the old content or the new.
 * Loading gives no value for content it cannot accept, while saving throws.
 */
#include "History/WidgetSnapshot.h"
#include "Support/Json.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavrick {
namespace {

// The slots are counted back from this moment, so with three of them the range starts 180 seconds
// earlier.
const Date end{760000000};

// Some readings, such as the GPU, stay unset so that the tests can see how absent values are
// written.
WidgetSnapshot sampleSnapshot() {
    WidgetSnapshot snapshot;
    snapshot.date = Date{760000000.5};
    snapshot.name = "Workstation";
    snapshot.model = "ThinkStation";
    snapshot.celsius = false;
    snapshot.now.cpu = 0.25;
    snapshot.now.memoryUsed = 17179869184ull;
    snapshot.now.memoryTotal = 34359738368ull;
    snapshot.now.pressure = MemoryPressure::warning;
    snapshot.now.charging = true;
    snapshot.now.diskFree = -1;
    // The gap in the middle must keep its place, or the later value would move to another minute.
    snapshot.hour["cpu"] = {0.5, std::nullopt, 0.25};
    snapshot.busiest["cpu"] = {{"Compiler", 3.5}, {"Mail", 0.25}};
    WidgetSnapshot::OtherMac other;
    // The id is in lower case on purpose, because writing it changes the case.
    other.id = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    other.name = "Laptop";
    other.isConnected = true;
    other.temperature = 48.5;
    other.lastHeard = Date{759999990};
    snapshot.others = {other};
    return snapshot;
}

TEST(WidgetSnapshot, MinutesLaysPointsOnSlots) {
    // No points: every slot absent; count 0: nothing.
    EXPECT_EQ(WidgetSnapshot::minutes({}, end, 3), (std::vector<std::optional<double>>(3)));
    EXPECT_TRUE(WidgetSnapshot::minutes({{end, 1}}, end, 0).empty());
    // A negative count gives an empty list, just as zero does.
    EXPECT_TRUE(WidgetSnapshot::minutes({{end, 1}}, end, -5).empty());

    const std::vector<HistoryPoint> points = {
        {end, 9},                // exactly at the end: the last slot
        {end.adding(-180), 100}, // exactly at the start: dropped
        {end.adding(-181), 100}, // before the start: dropped
        {end.adding(1), 100},    // after the end: dropped
        {end.adding(-170), 1},   // first slot
        {end.adding(-160), 2},   // same minute: mean 1.5
        {end.adding(-60), 7},    // start of the last slot
    };
    // The range leaves out its start and includes its end. The first slot is (1 + 2) / 2 = 1.5,
    // the middle one has no point, and the last is (9 + 7) / 2 = 8.
    EXPECT_EQ(WidgetSnapshot::minutes(points, end, 3), (std::vector<std::optional<double>>{1.5, std::nullopt, 8}));
}

TEST(WidgetSnapshot, JsonShapeAndRoundTrip) {
    const auto snapshot = sampleSnapshot();
    const Json json = snapshot.toJson();
    EXPECT_EQ(json["date"], 760000000.5);
    EXPECT_EQ(json["now"]["pressure"], 2);
    // An unset reading has no key at all, whereas a gap in a series is written as null, because
    // there the position tells the minute.
    EXPECT_FALSE(json["now"].contains("gpu"));
    EXPECT_EQ(json["hour"]["cpu"][1], nullptr);
    EXPECT_EQ(json["busiest"]["cpu"][0], (Json{{"n", "Compiler"}, {"v", 3.5}}));
    // A UUID is written in upper case.
    EXPECT_EQ(json["others"][0]["id"], "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_FALSE(json["others"][0].contains("cpu"));
    auto expected = snapshot;
    // The id comes back in upper case, so comparing with the untouched snapshot would fail.
    expected.others[0].id = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    EXPECT_EQ(WidgetSnapshot::fromJson(json), expected);
}

TEST(WidgetSnapshot, LoadingIsLenientOnlyWhereAllowed) {
    test::TempDir dir;
    auto write = [&](const std::string& text) { dir.write("widgets.json", text); };
    // Ends in a comma and lacks "others", so each use below has to complete the object or leave it
    // broken on purpose.
    const std::string base = R"("date":1,"name":"M","celsius":true,"now":{},"hour":{"cpu":[1.5,null]},"busiest":{},)";

    // Without "model", without any value, with an unknown key: loads.
    write("{" + base + R"("others":[],"extra":7})");
    auto loaded = WidgetSnapshot::load(dir.path());
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->model);
    EXPECT_EQ(loaded->now, WidgetSnapshot::Values());
    EXPECT_EQ((*loaded)[WidgetSnapshot::Series::cpu], (std::vector<std::optional<double>>{1.5, std::nullopt}));
    // Asking for a series that the file does not contain gives an empty list, not an error.
    EXPECT_TRUE((*loaded)[WidgetSnapshot::Series::gpu].empty());
    EXPECT_TRUE(loaded->busiestApps(CulpritKind::cpu).empty());

    // Each text has one fault: a missing required key, an id that is no UUID, a pressure of 3, a
    // date given as text, an object cut short, or nothing at all.
    const std::vector<std::string> broken = {
        "{" + base.substr(0, base.size() - 1) + "}",                                  // no "others"
        R"({"name":"M","celsius":true,"now":{},"hour":{},"busiest":{},"others":[]})", // no "date"
        "{" + base + R"("others":[{"id":"not-a-uuid","name":"x","isConnected":true}]})",
        R"({"date":1,"name":"M","celsius":true,"now":{"pressure":3},"hour":{},"busiest":{},"others":[]})",
        R"({"date":"1","name":"M","celsius":true,"now":{},"hour":{},"busiest":{},"others":[]})",
        "{" + base,
        "",
    };
    for (const auto& text : broken) {
        write(text);
        EXPECT_FALSE(WidgetSnapshot::load(dir.path())) << text;
    }
    // A folder that does not exist is treated like unreadable content: no value and no exception.
    EXPECT_FALSE(WidgetSnapshot::load(dir.path() / "missing"));
}

TEST(WidgetSnapshot, SaveReplacesTheFileWhole) {
    test::TempDir dir;
    // This folder does not exist yet, so the first save has to create it.
    const auto folder = dir.path() / "group";
    auto snapshot = sampleSnapshot();
    snapshot.save(folder);
    EXPECT_EQ(WidgetSnapshot::load(folder)->name, "Workstation");
    struct stat info {};
    ASSERT_EQ(::stat((folder / "widgets.json").c_str(), &info), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    // A number that is not finite fails the encoding; the old file stays.
    snapshot.name = "Second";
    snapshot.now.temperature = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(snapshot.save(folder), EncodingError);
    // Needed before the next check: with the temperature still not a number, the save would throw
    // for that reason and say nothing about the series.
    snapshot.now.temperature.reset();
    snapshot.hour["gpu"] = {std::numeric_limits<double>::infinity()};
    EXPECT_THROW(snapshot.save(folder), EncodingError);
    EXPECT_EQ(WidgetSnapshot::load(folder)->name, "Workstation");

    // No temporary file is left behind.
    int entries = 0;
    // Counts whatever is in the folder after one good save and two failed ones; just widgets.json
    // may remain.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1);

    // A file where the folder should be: a file-system error reaches the caller.
    dir.write("blocked", "x");
    EXPECT_THROW(sampleSnapshot().save(dir.path() / "blocked"), std::system_error);
}

TEST(WidgetSnapshot, AReaderNeverSeesAHalfWrittenFile) {
    test::TempDir dir;
    auto small = sampleSnapshot();
    auto large = sampleSnapshot();
    // A long name makes the two files very different in size, so a mix of both or a partial write
    // would show up when loading.
    large.name = std::string(100000, 'x');
    // Saved before the fork, so that the first read already finds a complete file.
    small.save(dir.path());
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    // The child alternates between the two, starting with the large one. It leaves through _exit
    // so that it does not run on into the rest of the tests or the parent's exit handlers.
    if (writer == 0) {
        for (int i = 0; i < 40; ++i) (i % 2 ? small : large).save(dir.path());
        ::_exit(0);
    }
    int seen = 0;
    int status = 0;
    // With WNOHANG the call returns 0 while the child is still running, so reading goes on exactly
    // as long as the writing may. The call that ends the loop also collects the exit status.
    while (::waitpid(writer, &status, WNOHANG) == 0) {
        const auto loaded = WidgetSnapshot::load(dir.path());
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(loaded->name == small.name || loaded->name == large.name);
        ++seen;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Without at least one read during the writing, the test would pass without having shown
    // anything.
    EXPECT_GT(seen, 0);
}

TEST(WidgetSnapshot, SharedFolderAndIcons) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string old = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(WidgetSnapshot::folder(), std::filesystem::path("/data/home/H7RW2KQ5XN.app.oskerval.Tavrick"));
    // The slash in the name becomes an underscore; otherwise "A/B" would point into a subfolder.
    EXPECT_EQ(WidgetSnapshot::iconURL("A/B"),
              std::filesystem::path("/data/home/H7RW2KQ5XN.app.oskerval.Tavrick/Icons/A_B.png"));
    // The environment belongs to the whole process, so later tests would see the change. A
    // variable that was not set is removed again rather than left empty.
    if (saved)
        ::setenv("XDG_DATA_HOME", old.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(WidgetSnapshot::seriesFromRaw("received"), WidgetSnapshot::Series::received);
    EXPECT_FALSE(WidgetSnapshot::seriesFromRaw("disk"));
}

} // namespace
} // namespace tavrick
