/*
 * Checks small pieces that sit between the data and the windows: texts for tiers, sensors and
 * failures, a callback that is answered at most once, a settings model that signals changes, and a
 * reader that reports whether a window can be seen. The label tests compare plain strings. The
 * visibility test needs the event loop: it collects reports in a vector and pumps events or waits
 * before looking at them, so its steps build on each other and cannot be reordered.
 */
#include "Components/Labels/ValueLabels.h"
#include "Components/Settings/SettingsModel.h"
#include "Components/Support/Once.h"
#include "Components/Visibility/WindowVisibilityReader.h"
#include "EventLoopWait.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tavrick {
namespace {

// Place and die count from zero, the title from one. Place 0 gets no number and the die is named
// only when there is more than one, so place 1 on die 1 of 2 reads "Performance 2 (die 2)".
TEST(ValueLabels, ClusterTitles) {
    const struct {
        CoreTier tier;
        std::int64_t place;
        std::int64_t die;
        std::int64_t dies;
        const char* title;
    } cases[] = {
        {CoreTier::performance, 0, 0, 1, "Performance"},
        {CoreTier::performance, 1, 0, 1, "Performance 2"},
        {CoreTier::efficiency, 0, 0, 2, "Efficiency (die 1)"},
        {CoreTier::performance, 1, 1, 2, "Performance 2 (die 2)"},
        {CoreTier::superCore, 0, 0, 1, "Super"},
        {CoreTier::other, 2, 0, 1, "Other 3"},
    };
    for (const auto& c : cases) {
        ClusterReading cluster;
        cluster.tier = c.tier;
        cluster.place = c.place;
        cluster.die = c.die;
        cluster.dies = c.dies;
        EXPECT_EQ(clusterTitle(cluster).toStdString(), c.title);
    }
}

TEST(ValueLabels, NamesOfSharedValues) {
    EXPECT_EQ(coreTierLegendName(CoreTier::efficiency).toStdString(), "Efficiency Cores");
    EXPECT_EQ(coreTierLetter(CoreTier::superCore).toStdString(), "S");
    EXPECT_EQ(memoryPressureName(MemoryPressure::critical).toStdString(), "Critical");
    EXPECT_EQ(sensorGroupAbbreviation(SensorGroup::cpu).toStdString(), "CPU");
    EXPECT_EQ(sensorGroupAbbreviation(SensorGroup::memory).toStdString(), "MEM");
    EXPECT_EQ(sensorGroupName(SensorGroup::other).toStdString(), "Other");
    EXPECT_EQ(thermalPressureName(ThermalPressure::trapping).toStdString(), "Trapping");
    EXPECT_EQ(failureExplanation(RemoteClient::Failure::of(RemoteClient::Failure::Kind::notSharing)).toStdString(),
              "Tavrick is not letting other computers watch it.");
    EXPECT_EQ(failureExplanation(RemoteClient::Failure::other("Keine Verbindung.")).toStdString(), "Keine Verbindung.");
    EXPECT_EQ(downloadErrorExplanation(GeoDatabase::DownloadError::Kind::notFound).toStdString(),
              "DB-IP has no database for this month or the last.");
}

TEST(Once, FirstAnswerWinsAcrossThreads) {
    // Which thread wins is left open; fifty rounds give a race more chances to show itself.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> calls = 0;
        std::atomic<int> answer = -1;
        {
            Once<int> once([&](int value) {
                ++calls;
                answer = value;
            });
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t) threads.emplace_back([&once, t] { once.resume(t); });
            for (auto& thread : threads) thread.join();
            EXPECT_FALSE(once.isWaiting());
        }
        // Read after the inner scope has ended, so a second call made while once is destroyed
        // would be counted too.
        EXPECT_EQ(calls, 1);
        EXPECT_GE(answer, 0);
    }
}

// The second constructor argument is delivered when the object dies unanswered. The first block
// therefore adds -1, the second adds 7 and nothing more on destruction, and the third, which has
// no such value, adds nothing.
TEST(Once, AbandonedWaiterGetsItsFailureValue) {
    std::vector<int> answers;
    { Once<int> once([&](int value) { answers.push_back(value); }, -1); }
    {
        Once<int> once([&](int value) { answers.push_back(value); }, -1);
        once.resume(7);
    }
    { Once<int> once([&](int value) { answers.push_back(value); }); }
    EXPECT_EQ(answers, (std::vector<int>{-1, 7}));
}

TEST(SettingsModel, AnnouncesOnlyRealChanges) {
    SettingsModel model;
    int changes = 0;
    QObject::connect(&model, &SettingsModel::tabChanged, [&changes] { ++changes; });
    EXPECT_EQ(model.tab(), SettingsModel::Tab::general);
    model.setTab(SettingsModel::Tab::general);
    EXPECT_EQ(changes, 0);
    model.setTab(SettingsModel::Tab::about);
    model.setTab(SettingsModel::Tab::about);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(&SettingsModel::shared(), &SettingsModel::shared());
}

// Reports arrive on the event loop; the re-checks at 0.3 s and 1 s change
// nothing when nothing changed.
TEST(WindowVisibilityReader, FollowsTheWindow) {
    QWidget window;
    auto* content = new QWidget(&window);
    std::vector<bool> reports;
    // Owned by the widget it follows.
    new WindowVisibilityReader(content, [&reports](bool visible) { reports.push_back(visible); });
    QApplication::processEvents();
    EXPECT_EQ(reports, (std::vector<bool>{false}));  // not shown yet

    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(reports.size(), 2u);  // no change, no report

    // From here on the last report is compared, not the number of reports, so intermediate ones do
    // not matter.
    window.hide();
    EXPECT_TRUE(test::waitUntil([&] { return !reports.back(); }));
    window.show();
    EXPECT_TRUE(test::waitUntil([&] { return reports.back(); }));
    window.showMinimized();
    QApplication::processEvents();
    window.close();
    EXPECT_TRUE(test::waitUntil([&] { return !reports.back(); }));
    // The wait of 1100 ms outlasts both re-checks, so a repeated report from either would raise
    // the count.
    const std::size_t before = reports.size();
    QEventLoop wait;
    QTimer::singleShot(1100, &wait, &QEventLoop::quit);
    wait.exec();
    EXPECT_EQ(reports.size(), before);

    // Moved into another window that is shown: reports follow it.
    QWidget other;
    other.show();
    // Qt hides a widget when its parent changes, and content is not shown again here. The expected
    // true therefore stands for the new window, not for the widget's own state.
    content->setParent(&other);
    EXPECT_TRUE(test::waitUntil([&] { return reports.back(); }));
    // The old window must no longer count. Ending with hide() would leave false as the last report
    // if the reader still listened to it.
    window.show();
    window.hide();
    QApplication::processEvents();
    EXPECT_EQ(reports.back(), true);
}

} // namespace
} // namespace tavrick
