// The tabs' widgets on the rig: every control writes its key and follows
// changes made elsewhere, the helper's buttons go through the client, the
// layout editor moves rows and the status items follow each edit, and the
// pairing code never reaches a log or the settings file.

#include "SettingsRig.h"

#include "EventLoopWait.h"
#include "Sharing/LateBus.h"
#include "Sharing/PrivateKeyring.h"
#include "ThreadGate.h"

#include "App/Alerts/AlertKind.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "MenuBar/StatusLabel.h"
#include "Models/Remote/PairingCodes.h"
#include "Models/Remote/RemoteSharingService.h"
#include "Models/Remote/WatchedMacs.h"
#include "Remote/RemoteBrowser.h"
#include "History/HistoryArchive.h"
#include "History/HistoryDay.h"
#include "Settings/AddMacDialog.h"
#include "Settings/GeneralSettingsModel.h"
#include "Settings/GeneralTab.h"
#include "Support/Buses.h"
#include "Settings/HistorySection.h"
#include "Settings/LoginSettings.h"
#include "Settings/MenuBarTab.h"
#include "Settings/NotificationsTab.h"
#include "Settings/OtherMacsTab.h"
#include "Settings/SettingsController.h"
#include "Settings/SettingsWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThreadPool>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QEventLoop>

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace tavrick {
namespace {

using test::SettingsRig;

// Lets queued work and coroutines that finished land.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Runs the event loop until `done`, at most `rounds` short rounds (a
// minute: only a wait that failed takes that long).
template <typename Done>
bool settleUntil(Done done, int rounds = 2400) {
    for (int i = 0; i < rounds && !done(); ++i) {
        // The client's socket reports on the event loop: wait a moment for it.
        QEventLoop loop;
        QTimer::singleShot(25, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

TEST(GeneralTab, ControlsWriteTheirKeysAndFollowThem) {
    SettingsRig rig;
    SettingsStore& s = *rig.settings;
    GeneralTab tab(rig.context);
    // Never registered: off until turned on.
    EXPECT_FALSE(s.contains("network.internetChecks"));
    EXPECT_FALSE(tab.internetChecks()->isChecked());
    EXPECT_TRUE(tab.reverseDNS()->isChecked());
    EXPECT_EQ(tab.interval()->currentIndex(), 1);

    tab.interval()->activated(0);
    EXPECT_EQ(s.number(SettingsKeys::updateInterval), std::optional<double>(1.0));
    tab.interval()->activated(3);
    EXPECT_EQ(s.number(SettingsKeys::updateInterval), std::optional<double>(5.0));
    tab.unit()->activated(1);
    EXPECT_EQ(s.string(SettingsKeys::temperatureUnit), std::optional<std::string>("fahrenheit"));
    tab.appearance()->button(2)->click();
    EXPECT_EQ(s.string(SettingsKeys::appearance), std::optional<std::string>("dark"));
    tab.internetChecks()->click();
    EXPECT_EQ(s.boolean("network.internetChecks"), std::optional<bool>(true));
    tab.reverseDNS()->click();
    EXPECT_EQ(s.boolean(SettingsKeys::reverseDNS), std::optional<bool>(false));

    // Changes made elsewhere show at once.
    s.setString(SettingsKeys::appearance, "light");
    EXPECT_TRUE(tab.appearance()->button(1)->isChecked());
    s.setNumber(SettingsKeys::updateInterval, 7);
    EXPECT_EQ(tab.interval()->currentIndex(), -1);
}

// Where a bus has not answered, the top of General says what waits for it,
// and the top of Notifications that its switches wait for the session bus;
// nothing is said where the buses serve.
TEST(GeneralTab, SaysWhatWaitsForABusThatHasNotAnswered) {
    SettingsRig rig;
    {
        GeneralTab tab(rig.context);
        EXPECT_FALSE(tab.waitingForBuses()->isVisibleTo(&tab));
        NotificationsTab notifications(rig.context);
        EXPECT_FALSE(notifications.waitingForBus()->isVisibleTo(&notifications));
        OtherMacsTab others(rig.context);
        EXPECT_FALSE(others.waitingForBuses()->isVisibleTo(&others));
    }
    test::TempDir dir;
    const QByteArray nowhere = QByteArray("unix:path=") + QByteArray::fromStdString((dir.path() / "none").string());
    const QByteArray session = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray system = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", nowhere);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", nowhere);
    {
        Buses buses;
        GeneralTab tab(rig.context);
        EXPECT_TRUE(settleUntil([&] { return tab.waitingForBuses()->isVisibleTo(&tab); }));
        const QString text = tab.waitingForBuses()->text();
        EXPECT_TRUE(text.contains(QStringLiteral("session bus hasn't answered yet: notifications, the keyring")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("system bus hasn't answered yet: sleep and wake"))) << text.toStdString();

        NotificationsTab notifications(rig.context);
        EXPECT_TRUE(settleUntil([&] { return notifications.waitingForBus()->isVisibleTo(&notifications); }));
        EXPECT_EQ(notifications.waitingForBus()->text(),
                  "The desktop's session bus hasn't answered yet: notifications wait for it.");

        OtherMacsTab others(rig.context);
        EXPECT_TRUE(settleUntil([&] { return others.waitingForBuses()->isVisibleTo(&others); }));
        EXPECT_EQ(others.waitingForBuses()->text(),
                  "The desktop's session bus hasn't answered yet: the pairing codes in the keyring wait for it. "
                  "The system bus hasn't answered yet: announcing this computer on the network and finding the "
                  "others wait for it.");
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", session);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", system);
}

TEST(HistorySection, MeasuresPrunesOnAChangeAndErases) {
    SettingsRig rig;
    SettingsStore& s = *rig.settings;
    HistorySection section(s, rig.monitor.get());
    EXPECT_EQ(section.onDiskText(), "–");
    const auto jobsDone = [&section] { return section.jobsRunning() == 0; };
    section.show();
    ASSERT_TRUE(test::waitUntil(jobsDone));
    ASSERT_NE(rig.monitor->archive(), nullptr);
    EXPECT_EQ(section.onDiskText(), GeneralSettingsModel::onDiskText(rig.monitor->archive()->bytesUsed()));
    int measured = 0;
    QObject::connect(&section, &HistorySection::measured, [&measured] { ++measured; });
    section.days()->activated(0);
    EXPECT_EQ(s.integer(SettingsKeys::historyDays), std::optional<std::int64_t>(7));
    ASSERT_TRUE(test::waitUntil(jobsDone));
    EXPECT_GE(measured, 1);
    EXPECT_EQ(section.days()->currentIndex(), 0);
    section.eraseHistory();
    ASSERT_TRUE(test::waitUntil(jobsDone));
    EXPECT_EQ(section.onDiskText(), GeneralSettingsModel::onDiskText(rig.monitor->archive()->bytesUsed()));
}

TEST(HistorySection, ClosedWhilePruningItGoesAtOnceAndThePruneEndsWithoutIt) {
    SettingsRig rig;
    std::shared_ptr<HistoryArchive> archive = rig.monitor->archive();
    ASSERT_NE(archive, nullptr);
    const std::filesystem::path folder = archive->folder();
    // Twenty days ago and yesterday, each with a head of a minute.
    const Date today = HistoryDay::startOf(Date::now());
    const Date old = today.adding(-20 * 86400.0);
    const std::map<Metric, MinuteValue> values{{Metric::cpuUser(), MinuteValue{0.5, 0.5}}};
    for (const Date day : {old, today.adding(-86400.0)}) ASSERT_TRUE(archive->record(values, day.adding(600)));
    ASSERT_TRUE(archive->flush());
    ASSERT_TRUE(std::filesystem::exists(folder / (HistoryArchive::dayText(old) + ".head")));

    // A compaction holds the archive's lock until the test lets it go, so
    // the prune the section starts cannot end before the section goes.
    std::jthread compaction;
    test::Gate gate;
    auto holding = std::make_shared<std::atomic<bool>>(false);
    archive->setCompactionHook([holding, wait = gate.waiter()](HistoryArchive::CompactionStep step) {
        if (step != HistoryArchive::CompactionStep::headLocked || holding->exchange(true)) return;
        wait();
    });
    compaction = std::jthread([archive] { archive->compact(Date::now()); });
    ASSERT_TRUE(test::waitUntil([&] { return holding->load(); }));

    auto section = std::make_unique<HistorySection>(*rig.settings, rig.monitor.get());
    section->show();
    section->days()->activated(0);
    ASSERT_EQ(rig.settings->integer(SettingsKeys::historyDays), std::optional<std::int64_t>(7));
    EXPECT_GE(section->jobsRunning(), 1);
    // Closed and gone at once, the monitor too: the prune holds the archive.
    section.reset();
    rig.monitor.reset();
    archive.reset();
    EXPECT_TRUE(test::eventLoopTurns());

    gate.open();
    compaction.join();
    QThreadPool::globalInstance()->waitForDone();
    // Their results land on nobody.
    EXPECT_TRUE(test::eventLoopTurns());
    EXPECT_FALSE(std::filesystem::exists(folder / (HistoryArchive::dayText(old) + ".head")));
    EXPECT_FALSE(std::filesystem::exists(folder / (HistoryArchive::dayText(old) + ".block")));
}

TEST(HelperSection, InstallsAndRemovesThroughTheClient) {
    SettingsRig rig;
    HelperSection section(rig.helper.get());
    section.show();
    settle();
    EXPECT_EQ(section.stateText(), "Not installed");
    EXPECT_EQ(section.button()->text(), "Install…");
    // A refusal shows its reason, with Install… to try again.
    section.button()->click();
    settleUntil([&] { return section.button()->isEnabled(); });
    ASSERT_EQ(rig.setupRuns, std::vector<std::string>{"install"});
    EXPECT_EQ(section.stateText(), "Authentication was dismissed or failed.");
    EXPECT_EQ(section.button()->text(), "Install…");
    rig.setupResult = {true, {}};
    section.button()->click();
    settleUntil([&] { return section.button()->isEnabled(); });
    EXPECT_EQ(section.stateText(), "Installed");
    EXPECT_EQ(section.button()->text(), "Remove");
    section.button()->click();
    settleUntil([&] { return section.stateText() == "Not installed"; });
    EXPECT_EQ(rig.setupRuns.back(), "uninstall");
    EXPECT_EQ(section.stateText(), "Not installed");
}

TEST(MenuBarTab, RowsMoveByKeyboardAndTheStatusItemsFollowEveryEdit) {
    SettingsRig rig;
    MenuBarConfiguration& configuration = *rig.configuration;
    MenuBarLayout layout = MenuBarLayout::defaultLayout();
    layout.order = {allModules.begin(), allModules.end()};
    layout.inBar = {Module::cpu, Module::memory};
    configuration.setLayout(layout);
    MenuBarTab tab(rig.context);
    StatusLabel label(*rig.monitor, configuration, *rig.settings);
    label.refresh();
    const auto shown = [&] {
        std::vector<Module> modules;
        for (const auto& item : label.content().items) modules.push_back(item.module);
        return modules;
    };
    EXPECT_EQ(shown(), (std::vector<Module>{Module::cpu, Module::memory}));

    // Alt+Down on the CPU row's Bar box moves it below the GPU.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
    QApplication::sendEvent(tab.rows()->row(Module::cpu)->bar(), &down);
    EXPECT_EQ(configuration.layout().order[1], Module::cpu);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::AltModifier);
    // The style picker keeps Alt+Up for its own list: the row moves from its box.
    QApplication::sendEvent(tab.rows()->row(Module::memory)->bar(), &up);
    EXPECT_EQ(configuration.layout().order[1], Module::memory);
    EXPECT_EQ(shown(), (std::vector<Module>{Module::memory, Module::cpu}));

    tab.rows()->row(Module::network)->bar()->click();
    EXPECT_EQ(shown(), (std::vector<Module>{Module::memory, Module::cpu, Module::network}));
    EXPECT_TRUE(tab.rows()->row(Module::network)->style()->isEnabled());
    tab.rows()->row(Module::network)->style()->activated(2);
    EXPECT_EQ(configuration.layout().style(Module::network), SegmentStyle::graph);
    EXPECT_EQ(label.content().items.back().segment, statusSegment(Module::network, SegmentStyle::graph, *rig.monitor,
                                                                   SensorGroup::cpu, false));
    // Down to one module: its Bar box stays on.
    tab.rows()->row(Module::network)->bar()->click();
    tab.rows()->row(Module::cpu)->bar()->click();
    tab.rows()->row(Module::memory)->bar()->click();
    EXPECT_TRUE(tab.rows()->row(Module::memory)->bar()->isChecked());
    EXPECT_EQ(shown(), std::vector<Module>{Module::memory});
    EXPECT_FALSE(tab.rows()->row(Module::cpu)->style()->isEnabled());

    // Icon only hides the two controls and switches the picture.
    tab.show()->button(1)->click();
    EXPECT_TRUE(label.content().iconOnly);
    EXPECT_FALSE(tab.monochrome()->isVisibleTo(&tab));
    EXPECT_EQ(tab.preview()->image().height(), 16);
}

TEST(NotificationsTab, SwitchesSteppersAndAppsNotWatched) {
    SettingsRig rig;
    SettingsStore& s = *rig.settings;
    setIgnoredApps(s, {"Busy App", "Busy App", "Other"});
    NotificationsTab tab(rig.context);
    AlertRow* charged = tab.row(AlertKind::batteryCharged);
    EXPECT_EQ(charged->valueText(), "100 %");
    EXPECT_FALSE(charged->threshold()->isEnabled());
    charged->toggle()->click();
    EXPECT_EQ(s.boolean(enabledKey(AlertKind::batteryCharged)), std::optional<bool>(true));
    EXPECT_TRUE(charged->threshold()->isEnabled());
    // Never above the kind's highest, nor below its lowest.
    charged->threshold()->stepBy(1);
    EXPECT_EQ(charged->valueText(), "100 %");
    for (int i = 0; i < 30; ++i) charged->threshold()->stepBy(-1);
    EXPECT_EQ(s.number(thresholdKey(AlertKind::batteryCharged)), std::optional<double>(50));
    EXPECT_EQ(charged->valueText(), "50 %");

    ASSERT_EQ(tab.ignored().size(), 3u);
    tab.watchAgainButtons().front()->click();
    settle();
    EXPECT_EQ(ignoredApps(s), std::vector<std::string>{"Other"});
    EXPECT_EQ(tab.ignored(), std::vector<std::string>{"Other"});
    // Added by a notification while the window is open: shown when the tab shows.
    setIgnoredApps(s, {"Other", "Late"});
    tab.hide();
    tab.show();
    EXPECT_EQ(tab.ignored(), (std::vector<std::string>{"Late", "Other"}));
}

TEST(OtherMacsTab, ThePairingCodeNeverReachesALogOrTheSettingsFile) {
    test::LogCapture log;
    SettingsRig rig;
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    {
        OtherMacsTab tab(rig.context);
        tab.show();
        EXPECT_FALSE(tab.newCodeButton()->isVisible());
        tab.sharingSwitch()->click();
        settle();
        ASSERT_TRUE(rig.sharing->isOn());
        const auto code = rig.sharing->code();
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(tab.codeText(), QString::fromStdString(*code));
        EXPECT_TRUE(tab.newCodeButton()->isVisible());
        EXPECT_EQ(tab.watchersText(), "No computer");
        tab.copyCode();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->text(), QString::fromStdString(*code));
        EXPECT_EQ(copied->data("x-kde-passwordManagerHint"), "secret");
        rig.sharing->newCode();
        const auto renewed = rig.sharing->code();
        ASSERT_TRUE(renewed.has_value());
        EXPECT_NE(renewed, code);
        EXPECT_EQ(tab.codeText(), QString::fromStdString(*renewed));
        tab.copyCode();
        // A machine added with a typed code.
        AddMacDialog dialog(rig.watched.get());
        dialog.choose(RemoteSettingsModel::AddMacForm::byAddressTag);
        dialog.address()->setText("127.0.0.1:9");
        dialog.code()->setText("7kq2 m9xd 4rtw");
        dialog.watch();
        settle();
        tab.sharingSwitch()->click();
        settle();
        const std::string file = rig.settingsFileBytes();
        for (const std::string& secret : {*code, *renewed, std::string("7KQ2-M9XD-4RTW"), std::string("7KQ2M9XD4RTW")}) {
            EXPECT_EQ(file.find(secret), std::string::npos) << secret;
            for (const QString& line : log.messages())
                EXPECT_FALSE(line.contains(QString::fromStdString(secret), Qt::CaseInsensitive)) << line.toStdString();
        }
    }
    QLoggingCategory::setFilterRules(QString());
}

// Without the Avahi daemon nothing can be found, however many machines share:
// the sheet says so and points to the address, instead of asking to turn
// sharing on over there; once browsing starts, the usual sentence is back.
TEST(AddMacDialog, WithoutTheAvahiServiceTheSheetSaysNothingCanBeFound) {
    struct Browser : RemoteBrowser {
        bool daemon = false;
        void start() override { emit browsingChanged(daemon); }
        void stop() override {}
    };
    SettingsRig rig;
    Browser* browser = nullptr;
    WatchedMacs::Environment watching;
    watching.settings = rig.settings.get();
    watching.keychain = rig.keychain;
    watching.computerName = [] { return std::string("This One"); };
    watching.makeBrowser = [&browser] {
        auto made = std::make_unique<Browser>();
        browser = made.get();
        return made;
    };
    WatchedMacs watched(std::move(watching));
    {
        AddMacDialog dialog(&watched);
        dialog.show();
        ASSERT_NE(browser, nullptr);
        EXPECT_FALSE(watched.canBrowse());
        EXPECT_TRUE(dialog.form().showsAddress());
        EXPECT_EQ(dialog.foundFooter()->text(),
                  "Computers on this network can't be found from here: the Avahi service isn't running. Give the address "
                  "the other computer shows in its Settings ▸ Other Computers.");
    }
    browser->daemon = true;
    AddMacDialog dialog(&watched);
    dialog.show();
    EXPECT_TRUE(watched.canBrowse());
    EXPECT_EQ(dialog.foundFooter()->text(),
              "No computer on this network lets others watch it yet: turn it on there, in Tavrick's Settings ▸ Other Computers.");
}

// While the system bus waits, nothing can be found yet: the open sheet says
// what it waits for, and follows once the bus answered and browsing began.
TEST(AddMacDialog, WhileTheSystemBusWaitsTheSheetSaysSoAndFollowsOnceItAnswers) {
    test::PrivateSession& session = test::PrivateSession::shared();
    if (!session.hasBus()) GTEST_SKIP() << session.why();
    const std::optional<std::string> socket = test::socketOf(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    if (!socket) GTEST_SKIP() << "The private bus has no socket path";
    test::LateBus late;
    ASSERT_TRUE(late.ready());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", late.address());
    Buses buses;
    // The daemon is reached once the bus answered.
    struct Browser : RemoteBrowser {
        void start() override { emit browsingChanged(Buses::hasAnswered(Buses::Kind::system)); }
        void stop() override {}
    };
    SettingsRig rig;
    WatchedMacs::Environment watching;
    watching.settings = rig.settings.get();
    watching.keychain = rig.keychain;
    watching.computerName = [] { return std::string("This One"); };
    watching.makeBrowser = [] { return std::make_unique<Browser>(); };
    WatchedMacs watched(std::move(watching));
    AddMacDialog dialog(&watched);
    dialog.show();
    EXPECT_TRUE(watched.browsingWaitsForBus());
    EXPECT_EQ(dialog.foundFooter()->text(),
              "Finding computers on this network waits for the system bus, which hasn't answered yet: meanwhile give "
              "the address the other computer shows in its Settings ▸ Other Computers.");

    ASSERT_TRUE(late.answerWith(*socket));
    ASSERT_TRUE(test::waitUntil([&watched] { return watched.canBrowse(); }));
    EXPECT_FALSE(watched.browsingWaitsForBus());
    EXPECT_EQ(dialog.foundFooter()->text(), "No computer on this network lets others watch it yet: turn it on there, "
                                            "in Tavrick's Settings ▸ Other Computers.");
}

TEST(OtherMacsTab, WatchedRowsFollowTheListAndStopWatchingForgetsTheCode) {
    SettingsRig rig;
    OtherMacsTab tab(rig.context);
    EXPECT_TRUE(tab.rows().empty());
    AddMacDialog dialog(rig.watched.get());
    dialog.show();
    EXPECT_EQ(rig.watched->browsers(), 1);
    // No machine found yet: "By address…" is chosen.
    EXPECT_TRUE(dialog.form().showsAddress());
    dialog.address()->setText("  studio.local:4000 ");
    dialog.code()->setText("7KQ2-M9XD-4RT");
    EXPECT_FALSE(dialog.watchButton()->isEnabled());
    dialog.code()->setText("7kq2-m9xd-4rtw");
    EXPECT_TRUE(dialog.watchButton()->isEnabled());
    dialog.watchButton()->click();
    settle();
    EXPECT_EQ(rig.watched->browsers(), 0);
    ASSERT_EQ(rig.watched->watched().size(), 1u);
    const auto& mac = *rig.watched->watched().front();
    EXPECT_EQ(mac.record().name, "studio.local:4000");
    EXPECT_EQ(PairingCodes::pairingCode(*rig.keychain, mac.id()), std::optional<std::string>("7KQ2-M9XD-4RTW"));
    ASSERT_EQ(tab.rows().size(), 1u);
    WatchedMacRow* row = tab.rows().begin()->second;
    EXPECT_FALSE(row->stateText().isEmpty());
    const std::string id = mac.id();
    emit row->stopWatching(id);
    settle();
    EXPECT_TRUE(rig.watched->watched().empty());
    EXPECT_TRUE(tab.rows().empty());
    EXPECT_EQ(PairingCodes::pairingCode(*rig.keychain, id), std::nullopt);
}

// A watched machine's menu, opened from the keyboard (Space on its button),
// starts on its first item, so that a screen reader reads it at once;
// opened by a click, on none.
TEST(OtherMacsTab, AWatchedRowsMenuOpenedFromTheKeyboardStartsOnItsFirstItem) {
    SettingsRig rig;
    OtherMacsTab tab(rig.context);
    AddMacDialog dialog(rig.watched.get());
    dialog.show();
    dialog.address()->setText("studio.local:4000");
    dialog.code()->setText("7kq2-m9xd-4rtw");
    dialog.watchButton()->click();
    settle();
    ASSERT_EQ(tab.rows().size(), 1u);
    tab.show();
    tab.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
    QToolButton* button = tab.rows().begin()->second->menuButton();
    for (const bool keyboard : {true, false}) {
        SCOPED_TRACE(keyboard ? "Space" : "a click");
        button->setFocus(Qt::TabFocusReason);
        if (keyboard)
            QTest::keyClick(button, Qt::Key_Space);
        else
            QTest::mouseClick(button, Qt::LeftButton);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->activeAction() ? menu->activeAction()->text() : QString(),
                  keyboard ? QStringLiteral("Enter New Code…") : QString());
        menu->close();
        settle();
    }
}

TEST(SettingsWindow, OpensAtTheAskedTabAndKeepsTheLastOne) {
    SettingsRig rig;
    const auto installed = SettingsController::install(rig.context);
    SettingsController::show(SettingsModel::Tab::about);
    SettingsWindow* window = SettingsController::window();
    ASSERT_NE(window, nullptr);
    // The usual width, or more where the tabs' titles need it.
    EXPECT_GE(window->width(), SettingsWindow::windowWidth);
    EXPECT_GE(window->width(), window->tabs()->tabBar()->sizeHint().width());
    EXPECT_EQ(window->tabs()->currentIndex(), 4);
    window->tabs()->setCurrentIndex(1);
    EXPECT_EQ(SettingsModel::shared().tab(), SettingsModel::Tab::menuBar);
    window->close();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(SettingsController::window(), nullptr);
    SettingsController::show();
    ASSERT_NE(SettingsController::window(), nullptr);
    EXPECT_EQ(SettingsController::window()->tabs()->currentIndex(), 1);
    EXPECT_TRUE(SettingsController::raiseIfShown());
    SettingsController::window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(SettingsController::raiseIfShown());
}

// The application ends with the settings window open on Other Computers and its
// add-a-machine sheet browsing the network: the window goes first, while
// what it edits still stands, and the controller forgets them.
TEST(SettingsWindow, GoesBeforeTheObjectsItEdits) {
    QPointer<SettingsWindow> window;
    QPointer<AddMacDialog> sheet;
    {
        SettingsRig rig;
        const auto installed = SettingsController::install(rig.context);
        SettingsController::show(SettingsModel::Tab::otherMacs);
        window = SettingsController::window();
        ASSERT_FALSE(window.isNull());
        window->otherMacs()->addButton()->click();
        sheet = window->findChild<AddMacDialog*>();
        ASSERT_FALSE(sheet.isNull());
        ASSERT_TRUE(test::waitUntil([&] { return sheet->isVisible(); }));
        EXPECT_EQ(rig.watched->browsers(), 1);
    }
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(sheet.isNull());
    EXPECT_FALSE(SettingsController::isInstalled());
    // Asked for again (the status items' "Settings…" stays wired to the
    // controller), it shows nothing made from what is gone.
    SettingsController::show(SettingsModel::Tab::general);
    EXPECT_EQ(SettingsController::window(), nullptr);
    delete SettingsController::window();
}

// A later install closes a window made with the objects before it, and the
// earlier holder then leaves the later one in place.
TEST(SettingsWindow, ALaterInstallClosesTheWindowOfTheOneBefore) {
    SettingsRig first;
    auto earlier = SettingsController::install(first.context);
    SettingsController::show(SettingsModel::Tab::about);
    const QPointer<SettingsWindow> before = SettingsController::window();
    ASSERT_FALSE(before.isNull());
    SettingsRig second;
    const auto later = SettingsController::install(second.context);
    EXPECT_TRUE(before.isNull());
    earlier = {};
    EXPECT_TRUE(SettingsController::isInstalled());
    SettingsController::show();
    EXPECT_NE(SettingsController::window(), nullptr);
}

// Windows a user leaves by Escape or by Ctrl+W: the settings window and
// its add-a-machine sheet.
TEST(SettingsWindow, EscapeAndCtrlWCloseItAndTheAddAMacSheet) {
    SettingsRig rig;
    const auto installed = SettingsController::install(rig.context);
    const auto pressIn = [](QWidget* window, QWidget* target, QKeyCombination key) {
        window->activateWindow();
        if (!test::waitUntil([&] { return QApplication::activeWindow() == window; })) return false;
        QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
        QApplication::sendEvent(target, &press);
        return true;
    };
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        SettingsController::show();
        QPointer<SettingsWindow> window = SettingsController::window();
        ASSERT_FALSE(window.isNull());
        ASSERT_TRUE(pressIn(window, window, key));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());

        AddMacDialog dialog(rig.watched.get());
        dialog.show();
        dialog.address()->setFocus();
        ASSERT_TRUE(pressIn(&dialog, dialog.address(), key));
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(rig.watched->watched().empty());
    }
}

} // namespace
} // namespace tavrick
