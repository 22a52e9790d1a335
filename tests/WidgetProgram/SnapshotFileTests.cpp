#include "TestSupport.h"
#include "Support/Json.h"
#include "Timeline/Providers.h"
#include "Views/WidgetView.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace tavrick::widgets {
namespace {

const Date snapshotNow = Date::fromUnix(1'781'000'000);

// Draws every widget in every size from what was read, as the program would.
void drawEverySize(const std::optional<WidgetSnapshot>& snapshot, const std::filesystem::path& icons) {
    for (WidgetKind kind : allKinds)
        for (WidgetFamily family : describe(kind).families)
            for (WidgetMeasure measure : allMeasures) {
                WidgetView view(kind, family);
                view.setMeasure(measure);
                view.setEntry(snapshotNow, snapshot, icons);
                view.resize(widgetSize(family));
                QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
                view.render(&image);
            }
}

TEST(SnapshotFile, MissingTruncatedOrNotASnapshotShowsTheEmptyView) {
    test::TempDir dir;
    EXPECT_FALSE(readSnapshot(dir.path()));
    const std::string whole = sampleSnapshot(snapshotNow).toJson().dump();
    dir.write("widgets.json", whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(readSnapshot(dir.path()));
    dir.write("widgets.json", "NaN");
    EXPECT_FALSE(readSnapshot(dir.path()));
    dir.mkdir("other");
    std::filesystem::create_directory(dir.path() / "other" / "widgets.json");
    EXPECT_FALSE(readSnapshot(dir.path() / "other"));
    dir.write("widgets.json", whole);
    ASSERT_TRUE(readSnapshot(dir.path()));
    EXPECT_EQ(readSnapshot(dir.path())->name, "MacBook Pro");

    WidgetView view(WidgetKind::otherMacs, WidgetFamily::small);
    view.setEntry(snapshotNow, readSnapshot(dir.path() / "missing"));
    EXPECT_FALSE(view.snapshot());
    // Without a snapshot Other Computers opens nothing; the others their page.
    EXPECT_FALSE(view.linkAt(QPointF(20, 40)));
    WidgetView overview(WidgetKind::thisMac, WidgetFamily::small);
    EXPECT_EQ(overview.linkAt(QPointF(20, 40))->toString().toStdString(), "tavrick://dashboard/overview");
}

TEST(SnapshotFile, AHugeFileIsRefusedByItsSizeBeforeItIsRead) {
    test::TempDir dir;
    // 100 MB that takes no room: a file with a hole. Reading it would take
    // long and 100 MB of memory; its size alone refuses it.
    const std::filesystem::path file = dir.path() / "widgets.json";
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);
    ::close(fd);
    EXPECT_FALSE(readSnapshot(dir.path()));
}

TEST(SnapshotFile, NumbersThatAreNotReadingsDrawWithoutHarm) {
    test::TempDir dir;
    // JSON has no NaN: the application writes none, but a file may hold
    // numbers beyond a double (read as infinite), nulls and absurd values.
    WidgetSnapshot snapshot = sampleSnapshot(snapshotNow);
    Json json = snapshot.toJson();
    for (const char* key : {"cpu", "gpu", "memory", "temperature", "power", "received"}) json["now"][key] = 1e300;
    json["hour"]["cpu"] = Json::array({nullptr, -1e300, 1e300, 0.5});
    json["busiest"]["cpu"] = Json::array({Json{{"n", "x\u202E"}, {"v", -1e300}}, Json{{"n", "y"}, {"v", 1e300}}});
    std::string text = json.dump();
    dir.write("widgets.json", text);
    const auto read = readSnapshot(dir.path());
    ASSERT_TRUE(read);
    drawEverySize(read, dir.path());
    // A number beyond a double, or a bare NaN, is not JSON the reader takes:
    // the whole snapshot is absent and the widgets show the empty view.
    for (const char* word : {"1e999", "NaN"}) {
        std::string broken = text;
        broken.replace(broken.find("1e+300"), 6, word);
        dir.write("widgets.json", broken);
        EXPECT_FALSE(readSnapshot(dir.path())) << word;
    }
    drawEverySize(std::nullopt, dir.path());
    // An icon file that is not an image shows the generic icon.
    dir.write("Icons/x_y.png", "not a picture");
    snapshot.busiest["cpu"] = {{"x/y", 1}};
    drawEverySize(snapshot, dir.path());
}

} // namespace
} // namespace tavrick::widgets
