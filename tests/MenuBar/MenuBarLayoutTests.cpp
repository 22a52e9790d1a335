/*
 * Exercises the menu bar's layout as plain data and as a stored setting. MenuBarLayout holds the
 * order of the modules, the sets shown in the bar and in the menu, and the styles, and turns
 * itself into JSON and back. MenuBarConfiguration loads it from a SettingsStore, completes it,
 * applies edits, writes changes back and emits layoutChanged. The configuration tests use stores
 * in temporary directories, so nothing carries over from one to the next.
 */
#include "App/Settings/SettingsStore.h"
#include "Support/Json.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "MenuBar/MenuBarLayout.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>

#include <string>

namespace tavrick {
namespace {

using M = Module;
using S = SegmentStyle;

// Counts the layout's change notices.
struct ChangeCount {
    // The lambda keeps a pointer to this counter and runs directly as the signal is emitted, so
    // the count is right as soon as an edit returns. The counter must stay where it is, and the
    // configuration must not emit once it is gone.
    explicit ChangeCount(MenuBarConfiguration& config) {
        QObject::connect(&config, &MenuBarConfiguration::layoutChanged, [this] { ++value; });
    }
    int count() const { return value; }
    int value = 0;
};

// dir must come before store: members are made in this order, and the store's path is taken from
// dir. On the way out the store goes first, while its directory is still there.
struct StoreFile {
    test::TempDir dir;
    SettingsStore store{dir.path() / "Tavrick" / "Tavrick.conf"};
};

TEST(MenuBarLayout, DefaultLayout) {
    MenuBarLayout layout = MenuBarLayout::defaultLayout();
    // inBar and inMenu are sets, so both lists take their sequence from order. GPU is last in it
    // and starts in neither.
    EXPECT_EQ(layout.barModules(), (std::vector<M>{M::cpu, M::memory, M::network, M::power}));
    EXPECT_EQ(layout.menuModules(), (std::vector<M>{M::cpu, M::memory, M::disk, M::network, M::sensors, M::power}));
    EXPECT_EQ(layout.order.back(), M::gpu);
    EXPECT_EQ(layout.style(M::sensors), S::caption);
    EXPECT_EQ(layout.style(M::memory), S::bar);
    EXPECT_EQ(layout.style(M::cpu), S::graph);
}

TEST(MenuBarLayout, NamesAndCaptions) {
    const struct { M module; const char* raw; const char* title; const char* caption; } cases[] = {
        {M::cpu, "cpu", "CPU", "CPU"},         {M::gpu, "gpu", "GPU", "GPU"},
        {M::memory, "memory", "Memory", "MEM"}, {M::disk, "disk", "Disks", "SSD"},
        {M::network, "network", "Network", "NET"}, {M::sensors, "sensors", "Sensors", "TMP"},
        {M::power, "power", "Power", "PWR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.module), c.raw);
        EXPECT_EQ(moduleFromRaw(c.raw), c.module);
        EXPECT_EQ(moduleTitle(c.module), c.title);
        EXPECT_EQ(moduleCaption(c.module), c.caption);
    }
    EXPECT_EQ(moduleFromRaw("CPU"), std::nullopt);
    EXPECT_EQ(segmentStyleFromRaw("symbol"), S::symbol);
    EXPECT_EQ(segmentStyleTitle(S::caption), "Caption and Value");
}

// A translation into brackets, for the texts of one context.
class BracketTranslator final : public QTranslator {
public:
    explicit BracketTranslator(const char* context) : context_(context) {}
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        // A null string tells Qt that this translator has no answer; the English source text is
        // used when no other has one.
        if (context_ != context) return {};
        return QStringLiteral("[%1]").arg(QString::fromUtf8(source));
    }

private:
    QByteArray context_;
};

// The modules' names and captions and the styles' names are looked up by
// their English text, each in a context of its own, so a translation of them
// shows.
TEST(MenuBarLayout, TitlesAreTranslated) {
    struct Case {
        const char* context;
        // A function and not a string, since each title is looked up twice, with the translator
        // installed and after it is removed.
        std::function<std::string()> title;
        const char* english;
    };
    const Case cases[] = {
        {"Module", [] { return moduleTitle(M::cpu); }, "CPU"},
        {"Module", [] { return moduleTitle(M::disk); }, "Disks"},
        {"Module", [] { return moduleTitle(M::power); }, "Power"},
        {"SegmentStyle", [] { return segmentStyleTitle(S::symbol); }, "Icon and Value"},
        {"SegmentStyle", [] { return segmentStyleTitle(S::bar); }, "Bar"},
        {"ModuleCaption", [] { return moduleCaption(M::memory); }, "MEM"},
        {"ModuleCaption", [] { return moduleCaption(M::disk); }, "SSD"},
    };
    for (const Case& c : cases) {
        BracketTranslator translator(c.context);
        QCoreApplication::installTranslator(&translator);
        EXPECT_EQ(c.title(), std::string("[") + c.english + "]") << c.english;
        // Removed before the translator goes out of scope; getting English again also shows that
        // no title is kept from the first lookup.
        QCoreApplication::removeTranslator(&translator);
        EXPECT_EQ(c.title(), c.english);
    }
}

TEST(MenuBarLayout, RoundTripsAndReadsUnorderedSets) {
    MenuBarLayout layout = MenuBarLayout::defaultLayout();
    EXPECT_EQ(MenuBarLayout::fromJson(layout.toJson()), layout);

    // styles is a flat list of pairs, module then style, so here power has value and cpu has
    // symbol. Memory is not among them and gets caption, not the bar it has in the default layout.
    auto read = MenuBarLayout::fromJson(
        R"({"styles":["power","value","cpu","symbol"],"inMenu":["gpu","cpu"],"inBar":["power","cpu"],)"
        R"("order":["power","cpu","gpu"]})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->order, (std::vector<M>{M::power, M::cpu, M::gpu}));
    EXPECT_EQ(read->barModules(), (std::vector<M>{M::power, M::cpu}));
    EXPECT_EQ(read->style(M::power), S::value);
    EXPECT_EQ(read->style(M::memory), S::caption);

    // Compact text, the styles as one flat list.
    MenuBarLayout small{{M::cpu}, {M::cpu}, {}, {{M::cpu, S::bar}}};
    EXPECT_EQ(small.toJson(), R"({"order":["cpu"],"inBar":["cpu"],"inMenu":[],"styles":["cpu","bar"]})");
}

TEST(MenuBarLayout, RefusesBadStoredText) {
    // One fault is enough to refuse the whole text: a missing key, an unknown module or style, a
    // value of the wrong type, or styles of odd length, whose last module has no style.
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"order":["cpu"],"inBar":["cpu"],"inMenu":["cpu"]})",
        R"({"order":["cpu","toaster"],"inBar":["cpu"],"inMenu":["cpu"],"styles":[]})",
        R"({"order":["cpu"],"inBar":["cpu"],"inMenu":["cpu"],"styles":["cpu"]})",
        R"({"order":["cpu"],"inBar":["cpu"],"inMenu":["cpu"],"styles":["cpu","sparkle"]})",
        R"({"order":["cpu"],"inBar":"cpu","inMenu":["cpu"],"styles":[]})",
        R"({"order":[1],"inBar":["cpu"],"inMenu":["cpu"],"styles":[]})",
    };
    for (const char* text : cases) EXPECT_EQ(MenuBarLayout::fromJson(text), std::nullopt) << text;
}

TEST(MenuBarLayout, CompletionAppendsMissingModulesToOrderAndMenu) {
    auto read = MenuBarLayout::fromJson(
        R"({"order":["power","cpu","memory","disk","network","sensors","cpu"],"inBar":["cpu"],)"
        R"("inMenu":["cpu"],"styles":[]})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->order.size(), 6u);  // the repeated cpu is kept once
    MenuBarLayout done = read->completed();
    // Six modules were read and gpu was missing. It goes to the end of the order and into the
    // menu, but not into the bar, and it gets no style entry of its own.
    EXPECT_EQ(done.order, (std::vector<M>{M::power, M::cpu, M::memory, M::disk, M::network, M::sensors, M::gpu}));
    EXPECT_TRUE(done.inMenu.count(M::gpu));
    EXPECT_FALSE(done.inBar.count(M::gpu));
    EXPECT_FALSE(done.styles.count(M::gpu));
}

TEST(MenuBarConfiguration, LoadsDefaultWithoutWritingAndKeepsBadText) {
    // A bar without modules would leave nothing to click in the tray.
    for (const char* stored : {"", "{", R"({"order":["cpu"],"inBar":[],"inMenu":[],"styles":["cpu"]})",
                               R"({"order":["cpu"],"inBar":[],"inMenu":["cpu"],"styles":[]})"}) {
        StoreFile where;
        if (*stored) where.store.setData(MenuBarConfiguration::settingsKey, stored);
        MenuBarConfiguration config(where.store);
        EXPECT_EQ(config.layout(), MenuBarLayout::defaultLayout()) << stored;
        // Text that cannot be used stays in the store as it was, so loading alone does not destroy
        // it; with nothing stored, loading leaves the key absent.
        if (*stored)
            EXPECT_EQ(where.store.data(MenuBarConfiguration::settingsKey), std::string(stored));
        else
            EXPECT_FALSE(where.store.contains(MenuBarConfiguration::settingsKey));
    }
}

TEST(MenuBarConfiguration, LoadsAStoredLayoutCompleted) {
    StoreFile where;
    where.store.setData(MenuBarConfiguration::settingsKey,
                        R"({"order":["memory","cpu"],"inBar":["memory"],"inMenu":[],"styles":["memory","value"]})");
    MenuBarConfiguration config(where.store);
    EXPECT_EQ(config.layout().barModules(), std::vector<M>{M::memory});
    EXPECT_EQ(config.layout().order.size(), 7u);
    // Only the five modules missing from the stored order are added to the menu. Memory and cpu
    // were in that order and stay out, so a module once taken out of the menu does not come back
    // on loading.
    EXPECT_EQ(config.layout().menuModules(), (std::vector<M>{M::gpu, M::disk, M::network, M::sensors, M::power}));
    EXPECT_EQ(config.layout().style(M::memory), S::value);
}

TEST(MenuBarConfiguration, EditsStoreOnlyChanges) {
    StoreFile where;
    MenuBarConfiguration config(where.store);
    ChangeCount changed(config);

    // Setting the style a module already has gives one notice but writes nothing, so a default
    // layout stays unstored.
    config.setStyle(S::graph, M::cpu);  // already graph
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(where.store.contains(MenuBarConfiguration::settingsKey));

    config.setStyle(S::value, M::cpu);
    auto stored = MenuBarLayout::fromJson(where.store.data(MenuBarConfiguration::settingsKey).value_or(""));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, config.layout());
    EXPECT_EQ(stored->style(M::cpu), S::value);

    config.setInMenu(true, M::gpu);
    EXPECT_TRUE(MenuBarLayout::fromJson(*where.store.data(MenuBarConfiguration::settingsKey))->inMenu.count(M::gpu));
    // The menu may be emptied, unlike the bar.
    for (M module : allModules) config.setInMenu(false, module);
    EXPECT_TRUE(config.layout().inMenu.empty());

    int before = changed.count();
    config.setLayout(config.layout());
    EXPECT_EQ(changed.count(), before);
}

TEST(MenuBarConfiguration, TheBarIsNeverEmptied) {
    StoreFile where;
    MenuBarConfiguration config(where.store);
    for (M module : {M::cpu, M::memory, M::network}) config.setInBar(false, module);
    EXPECT_EQ(config.layout().barModules(), std::vector<M>{M::power});
    ChangeCount changed(config);
    // Taking out the last module changes nothing and gives no notice.
    config.setInBar(false, M::power);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(config.layout().barModules(), std::vector<M>{M::power});
    config.setInBar(true, M::gpu);
    EXPECT_EQ(config.layout().barModules(), (std::vector<M>{M::power, M::gpu}));
}

TEST(MenuBarConfiguration, MovesLikeAList) {
    // to is a position in the list before anything is taken out, and the moved modules land in
    // front of what stood there, in their old sequence. For {0, 2} and 4, cpu and disk leave from
    // ahead of sensors, so they go in at 4 - 2 = 2, behind memory and network. Thus 7 means the
    // end, and {3} to 3 changes nothing.
    const struct { std::set<std::size_t> from; std::size_t to; std::vector<M> order; } cases[] = {
        {{0}, 7, {M::memory, M::disk, M::network, M::sensors, M::power, M::gpu, M::cpu}},
        {{6}, 0, {M::gpu, M::cpu, M::memory, M::disk, M::network, M::sensors, M::power}},
        {{0}, 2, {M::memory, M::cpu, M::disk, M::network, M::sensors, M::power, M::gpu}},
        {{0, 2}, 4, {M::memory, M::network, M::cpu, M::disk, M::sensors, M::power, M::gpu}},
        {{3}, 3, {M::cpu, M::memory, M::disk, M::network, M::sensors, M::power, M::gpu}},
        {{5, 6}, 1, {M::cpu, M::power, M::gpu, M::memory, M::disk, M::network, M::sensors}},
    };
    for (const auto& c : cases) {
        StoreFile where;
        MenuBarConfiguration config(where.store);
        config.move(c.from, c.to);
        EXPECT_EQ(config.layout().order, c.order) << c.to;
    }
    StoreFile where;
    MenuBarConfiguration config(where.store);
    config.move({0}, 7);
    // A move is written to the store at once, so what is read back already has cpu last.
    EXPECT_EQ(MenuBarLayout::fromJson(*where.store.data(MenuBarConfiguration::settingsKey))->order.back(), M::cpu);
}

}  // namespace
}  // namespace tavrick
