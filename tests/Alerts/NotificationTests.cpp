/*
 * Checks how alerts become desktop notices and recorded events, mostly over a private D-Bus bus
 * with a fake notification server. A post goes from the poster through the desktop client to the
 * server, and notice numbers, closings and clicks come back as signals that the fixture collects.
 * Those answers arrive only while the event loop turns, so the tests wait for a counter to move
 * before they read the server's log. Recording is separate and immediate: an event is there as
 * soon as the post returns, shown or not. Without a dbus-daemon the bus tests skip, while the two
 * tests that need no bus still run.
 */
#include "App/Notifications/DesktopNotifications.h"
#include "EventLoopWait.h"
#include "App/Notifications/NotificationPoster.h"
#include "Settings/NotificationSettingsModel.h"

#include "AlertTestSupport.h"
#include "FakeNotificationServer.h"

#include "Components/Formatting/DateText.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tavrick {
namespace {


// The default server can do all three: body-markup is what makes the client escape a body, and
// actions is what makes it send buttons.
const QStringList withMarkup{QStringLiteral("body"), QStringLiteral("actions"), QStringLiteral("body-markup")};

// A private bus with the fake server, and Tavrick's side of it: the desktop
// client, the poster, the settings and the recorded events.
struct Desk {
    // Declared first so that it is destroyed last, after everything that talks over it.
    test::SessionBus bus;
    std::unique_ptr<test::FakeNotificationServer> server;
    test::AlertSettings settings;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<DesktopNotifications> desktop;
    std::unique_ptr<NotificationPoster> poster;
    std::vector<HistoryEvent> events;
    QString clientName;
    std::vector<QString> pages;
    int failures = 0;
    // The server's numbers of the notices shown, in order.
    std::vector<uint> shown;
    int closed = 0;

    // Without a bus this returns early and leaves server, desktop and poster null, so a test has
    // to ask ready() before it touches any of them.
    explicit Desk(QStringList capabilities = withMarkup, int timeout = DesktopNotifications::defaultTimeout) {
        if (!bus.ready()) return;
        // Qt keeps D-Bus connections by name for the whole process. The running number gives each
        // Desk names of its own, such as server1 and client1, so a later test cannot pick up a
        // connection of an earlier one.
        static int made = 0;
        const QString suffix = QString::number(++made);
        server = std::make_unique<test::FakeNotificationServer>(bus.address(), "server" + suffix,
                                                                std::move(capabilities));
        clientName = "client" + suffix;
        desktop = std::make_unique<DesktopNotifications>(QDBusConnection::connectToBus(bus.address(), clientName),
                                                         timeout);
        poster = std::make_unique<NotificationPoster>(settings.store, desktop.get(), clock);
        // This sink and the lambdas below capture this, so a Desk must stay where it was built.
        // Its own destructor rules out an implicit move, and the unique pointers rule out a copy.
        poster->setEventSink([this](const HistoryEvent& event) { events.push_back(event); });
        QObject::connect(poster.get(), &NotificationPoster::pageRequested,
                         [this](const QString& page) { pages.push_back(page); });
        QObject::connect(desktop.get(), &DesktopNotifications::failed, [this] { ++failures; });
        QObject::connect(desktop.get(), &DesktopNotifications::shown,
                         [this](const QString&, uint id) { shown.push_back(id); });
        QObject::connect(desktop.get(), &DesktopNotifications::closed, [this] { ++closed; });
    }
    // The order matters: the poster holds a plain pointer to the desktop client, so it goes first.
    // Resetting both here, before the members are destroyed, also means that no callback can reach
    // events, pages or shown after those are gone, since they are declared later and would be
    // destroyed sooner.
    ~Desk() {
        poster.reset();
        desktop.reset();
        server.reset();
        // The name is empty when the constructor returned early, and then there is no connection
        // to drop.
        if (!clientName.isEmpty()) QDBusConnection::disconnectFromBus(clientName);
    }
    // False only without a dbus-daemon; a server that cannot serve on a
    // working bus is a failure, not a reason to skip.
    bool ready() const {
        if (!bus.ready()) return false;
        // An EXPECT, because an ASSERT returns nothing and cannot stand in a function that returns
        // bool.
        EXPECT_TRUE(server && server->isServing());
        return true;
    }

    // Posts and waits until the server saw the call and the client its answer.
    uint show(const AlertPost& post) {
        // Both sizes are taken before the post, so that an answer to an earlier notice is not
        // mistaken for this one's.
        const std::size_t before = server->calls.size();
        const std::size_t shownBefore = shown.size();
        poster->post(post);
        // The server logs the call before the client hears the number, so the call alone is not
        // enough: shown.back() would still be the previous notice. A result of 0 means that the
        // wait ran out.
        if (!test::waitUntil([&] { return server->calls.size() > before && shown.size() > shownBefore; })) return 0;
        return shown.back();
    }
};

// The app's name stands in the title and again in a field of its own, which is what the ignore
// button works on and what sets one app's notice apart from another's.
AlertPost appPost(const std::string& app) {
    return AlertPost{AlertKind::appBusy, QString::fromStdString(app) + " keeps the CPU busy",
                     QStringLiteral("It has used 412% CPU."), QStringLiteral("It has used 412% CPU."), app,
                     std::nullopt};
}

TEST(Notifications, NotifyCarriesTheIdentifiersActionsHintsAndPlainText) {
    Desk desk;
    if (!desk.ready()) GTEST_SKIP() << "no dbus-daemon";

    // An app name with markup and control characters, in the title and the body.
    const std::string name = "<b>Xc\x07ode</b> & \x1b[31mCo";
    AlertPost busy = appPost(name);
    busy.body = QString::fromStdString(name) + " used\t4 cores.";
    const uint first = desk.show(busy);
    ASSERT_NE(first, 0u);
    ASSERT_EQ(desk.server->calls.size(), 1u);
    // Everything is read from this reference before the next show, which adds to calls and may
    // move its elements.
    const test::NotifyCall& call = desk.server->calls[0];
    EXPECT_EQ(call.appName, QStringLiteral("Tavrick"));
    EXPECT_EQ(call.replacesId, 0u);
    // The title keeps its markup as plain characters and loses just the control characters. Of the
    // escape sequence only the first character goes, so [31m stays.
    EXPECT_EQ(call.summary, QStringLiteral("<b>Xcode</b> & [31mCo keeps the CPU busy"));
    // The body is escaped because this server announced body-markup. The tab is dropped and no
    // space takes its place, so "used\t4 cores." arrives as "used4 cores."; the replace builds
    // that expected text.
    EXPECT_EQ(call.body, QStringLiteral("&lt;b&gt;Xcode&lt;/b&gt; &amp; [31mCo usedcores.").replace("usedcores", "used4 cores"));
    // Keys and labels alternate in one flat list, so these four strings are two buttons.
    EXPECT_EQ(call.actions, (QStringList{"default", "Open", "tavrick.app.ignore", "Don't Watch This App"}));
    EXPECT_FALSE(call.hints.contains(QStringLiteral("suppress-sound")));
    EXPECT_EQ(call.timeout, -1);

    // The same identifier replaces the notice; another one makes a new one.
    const uint again = desk.show(busy);
    EXPECT_EQ(desk.server->calls[1].replacesId, first);
    EXPECT_EQ(again, first);
    const uint other = desk.show(appPost("Safari"));
    EXPECT_EQ(desk.server->calls[2].replacesId, 0u);
    EXPECT_NE(other, first);

    // A machine notice: no ignore button; batteryCharged is silent.
    desk.show(AlertPost{AlertKind::cpuHot, "Tavrick", "The CPU is at 96 °C.", "The CPU is at 96 °C.", {}, {}});
    EXPECT_EQ(desk.server->calls[3].actions, (QStringList{"default", "Open"}));
    EXPECT_FALSE(desk.server->calls[3].hints.contains(QStringLiteral("suppress-sound")));
    EXPECT_EQ(desk.server->calls[3].hints.value(QStringLiteral("sound-name")), QVariant("message-new-instant"));
    desk.show(AlertPost{AlertKind::batteryCharged, "Tavrick", "Charged.", "Charged.", {}, {}});
    // A silent notice must carry suppress-sound and no sound-name, the reverse of the cpuHot
    // notice before it.
    EXPECT_EQ(desk.server->calls[4].hints.value(QStringLiteral("suppress-sound")), QVariant(true));
    EXPECT_FALSE(desk.server->calls[4].hints.contains(QStringLiteral("sound-name")));

    // Every post is recorded with its English text, shown or not.
    ASSERT_EQ(desk.events.size(), 5u);
    EXPECT_EQ(desk.events[0].kind, HistoryEvent::Kind::alert);
    EXPECT_EQ(desk.events[0].subject, "appBusy");
    EXPECT_EQ(desk.events[0].detail, "It has used 412% CPU.");
    // The manual clock is not moved in this test, so the date can be compared for equality.
    EXPECT_EQ(desk.events[0].date, desk.clock->now());
    EXPECT_EQ(desk.events[4].subject, "batteryCharged");
}

// A server without actions shows no buttons and takes no clicks: the
// notices carry none, and Settings ▸ Notifications promises neither.
TEST(Notifications, AServerWithoutActionsGetsNoneAndSettingsPromiseNone) {
    // A fresh server and client for each round, since the capabilities are asked once and then
    // kept.
    for (const bool actions : {true, false}) {
        SCOPED_TRACE(actions ? "with actions" : "without actions");
        QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};
        if (actions) capabilities << QStringLiteral("actions");
        Desk desk(capabilities);
        if (!desk.ready()) GTEST_SKIP() << "no dbus-daemon";
        desk.desktop->learnCapabilities();
        // hasActions() is empty until the server has answered. Waiting here is what makes the
        // dereference below valid.
        ASSERT_TRUE(test::waitUntil([&] { return desk.desktop->hasActions().has_value(); }));
        EXPECT_EQ(*desk.desktop->hasActions(), actions);
        // Comparing with actions checks both ways: the sentence must be there with buttons and
        // must be gone without them.
        EXPECT_EQ(NotificationSettingsModel::note(AlertGroup::apps, actions).contains("Don't Watch"), actions);
        EXPECT_EQ(NotificationSettingsModel::note(AlertGroup::summary, actions).contains("click opens This Week"),
                  actions);

        ASSERT_NE(desk.show(appPost("Safari")), 0u);
        EXPECT_EQ(desk.server->calls[0].actions.isEmpty(), !actions);
        // Both learnCapabilities() and the post need the answer, and they share the one question.
        EXPECT_EQ(desk.server->capabilityQuestions, 1) << "asked once";
    }
}

TEST(Notifications, ABodyIsNotEscapedForAServerThatShowsItAsItIs) {
    // No body-markup in this list, so escaping would put a visible &amp; in front of the person.
    Desk desk(QStringList{QStringLiteral("body"), QStringLiteral("actions")});
    if (!desk.ready()) GTEST_SKIP() << "no dbus-daemon";
    AlertPost post = appPost("A&B");
    post.body = QStringLiteral("A&B <1>\n");
    desk.show(post);
    ASSERT_EQ(desk.server->calls.size(), 1u);
    // The ampersand and the angle brackets pass through as they are, while the line feed at the
    // end is still removed.
    EXPECT_EQ(desk.server->calls[0].body, QStringLiteral("A&B <1>"));
    EXPECT_EQ(desk.server->capabilityQuestions, 1);
    desk.show(post);
    EXPECT_EQ(desk.server->capabilityQuestions, 1) << "asked once per server";
}

TEST(Notifications, PostsOfOneIdentifierInARowReplaceEachOther) {
    Desk desk;
    if (!desk.ready()) GTEST_SKIP() << "no dbus-daemon";
    // The event loop does not turn between these posts, so no answer can arrive in between and all
    // three meet a notice whose number is not known yet.
    for (int i = 0; i < 3; ++i) desk.poster->post(appPost("Xcode"));
    // The second waits for the first's number; the third supersedes it.
    ASSERT_TRUE(test::waitUntil([&] { return desk.shown.size() == 2; }));
    // Three posts give two calls: the first, and the newest of those that waited. Had the second
    // been sent at once, it would have carried 0 and made a second notice.
    ASSERT_EQ(desk.server->calls.size(), 2u);
    EXPECT_EQ(desk.server->calls[1].replacesId, desk.shown[0]);
    // The superseded post sent no call of its own but is recorded all the same.
    EXPECT_EQ(desk.events.size(), 3u);
}

TEST(Notifications, ResponsesIgnoreTheAppOrAskForThePage) {
    Desk desk;
    if (!desk.ready()) GTEST_SKIP() << "no dbus-daemon";
    // One app is ignored beforehand, so that the test shows names being added to the list and not
    // put in its place. The list then grows from 1 to 2 to 3.
    setIgnoredApps(desk.settings.store, {"Zed"});
    const uint xcode = desk.show(appPost("Xcode"));
    const uint safari = desk.show(appPost("Safari"));
    const uint hot = desk.show(AlertPost{AlertKind::cpuHot, "Tavrick", "Hot.", "Hot.", {}, {}});
    ASSERT_NE(xcode, 0u);

    desk.server->sendActionInvoked(xcode, "tavrick.app.ignore");
    ASSERT_TRUE(test::waitUntil([&] { return ignoredApps(desk.settings.store).size() == 2; }));
    desk.server->sendActionInvoked(safari, "tavrick.app.ignore");
    // A second press for Xcode, which is on the list already, must not add it twice.
    desk.server->sendActionInvoked(xcode, "tavrick.app.ignore");
    ASSERT_TRUE(test::waitUntil([&] { return ignoredApps(desk.settings.store).size() == 3; }));
    // The list may reach three names before the repeated press is handled. Turning the loop a
    // little longer gives a wrong fourth entry the time to appear.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ignoredApps(desk.settings.store), (std::vector<std::string>{"Safari", "Xcode", "Zed"}));
    EXPECT_TRUE(desk.pages.empty()) << "ignoring opens no window";

    // A click asks for the kind's page.
    desk.server->sendActionInvoked(xcode, "default");
    desk.server->sendActionInvoked(hot, "default");
    ASSERT_TRUE(test::waitUntil([&] { return desk.pages.size() == 2; }));
    EXPECT_EQ(desk.pages, (std::vector<QString>{"processes", "sensors"}));

    // Notices that are not ours, and the same signal sent by someone who is
    // not the server, change nothing.
    desk.server->sendActionInvoked(999, "default");
    // A connection of its own gives the signal a different sender on the bus. It carries Xcode's
    // real number, so the sender is all that tells it from a genuine click.
    QDBusConnection impostor = QDBusConnection::connectToBus(desk.bus.address(), "impostor");
    QDBusMessage fake = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                   "ActionInvoked");
    fake << xcode << QStringLiteral("default");
    impostor.send(fake);
    // There is nothing to wait for when nothing should happen, so the loop turns for a fixed time
    // and the count must still be 2.
    test::turnEventLoop(50);
    EXPECT_EQ(desk.pages.size(), 2u);
    QDBusConnection::disconnectFromBus("impostor");
}

// Calls handle() directly, so it needs no bus and is not skipped where there is no dbus-daemon.
TEST(Notifications, TheResponderHandlesActionsWithoutADesktop) {
    test::AlertSettings settings;
    NotificationPoster poster(settings.store, nullptr);
    std::vector<QString> pages;
    QObject::connect(&poster, &NotificationPoster::pageRequested, [&](const QString& page) { pages.push_back(page); });
    // The expected pages and ignored apps are the totals after the row, not what the row adds.
    struct Case {
        QString action, app, page;
        std::vector<QString> pages;
        std::vector<std::string> ignored;
    };
    // The rows share one poster and one store, so their order counts. An empty or unknown page
    // leads to overview, and names are matched by case: "week" is known, "Week" is not. Ignoring
    // with an empty app changes nothing, b and then a are kept as a, b, and a second b adds
    // nothing. An unknown action such as "dismiss" is passed over.
    const Case cases[] = {
        {"default", "", "week", {"week"}, {}},
        {"default", "", "", {"week", "overview"}, {}},
        {"default", "", "Week", {"week", "overview", "overview"}, {}},
        {"tavrick.app.ignore", "", "processes", {"week", "overview", "overview"}, {}},
        {"tavrick.app.ignore", "b", "processes", {"week", "overview", "overview"}, {"b"}},
        {"tavrick.app.ignore", "a", "processes", {"week", "overview", "overview"}, {"a", "b"}},
        {"tavrick.app.ignore", "b", "processes", {"week", "overview", "overview"}, {"a", "b"}},
        {"dismiss", "a", "memory", {"week", "overview", "overview"}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        poster.handle(c.action, c.app, c.page);
        EXPECT_EQ(pages, c.pages) << c.action.toStdString() << " " << c.page.toStdString();
        EXPECT_EQ(ignoredApps(settings.store), c.ignored);
    }
}

TEST(Notifications, AClosedNoticeIsNotReplacedButPostedAnew) {
    Desk desk;
    if (!desk.ready()) GTEST_SKIP() << "no dbus-daemon";
    const uint first = desk.show(appPost("Xcode"));
    desk.server->sendClosed(first, 2);
    // The client has to hear of the closing before the next post, or it would still try to replace
    // the old number.
    ASSERT_TRUE(test::waitUntil([&] { return desk.closed == 1; }));
    desk.show(appPost("Xcode"));
    EXPECT_EQ(desk.server->calls.back().replacesId, 0u);
    // Responses to a closed notice are not ours any more.
    desk.server->sendActionInvoked(first, "default");
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(Notifications, AServerThatFailsVanishesOrNeverAnswersCostsNothing) {
    // Short call timeouts keep the silent server's case quick.
    Desk desk(withMarkup, 300);
    if (!desk.ready()) GTEST_SKIP() << "no dbus-daemon";

    // A silent server lets two calls run into their timeouts, first the question about
    // capabilities and then the notice itself. Together they count as one failure, the notice's.
    desk.server->mode = test::FakeNotificationServer::Mode::silent;
    desk.poster->post(appPost("Xcode"));
    ASSERT_TRUE(test::waitUntil([&] { return desk.failures == 1; }));
    EXPECT_EQ(desk.server->capabilityQuestions, 1);
    EXPECT_EQ(desk.server->calls.size(), 1u) << "the notice is sent after the capabilities' timeout";

    desk.server->mode = test::FakeNotificationServer::Mode::fail;
    // An error answer counts as a failure as well, without a timeout to wait for.
    desk.poster->post(appPost("Xcode"));
    ASSERT_TRUE(test::waitUntil([&] { return desk.failures == 2; }));

    int changes = 0;
    // Connected before the server vanishes, so that its going is change 1 and the new server's
    // coming is change 2.
    QObject::connect(desk.desktop.get(), &DesktopNotifications::serverChanged, [&] { ++changes; });
    desk.server->vanish();
    ASSERT_TRUE(test::waitUntil([&] { return changes == 1; }));
    desk.poster->post(appPost("Xcode"));
    ASSERT_TRUE(test::waitUntil([&] { return desk.failures == 3; }));
    EXPECT_EQ(desk.events.size(), 3u) << "every alert is recorded";

    // A new server: asked afresh, and nothing it never showed is replaced.
    test::FakeNotificationServer returned(desk.bus.address(), "returned", withMarkup);
    ASSERT_TRUE(returned.isServing());
    // Posting before the client has noticed the new server could still be treated as a post to the
    // old one.
    ASSERT_TRUE(test::waitUntil([&] { return changes == 2; }));
    const std::size_t shownBefore = desk.shown.size();
    desk.poster->post(appPost("Xcode"));
    ASSERT_TRUE(test::waitUntil([&] { return desk.shown.size() > shownBefore; }));
    EXPECT_EQ(returned.capabilityQuestions, 1);
    // Earlier posts for Xcode failed and never got a number, so there is nothing to replace.
    EXPECT_EQ(returned.calls.back().replacesId, 0u);
}

TEST(Notifications, WithoutAnyBusEveryAlertIsStillRecorded) {
    test::AlertSettings settings;
    // No connection goes by this name, so Qt hands back one that is not connected. The client must
    // cope with that from the start.
    DesktopNotifications desktop(QDBusConnection(QStringLiteral("nothing")));
    NotificationPoster poster(settings.store, &desktop);
    std::vector<HistoryEvent> events;
    poster.setEventSink([&](const HistoryEvent& event) { events.push_back(event); });
    // appBusy is switched off here and is still recorded: post() asks no switch.
    // notifyRemoteOffline() does, which is why its kind is enabled first.
    poster.post(appPost("Xcode"));
    settings.enable(AlertKind::remoteOffline);
    // True although nothing can be shown: the result does not depend on the notice reaching a
    // desktop.
    EXPECT_TRUE(poster.notifyRemoteOffline("Studio", Date::now()));
    EXPECT_EQ(events.size(), 2u);
}

TEST(Notifications, TheNoticesOfOtherServices) {
    // Set before any text is made, because titles, bodies and the time are compared word for word.
    test::EnglishLocale english;
    Desk desk;
    if (!desk.ready()) GTEST_SKIP() << "no dbus-daemon";
    const Date nineFortyOne = Date::fromUnix(1765057260); // 21:41 UTC
    // Formatted by the same function that the notices' expected times rely on, so the test does
    // not depend on the machine's time zone.
    const QString time = formatShortTime(nineFortyOne);

    // Every switch off: nothing shown, nothing recorded.
    desk.poster->notifyInternetLost(nineFortyOne, false);
    desk.poster->notifyInternetBack(7500);
    desk.poster->notifyNetworkChanged(NetworkState{});
    desk.poster->notifyPublicAddressChanged("203.0.113.9", std::nullopt);
    EXPECT_FALSE(desk.poster->notifyRemoteOffline("Studio", nineFortyOne));
    desk.poster->notifyRemoteBack("Studio");
    WeekSummary week;
    // Seven days of 1440 minutes. With a full week the switch is the one thing that can hold the
    // summary back here.
    week.minutes = 10080;
    desk.poster->notifyWeeklySummary(week, {"One.", "Two.", "Three.", "Four.", "Five."});
    // Time for a wrong notice to reach the server before the checks that there was none.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(desk.server->calls.empty());
    EXPECT_TRUE(desk.events.empty());

    for (AlertKind kind : allAlertKinds()) desk.settings.enable(kind);
    NetworkState wifi;
    wifi.interface = "wlan0";
    wifi.interfaceName = "Wi-Fi";
    wifi.address = "192.168.1.20";
    wifi.wifi = "Home";
    // Starts as a copy and loses both names, so the text has to fall back on the interface itself,
    // wlan0.
    NetworkState wired = wifi;
    wired.wifi.reset();
    wired.interfaceName.reset();

    struct Case {
        // A function, so that each notice is posted in its turn inside the loop and not while the
        // table is built.
        std::function<void()> post;
        QString title;
        QString body;
        QString subject;
    };
    // The order is relied on after the loop, where calls 1, 2, 8 and 9 are looked up by position.
    // 7500 seconds are 2 hours and 300 seconds, told as 2h 5m. A notice of something being back is
    // recorded under the subject of its loss. The weekly summary tells the first three of its five
    // sentences.
    const std::vector<Case> cases = {
        {[&] { desk.poster->notifyInternetLost(nineFortyOne, true); }, "The router stopped answering",
         "Nothing has come back since " + time + ".", "internetLost"},
        {[&] { desk.poster->notifyInternetLost(nineFortyOne, false); }, "The internet stopped answering",
         "Nothing has come back since " + time + ".", "internetLost"},
        {[&] { desk.poster->notifyInternetBack(7500); }, "The internet is back", "It was gone for 2h 5m.",
         "internetLost"},
        {[&] { desk.poster->notifyNetworkChanged(wifi); }, "The network changed",
         "Now on Wi-Fi “Home” at 192.168.1.20.", "networkChanged"},
        {[&] { desk.poster->notifyNetworkChanged(wired); }, "The network changed", "Now on wlan0 at 192.168.1.20.",
         "networkChanged"},
        {[&] { desk.poster->notifyNetworkChanged(NetworkState{}); }, "The network changed",
         "This computer is on no network.", "networkChanged"},
        {[&] { desk.poster->notifyPublicAddressChanged("203.0.113.9", std::nullopt); }, "The public address changed",
         "The internet sees this computer at 203.0.113.9.", "publicAddressChanged"},
        {[&] { desk.poster->notifyPublicAddressChanged("203.0.113.9", "DE"); }, "The public address changed",
         "The internet sees this computer at 203.0.113.9 (DE).", "publicAddressChanged"},
        {[&] { EXPECT_TRUE(desk.poster->notifyRemoteOffline("Studio", nineFortyOne)); }, "Studio stopped answering",
         "Tavrick last heard from it at " + time + ".", "remoteOffline"},
        {[&] { desk.poster->notifyRemoteBack("Studio"); }, "Studio is back", "Tavrick hears from it again.",
         "remoteOffline"},
        {[&] { desk.poster->notifyWeeklySummary(week, {"One.", "Two.", "Three.", "Four.", "Five."}); },
         "Last week on this computer", "One. Two. Three.", "weeklySummary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const std::size_t before = desk.server->calls.size();
        const std::size_t shownBefore = desk.shown.size();
        c.post();
        // Exactly one notice more, both shown and called for: waiting for each keeps the next one
        // from superseding it.
        ASSERT_TRUE(test::waitUntil([&] { return desk.shown.size() == shownBefore + 1; }));
        ASSERT_EQ(desk.server->calls.size(), before + 1);
        EXPECT_EQ(desk.server->calls.back().summary, c.title);
        EXPECT_EQ(desk.server->calls.back().body, c.body);
        EXPECT_EQ(desk.server->calls.back().actions, (QStringList{"default", "Open"}));
        ASSERT_FALSE(desk.events.empty());
        EXPECT_EQ(QString::fromStdString(desk.events.back().subject.value_or("")), c.subject);
        // The recorded detail equals the body sent because these texts hold no characters that
        // would be escaped.
        EXPECT_EQ(QString::fromStdString(desk.events.back().detail.value_or("")), c.body);
    }
    // The back notices replace the lost ones (one identifier each).
    const auto& calls = desk.server->calls;
    // The second loss replaces the first, although one blames the router and the other the
    // internet.
    EXPECT_NE(calls[1].replacesId, 0u);
    EXPECT_EQ(calls[2].replacesId, calls[1].replacesId);
    EXPECT_EQ(calls[8].replacesId, 0u) << "the watched machine's notice has an identifier of its own";
    EXPECT_NE(calls[9].replacesId, 0u);

    // An empty week is not told.
    const std::size_t before = desk.events.size();
    // The switch is on and there is a sentence to tell, so the empty week alone holds it back. No
    // wait is needed, as recording happens within the call.
    desk.poster->notifyWeeklySummary(WeekSummary{}, {"One."});
    EXPECT_EQ(desk.events.size(), before);
}

} // namespace
} // namespace tavrick
