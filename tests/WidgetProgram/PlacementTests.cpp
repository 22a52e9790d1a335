/*
 * Drives WidgetPlacements over a temporary directory and compares what it holds in memory with the
 * files it leaves: registrations, the state file and the login entry. Changes go in through add,
 * update and remove; results are read back through WidgetRegistry::installed, from the raw files,
 * or from a second WidgetPlacements. That second object shares only the paths with the first, so
 * what it knows after load came from disk, as in a later run.
 */
#include "App/Widgets/WidgetRegistry.h"
#include "Support/Json.h"
#include "Desktop/WidgetPlacements.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick::widgets {
namespace {

struct Folders {
    test::TempDir dir;
    // Built from dir, so dir has to stay declared above it: members are initialised in declaration
    // order. The program path holds a space, which the login entry must quote.
    WidgetFiles files{dir.path() / "share" / "group", dir.path() / "config" / "TavrickWidgets" / "widgets.json",
                      dir.path() / "config" / "autostart" / "app.oskerval.TavrickWidgets.desktop",
                      QStringLiteral("/opt/tavrick/bin/Tavrick Widgets")};
};

TEST(WidgetPlacements, EachPlacedWidgetIsRegisteredAsTheApplicationReadsIt) {
    Folders folders;
    WidgetPlacements placements(folders.files);
    const PlacedWidget overview = placements.add(WidgetKind::thisMac, WidgetFamily::large, QPoint(10, 20));
    PlacedWidget busiest = placements.add(WidgetKind::busiestApps, WidgetFamily::small, std::nullopt);
    // Busiest Apps has no small size: it gets its first.
    EXPECT_EQ(busiest.family, WidgetFamily::medium);
    // busiest is a separate object from the one placed, so the new measure reaches the
    // registration file only through update.
    busiest.measure = WidgetMeasure::network;
    ASSERT_TRUE(placements.update(busiest));

    const auto installed = tavrick::WidgetRegistry::installed(folders.files.shared);
    ASSERT_TRUE(installed);
    ASSERT_EQ(installed->size(), 2u);
    for (const auto& registration : *installed) {
        if (registration.id == overview.id) {
            EXPECT_EQ(registration.kind, "thisMac");
            EXPECT_FALSE(registration.measure);
        } else {
            EXPECT_EQ(registration.id, busiest.id);
            EXPECT_EQ(registration.kind, "busiestApps");
            EXPECT_EQ(registration.measure, "network");
        }
    }
    // Exactly the keys the application reads.
    const Json written = json::parse(test::readFile(folders.files.shared / "Widgets" / (busiest.id + ".json")));
    EXPECT_EQ(written, busiest.registration());

    ASSERT_TRUE(placements.remove(overview.id));
    EXPECT_FALSE(std::filesystem::exists(folders.files.shared / "Widgets" / (overview.id + ".json")));
    EXPECT_EQ(tavrick::WidgetRegistry::installed(folders.files.shared)->size(), 1u);
    EXPECT_FALSE(placements.remove(overview.id));
}

TEST(WidgetPlacements, SizesMeasuresAndPlacesLastAcrossRuns) {
    Folders folders;
    std::string id;
    {
        WidgetPlacements placements(folders.files);
        PlacedWidget widget = placements.add(WidgetKind::busiestApps, WidgetFamily::large, QPoint(-40, 900));
        widget.measure = WidgetMeasure::disk;
        // Moved from (-40, 900), so finding (120, 640) after the load proves that update wrote the
        // state file, not add alone.
        widget.position = QPoint(120, 640);
        placements.update(widget);
        id = widget.id;
    }
    WidgetPlacements again(folders.files);
    again.load();
    ASSERT_EQ(again.widgets().size(), 1u);
    const PlacedWidget& widget = again.widgets()[0];
    EXPECT_EQ(widget.id, id);
    EXPECT_EQ(widget.family, WidgetFamily::large);
    EXPECT_EQ(widget.measure, WidgetMeasure::disk);
    EXPECT_EQ(widget.position, QPoint(120, 640));
}

// load brings the registry folder into line with the state file in both directions. Removing the
// stray file alone would leave 0 entries and restoring the erased one alone would leave 2. Doing
// neither still leaves 1, so the id is compared as well as the count.
TEST(WidgetPlacements, LoadingKeepsTheRegistryToThePlacedWidgets) {
    Folders folders;
    WidgetPlacements placements(folders.files);
    const PlacedWidget kept = placements.add(WidgetKind::otherMacs, WidgetFamily::small, std::nullopt);
    // A registration left by a widget that is gone, and a kept one erased.
    folders.dir.write("share/group/Widgets/gone.json", R"({"id":"gone","kind":"thisMac"})");
    std::filesystem::remove(folders.files.shared / "Widgets" / (kept.id + ".json"));
    WidgetPlacements again(folders.files);
    again.load();
    const auto installed = tavrick::WidgetRegistry::installed(folders.files.shared);
    ASSERT_EQ(installed->size(), 1u);
    EXPECT_EQ(installed->front().id, kept.id);
}

TEST(WidgetPlacements, ABrokenStateFileHoldsNoWidgets) {
    // An id becomes a file name in the registry folder, so ../x would lead out of it. The entry a
    // falls for its kind, since the same id is accepted further down, and 7 is no object.
    const char* broken[] = {"", "{", "[]", R"({"widgets":7})",
                            R"({"widgets":[{"id":"../x","kind":"thisMac"},{"id":"a","kind":"clock"},7]})"};
    for (const char* text : broken) {
        Folders folders;
        folders.dir.write("config/TavrickWidgets/widgets.json", text);
        WidgetPlacements placements(folders.files);
        placements.load();
        EXPECT_TRUE(placements.widgets().empty()) << text;
        EXPECT_FALSE(std::filesystem::exists(folders.files.autostart));
    }
    Folders folders;
    // Here the id and kind are good, so the entry stays and only its bad parts go. The place goes
    // as a whole: the y of 2 is not kept without its x.
    folders.dir.write("config/TavrickWidgets/widgets.json",
                      R"({"widgets":[{"id":"a","kind":"otherMacs","family":"large","x":1e9,"y":2}]})");
    WidgetPlacements placements(folders.files);
    placements.load();
    ASSERT_EQ(placements.widgets().size(), 1u);
    // A size the kind lacks and a place off every screen are not kept.
    EXPECT_EQ(placements.widgets()[0].family, WidgetFamily::small);
    EXPECT_FALSE(placements.widgets()[0].position);
}

TEST(WidgetPlacements, TheLoginEntryLivesWhileAWidgetIsPlaced) {
    Folders folders;
    WidgetPlacements placements(folders.files);
    EXPECT_FALSE(std::filesystem::exists(folders.files.autostart));
    const PlacedWidget first = placements.add(WidgetKind::thisMac, WidgetFamily::small, std::nullopt);
    const PlacedWidget second = placements.add(WidgetKind::otherMacs, WidgetFamily::small, std::nullopt);
    const std::string entry = test::readFile(folders.files.autostart);
    EXPECT_NE(entry.find("Exec=\"/opt/tavrick/bin/Tavrick Widgets\" --autostart\n"), std::string::npos) << entry;
    placements.remove(first.id);
    EXPECT_TRUE(std::filesystem::exists(folders.files.autostart));
    placements.remove(second.id);
    EXPECT_FALSE(std::filesystem::exists(folders.files.autostart));
}

TEST(WidgetPlacements, ProgramPathsAreQuotedForTheLoginEntry) {
    EXPECT_NE(autostartEntry(QStringLiteral("/a/b$c\"d%e\\f")).indexOf(QStringLiteral(R"(Exec="/a/b\\$c\\"d%%e\\\\f")")),
              -1);
}

} // namespace
} // namespace tavrick::widgets
