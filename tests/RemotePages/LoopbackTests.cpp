// A watched machine's pages against a real sharer on loopback: the watcher
// holds an old code, is refused, takes the new code through the page's
// sheet, shows the sharer's CPU page, and looks back over its history.

#include "Sharing/SharingFakes.h"

#include "Dashboard/DashboardModel.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/Pages/CPUPage.h"
#include "Dashboard/Remote/RemoteMacPage.h"
#include "Dashboard/Remote/WatchedLookup.h"
#include "Dashboard/LookBack/LookBackPage.h"
#include "Models/Remote/PairingCodes.h"
#include "Models/Remote/WatchedMacs.h"
#include "Remote/PairingCode.h"
#include "EventLoopWait.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using Status = WatchedMacLink::Status;

TEST(RemoteOverLoopback, ARefusedMachineTakesItsNewCodeFromThePageShowsItsPagesAndLooksBack) {
    test::SharingRig sharer;
    sharer.machine.applyMinutes(30);
    const std::uint16_t port = sharer.share();
    ASSERT_NE(port, 0);

    auto clock = std::make_shared<ManualClock>(5000.0, sharer.machine.clock->now());
    auto keychain = std::make_shared<test::MemoryKeychain>();
    WatchedMacs::Environment environment;
    environment.keychain = keychain;
    environment.link.delays = std::make_shared<test::ManualDelays>(clock);
    environment.link.clock = clock;
    environment.link.makeClient = test::patientClient;
    environment.computerName = [] { return std::string("Watcher"); };
    WatchedMacs list(std::move(environment));
    list.start();

    // This machine's own monitor, which the window shows otherwise.
    Monitor::Environment own;
    own.clock = clock;
    Monitor monitor(false, own);
    DashboardModel::Environment modelEnvironment;
    modelEnvironment.clock = clock;
    modelEnvironment.watched = watchedLookup(&list);
    DashboardModel model(DashboardPage::overview, std::move(modelEnvironment));
    DashboardWindow::Environment windowEnvironment;
    windowEnvironment.watched = &list;
    windowEnvironment.loading.askRemote = [&list](const QUuid& id, Date from, Date to, double step,
                                                  const std::string& zone, LookBackLoader::SliceDone done) {
        if (WatchedMacLink* link = findWatched(&list, id))
            link->lookBack(from, to, step, zone, std::move(done));
        else
            done(std::nullopt);
    };
    DashboardWindow window(model, monitor, std::move(windowEnvironment));
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();

    // A code from before the sharer's last new one.
    ASSERT_TRUE(list.add(WatchedMac::typed("127.0.0.1:" + std::to_string(port)), "QQQQ-RRRR-SSSS"));
    ASSERT_EQ(list.watched().size(), 1u);
    WatchedMacLink* link = list.watched().front().get();
    model.setSidebarSelection(SidebarItem::watched(watchedID(*link), DashboardPage::cpu));
    ASSERT_TRUE(test::waitUntil([&] { return link->status().kind == Status::Kind::refused; }));
    QApplication::processEvents();
    auto* page = qobject_cast<RemoteMacPage*>(window.page());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->showsPlaceholder());
    EXPECT_EQ(page->placeholderAction()->text(), QStringLiteral("Enter Its New Code…"));

    page->placeholderAction()->click();
    RemoteCodeSheet* sheet = page->codeSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->field()->setText(QStringLiteral("abcd efgh jkmn"));
    ASSERT_TRUE(sheet->connectButton()->isEnabled());
    sheet->connectButton()->click();
    // Kept under the machine's id, normalised, as the link reads it back.
    const auto stored = keychain->items.find({PairingCodes::service, link->id()});
    ASSERT_NE(stored, keychain->items.end());
    EXPECT_EQ(stored->second.value, *PairingCode::normalize(test::sharedCode));

    ASSERT_TRUE(test::waitUntil([&] { return link->isLive(); }));
    QApplication::processEvents();
    ASSERT_EQ(window.page(), page);
    EXPECT_FALSE(page->showsPlaceholder());
    EXPECT_NE(qobject_cast<CPUPage*>(page->content()), nullptr);
    EXPECT_FALSE(page->banner()->isVisible());
    EXPECT_EQ(window.subtitle().left(6), QStringLiteral("Sharer"));
    // The CPU page's demand reaches the sharer.
    ASSERT_TRUE(test::waitUntil([&] { return sharer.machine.monitor->demandedParts() != SampleParts{}; }));

    // The last week: the watched machine's own history, through the link.
    model.jump(TimeScale::week);
    QApplication::processEvents();
    auto* lookBack = qobject_cast<LookBackPage*>(window.page());
    ASSERT_NE(lookBack, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return model.lookBack() != nullptr || model.lookBackProblem().has_value(); }));
    EXPECT_FALSE(model.lookBackProblem().has_value()) << model.lookBackProblem()->toStdString();
    ASSERT_NE(model.lookBack(), nullptr);
    EXPECT_FALSE(model.lookBack()->values.empty());
    window.close();
}

} // namespace
} // namespace tavrick
