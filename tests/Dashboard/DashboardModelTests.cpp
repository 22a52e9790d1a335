/*
 * Checks the lookup of pages by raw name, then drives a DashboardModel directly and compares its
 * state and the signals it sent. The sidebar's selection is not a lone value: it is read from the
 * chosen local page, the watched machine and that machine's page, which the tests change
 * separately. Signals are counted in plain variables by lambdas that run inside the emitting call,
 * so no event loop is needed. Clock, window and watched list come in through the model's
 * Environment.
 */
#include "Dashboard/DashboardModel.h"
#include "Dashboard/DashboardPage.h"

#include <gtest/gtest.h>

#include <map>

namespace tavrick {
namespace {

struct Counts {
    std::map<std::string, int> told;
    explicit Counts(DashboardModel& model) {
        const std::pair<const char*, void (DashboardModel::*)()> watched[] = {
            {"selection", &DashboardModel::selectionChanged}, {"remote", &DashboardModel::remoteChanged},
            {"remotePage", &DashboardModel::remotePageChanged}, {"expanded", &DashboardModel::expandedChanged},
            {"lookBack", &DashboardModel::lookBackChanged}, {"problem", &DashboardModel::lookBackProblemChanged},
            {"anchor", &DashboardModel::anchorChanged}, {"custom", &DashboardModel::customChanged},
            {"scale", &DashboardModel::scaleChanged}};
        // Each lambda holds this, and the connection has no context object to end it early. A
        // Counts must therefore stay where it was built, and the model must not signal once it is
        // gone.
        for (const auto& [name, signal] : watched)
            QObject::connect(&model, signal, [this, key = std::string(name)] { ++told[key]; });
    }
    // Reading a name that was never told inserts it with 0, so a check that told is empty has to
    // come before any read through here.
    int operator[](const std::string& name) { return told[name]; }
};

const QUuid macA = QUuid::fromString(QStringLiteral("8F0B6D1E-1C7A-4C8E-9E55-2B1C0B7E4A11"));

TEST(DashboardPages, RawNamesMatchExactly) {
    for (const char* bad : {"Overview", "CPU", " cpu", "disks", ""})
        EXPECT_EQ(dashboardPageFromRawValue(bad), std::nullopt) << bad;
    EXPECT_EQ(dashboardPageFromRawValue("disk"), DashboardPage::disk);
    EXPECT_EQ(dashboardPageFromRawValue("week"), DashboardPage::week);
    EXPECT_EQ(title(DashboardPage::disk), QStringLiteral("Disks"));
    // The round trip catches a page whose two mappings disagree.
    for (DashboardPage page : allDashboardPages()) EXPECT_EQ(dashboardPageFromRawValue(rawValue(page)), page);
    const auto sections = sidebarSections();
    // Asserted rather than expected, because the indexing below would run out of range with fewer
    // sections.
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_TRUE(sections[0].title.isEmpty());
    EXPECT_EQ(sections[1].pages.size(), 7u);
    EXPECT_EQ(sections[2].pages.back(), DashboardPage::connections);
    EXPECT_NE(SidebarItem::thisMac(DashboardPage::cpu), SidebarItem::watched(macA, DashboardPage::cpu));
    EXPECT_NE(SidebarItem::watched(macA, DashboardPage::cpu), SidebarItem::watched(macA, DashboardPage::gpu));
}

TEST(DashboardModelSelection, SidebarSelectionRules) {
    DashboardModel model;
    Counts counts(model);
    // Clearing the sidebar's selection is ignored, unlike setSelection(nullopt) further down,
    // which does clear the local page.
    model.setSidebarSelection(std::nullopt);
    EXPECT_TRUE(counts.told.empty());

    model.setSidebarSelection(SidebarItem::watched(macA, DashboardPage::disk));
    model.setSidebarSelection(SidebarItem::watched(macA, DashboardPage::disk));
    EXPECT_EQ(counts["remote"], 1);
    EXPECT_EQ(counts["remotePage"], 1);
    // Unfolding is told every time, even when the machine was unfolded.
    EXPECT_EQ(counts["expanded"], 2);
    EXPECT_EQ(model.sidebarSelection(), SidebarItem::watched(macA, DashboardPage::disk));

    model.setSidebarSelection(SidebarItem::thisMac(DashboardPage::cpu));
    EXPECT_EQ(model.sidebarSelection(), SidebarItem::thisMac(DashboardPage::cpu));
    EXPECT_EQ(model.remote(), std::nullopt);
    // Going back to a local page drops the machine but keeps its page, which is why setRemote
    // alone brings disk back below.
    EXPECT_EQ(model.remotePage(), DashboardPage::disk);

    model.setSelection(std::nullopt);
    EXPECT_EQ(model.sidebarSelection(), std::nullopt);
    model.setRemote(macA);
    EXPECT_EQ(model.sidebarSelection(), SidebarItem::watched(macA, DashboardPage::disk));
}

TEST(DashboardModelSelection, OpeningKeepsTheSpanAndBringsTheWindowForward) {
    int opened = 0;
    int stopped = 0;
    DashboardModel::Environment environment;
    environment.clock = std::make_shared<ManualClock>(1000.0, Date{800000000});
    environment.openWindow = [&] { ++opened; };
    environment.stopDetailPanels = [&] { ++stopped; };
    DashboardModel model(DashboardPage::overview, environment);
    model.setSidebarSelection(SidebarItem::watched(macA, DashboardPage::gpu));
    model.jump(TimeScale::day);
    model.stepBack();
    // Taken after the jump and the step back, so that a reset of the span by open would show as a
    // difference.
    const auto anchor = model.anchor();

    model.open(DashboardPage::cpu);
    EXPECT_EQ(model.remote(), std::nullopt);
    EXPECT_EQ(model.selection(), DashboardPage::cpu);
    EXPECT_EQ(model.remotePage(), DashboardPage::gpu);
    EXPECT_EQ(model.expanded().count(macA), 1u);
    EXPECT_EQ(model.anchor(), anchor);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(stopped, 1);

    model.openRemote(macA);
    // Opening a machine starts at its overview, although gpu was its last page.
    EXPECT_EQ(model.remotePage(), DashboardPage::overview);
    EXPECT_EQ(opened, 2);

    // Without a way to open the window the selection still changes.
    model.environment().openWindow = nullptr;
    model.open(DashboardPage::memory);
    EXPECT_EQ(model.selection(), DashboardPage::memory);
}

TEST(DashboardModelSelection, ShowNotifiesOnlyOnChangeAndLookBackAlways) {
    DashboardModel model;
    Counts counts(model);
    model.show(DashboardPage::overview, false);
    EXPECT_EQ(counts["selection"], 0);
    // The flag sends the page to remotePage even with no machine set, and the local selection
    // stays.
    model.show(DashboardPage::network, true);
    EXPECT_EQ(counts["remotePage"], 1);
    EXPECT_EQ(model.selection(), DashboardPage::overview);
    // Null replacing null still signals, giving 2, while the repeated problem text below signals
    // once.
    model.setLookBack(nullptr);
    model.setLookBack(nullptr);
    EXPECT_EQ(counts["lookBack"], 2);
    model.setLookBackProblem(QStringLiteral("x"));
    model.setLookBackProblem(QStringLiteral("x"));
    EXPECT_EQ(counts["problem"], 1);
}

TEST(DashboardModelSelection, LookingBackDependsOnTheWatchedMachinesHello) {
    std::optional<WatchedMacInfo> watched;
    DashboardModel::Environment environment;
    // Captured by reference: the edits to watched below reach canLookBack at once, but the model
    // signals them only when watchedChanged is called.
    environment.watched = [&](const QUuid&) { return watched; };
    DashboardModel model(DashboardPage::overview, environment);
    int turns = 0;
    QObject::connect(&model, &DashboardModel::canLookBackChanged, [&] { ++turns; });
    EXPECT_TRUE(model.canLookBack());
    model.setRemote(macA);
    EXPECT_FALSE(model.canLookBack());  // not in the list
    EXPECT_EQ(turns, 1);
    watched = WatchedMacInfo{"Studio", false, false, {}, {}, true};
    EXPECT_FALSE(model.canLookBack());  // no hello yet
    watched->hasHello = true;
    EXPECT_FALSE(model.canLookBack());
    model.watchedChanged();
    EXPECT_EQ(turns, 1);
    watched->answersHistory = true;
    EXPECT_TRUE(model.canLookBack());
    // Told once when the list says so, not again for the same answer.
    model.watchedChanged();
    model.watchedChanged();
    EXPECT_EQ(turns, 2);
    // Back on this machine the answer goes from true to true, so turns stays at 2.
    model.setRemote(std::nullopt);
    EXPECT_EQ(turns, 2);
}

} // namespace
} // namespace tavrick
