// A watched machine's page in the dashboard: the placeholder in each state,
// the page that takes its place at the first reading, the banner when the
// link goes down, the sidebar's rows, the look-back over its own monitor,
// and the pages drawn from what a broken or hostile machine sends.

#include "App/Monitor/Monitor.h"
#include "Components/Charts/ChartInspectorOverlay.h"
#include "Components/Charts/HistoryChart.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/Pages/OverviewPage.h"
#include "Dashboard/Pages/ProcessesPage.h"
#include "Components/Labels/ElidedLabel.h"
#include "Dashboard/Remote/RemoteMacPage.h"
#include "Dashboard/Remote/RemoteMacSidebarRows.h"
#include "Dashboard/Remote/WatchedLookup.h"
#include "Dashboard/LookBack/LookBackPage.h"
#include "Dashboard/LookBack/SpanStepper.h"
#include "MenuWindow/RemoteMacCard.h"
#include "Remote/RemoteFraming.h"
#include "Remote/RemoteMessage.h"
#include "Remote/RemoteSense.h"

#include "Sharing/SharingFakes.h"
#include "tools/RenderView/RemoteFixtures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QRegularExpression>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using fixtures::WatchedState;
using Status = WatchedMacLink::Status;
using ClientState = RemoteClient::State;

// Drives the watched-machine views through the entry points they use at run time: messages and
// states are handed to a link, selections and spans to the dashboard model, and widgets are then
// read back. The first tests stand a single page on a PageRig; the later ones build a whole window
// on a WindowRig, whose loader is answered from within the test. Both rigs own the list of links,
// so the rig is declared before the page or window made from it and is destroyed after it. Every
// reading is stamped from the one fixed moment below, so results don't depend on when the tests
// run.
const Date now = Date::fromUnix(1765000000);

// Holds what one RemoteMacPage needs without a window around it. The model's lookup points into
// the rig's list, so the list is declared first and outlives the model, as members are destroyed
// in reverse order.
struct PageRig {
    fixtures::WatchedRig rig{now};
    DashboardModel model{DashboardPage::overview};
    int saves = 0;

    PageRig() { model.environment().watched = watchedLookup(rig.list.get()); }

    // Makes the page at a fixed size but leaves it hidden, so a test that asks isVisible() of a
    // child must call show() first: Qt reports a child as invisible while its parent is hidden.
    // The save callback answers at once and keeps a pointer to the rig, so the page must not
    // outlive it.
    std::unique_ptr<RemoteMacPage> page(WatchedMacLink& mac, DashboardPage page = DashboardPage::overview) {
        PageContext context;
        context.model = &model;
        auto made = std::make_unique<RemoteMacPage>(context, mac, page,
                                                    [this](const std::string&, RemoteCodeSheet::Done done) {
                                                        ++saves;
                                                        done(true);
                                                    });
        made->resize(800, 600);
        return made;
    }
};

// Each case adds a machine with neither hello nor reading, which keeps the page on its placeholder
// whatever the link's state is. The connected case shows that being connected alone doesn't bring
// the page: that takes a reading.
TEST(RemoteMacPage, BeforeItsFirstReadingThePlaceholderSaysTheStateAndOffersWhatCanBeDone) {
    struct Case {
        WatchedState state;
        const char* text;
        const char* button;  // none: no button
    };
    // The texts are compared whole, so a change of wording in a placeholder has to be made here
    // too. A null button means that the action must be hidden, and its label is then not looked
    // at.
    const Case cases[] = {
        {WatchedState::connecting, "Connecting…", nullptr},
        {WatchedState::refused, "It did not take the code: it may have a new one.", "Enter Its New Code…"},
        {WatchedState::offline, "Not answering: It didn't answer.", "Try Again"},
        {WatchedState::connected, "Connected, waiting for its first reading…", "Try Again"},
        {WatchedState::incompatible, "It runs Tavrick 3.0: update both computers to the same version.", "Try Again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new rig for each case keeps the list down to one machine, so no state carries over
        // from the case before.
        PageRig rig;
        WatchedMacLink* mac = rig.rig.add("Studio", c.state, std::nullopt, std::nullopt);
        ASSERT_NE(mac, nullptr);
        auto page = rig.page(*mac);
        page->show();
        EXPECT_TRUE(page->showsPlaceholder());
        EXPECT_EQ(page->placeholderName()->fullText(), QString::fromStdString(mac->name()));
        EXPECT_EQ(page->placeholderState()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(page->placeholderAction()->isVisible(), c.button != nullptr);
        if (c.button) {
            EXPECT_EQ(page->placeholderAction()->text(), QString::fromUtf8(c.button));
        }
        EXPECT_FALSE(page->banner()->isVisible());
    }
}

// Walks one link through its states in a fixed order, each step relying on the one before: the
// banner can only lie over old readings once a reading has come. The calls go straight to the link
// and are checked without running the event loop, so the page has to follow within the call.
TEST(RemoteMacPage, TheFirstReadingBringsThePageAndALostLinkTheBannerOverTheLastReadings) {
    PageRig rig;
    WatchedMacLink* mac = rig.rig.add("Studio", WatchedState::connected, fixtures::helloOf("Studio", "Tower"), std::nullopt);
    auto page = rig.page(*mac, DashboardPage::memory);
    page->show();
    ASSERT_TRUE(page->showsPlaceholder());

    mac->handleMessage(RemoteMessage::reading(fixtures::remoteReading(now)));
    ASSERT_FALSE(page->showsPlaceholder());
    // Kept to compare against later: the same pointer after a second reading and after a failure
    // shows that the page is updated in place, not built anew, which would lose what the user had
    // scrolled to or selected.
    QWidget* content = page->content();
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(page->banner()->isVisible());
    // Later readings keep the same page.
    mac->handleMessage(RemoteMessage::reading(fixtures::remoteReading(now.adding(1))));
    EXPECT_EQ(page->content(), content);

    // The failure comes after a reading, so it must raise the banner and leave the content alone.
    // Only the start of the text is compared, as a time follows it.
    mac->handleState(ClientState::failed(RemoteClient::Failure::of(RemoteClient::Failure::Kind::noAnswer)));
    EXPECT_TRUE(page->banner()->isVisible());
    EXPECT_TRUE(page->banner()->text()->text().startsWith(QStringLiteral("Not answering: It didn't answer. Last heard at ")));
    EXPECT_TRUE(page->banner()->retry()->isVisible());
    EXPECT_EQ(page->content(), content);

    // Connecting again: no button; connected again: no banner.
    mac->handleState(ClientState::of(ClientState::Kind::connecting));
    EXPECT_EQ(page->banner()->text()->text(), QStringLiteral("Connecting…"));
    EXPECT_FALSE(page->banner()->retry()->isVisible());
    mac->handleState(ClientState::of(ClientState::Kind::connected));
    EXPECT_FALSE(page->banner()->isVisible());

    // A refusal over old readings offers only "Try Again" in the banner.
    mac->handleState(ClientState::of(ClientState::Kind::refused));
    EXPECT_TRUE(page->banner()->isVisible());
    EXPECT_TRUE(page->banner()->retry()->isVisible());
}

// The first three checks ask the static mapping alone; the loop then makes real pages for the two
// that fall back, to show that the page's content follows the mapping.
TEST(RemoteMacPage, ThisWeekAndConnectionsShowTheOverviewAndUserIdsStayNumbers) {
    EXPECT_EQ(RemoteMacPage::shownPage(DashboardPage::week), DashboardPage::overview);
    EXPECT_EQ(RemoteMacPage::shownPage(DashboardPage::connections), DashboardPage::overview);
    EXPECT_EQ(RemoteMacPage::shownPage(DashboardPage::cpu), DashboardPage::cpu);
    PageRig rig;
    WatchedMacLink* mac =
        rig.rig.add("Studio", WatchedState::connected, fixtures::helloOf("Studio", "Tower"), fixtures::remoteReading(now));
    for (DashboardPage asked : {DashboardPage::week, DashboardPage::connections}) {
        auto page = rig.page(*mac, asked);
        EXPECT_NE(qobject_cast<OverviewPage*>(page->content()), nullptr);
    }
    // One process is given user id 0, which any Unix system would name root, while the others keep
    // the fixture's 1000. If the table looked ids up on this computer, that row would read
    // \"root\" and not \"0\".
    SystemReading root = fixtures::remoteReading(now);
    root.processes->processes[0].uid = 0;
    // Applied straight to the machine's monitor, before the page is made, so the table's first
    // rows already hold the changed id.
    mac->monitor().apply(root);
    auto processes = rig.page(*mac, DashboardPage::processes);
    auto* table = qobject_cast<ProcessesPage*>(processes->content());
    ASSERT_NE(table, nullptr);
    // Its user ids are its own: never named from this machine's users.
    ASSERT_FALSE(table->model()->rows().empty());
    for (const ProcessTableRow& row : table->model()->rows()) {
        EXPECT_EQ(row.user, QString::number(row.pid == root.processes->processes[0].pid ? 0 : 1000));
    }
}

// Mostly a test that nothing crashes: what is asserted is that each page leaves its placeholder
// and can be painted. The checks on single figures are in the test of absurd figures further down.
TEST(RemoteMacPage, EveryPageDrawsWhatABrokenOrHostileMachineSends) {
    // The nine pages with content of their own. This week and Connections are left out, as they
    // would only draw the Overview again.
    const std::vector<DashboardPage> every{DashboardPage::overview, DashboardPage::cpu,     DashboardPage::gpu,
                                           DashboardPage::memory,   DashboardPage::disk,    DashboardPage::network,
                                           DashboardPage::sensors,  DashboardPage::power,   DashboardPage::processes};
    struct Case {
        const char* what;
        SystemReading reading;
        // The pages that show what the case is about.
        std::vector<DashboardPage> pages;
    };
    // The odd figures come with 300 processes, to keep nine pages quick to draw. The very long
    // list is drawn only on the three pages named with it.
    const Case cases[] = {
        {"NaN, infinities, absurd figures, control and bidi names", fixtures::hostileReading(now, 300), every},
        {"50,000 processes", fixtures::hostileReading(now),
         {DashboardPage::processes, DashboardPage::cpu, DashboardPage::overview}},
        {"a reading without parts", fixtures::emptyReading(now), every},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageRig rig;
        // The link's copy first, then the nonsense itself as it came, straight
        // into the machine's monitor: the pages stand both.
        WatchedMacLink* mac = rig.rig.add("Stu\u202Edio\a", WatchedState::connected,
                                          fixtures::helloOf("Stu\u202Edio\a\n", "Tower\u2066x"), c.reading);
        // The machine is added once and its pages are made one after another over the same
        // monitor, each destroyed before the next is made.
        for (DashboardPage asked : c.pages) {
            SCOPED_TRACE(rawValue(asked));
            auto page = rig.page(*mac, asked);
            page->show();
            ASSERT_FALSE(page->showsPlaceholder());
            // grab() paints the widget and its children into a pixmap, so the drawing code runs
            // over the odd values here and not at some later repaint.
            EXPECT_FALSE(page->grab().isNull());
        }
        // The menu's card is built on the same link and sized to its own hint before it is
        // painted. Its name must have lost U+202E, the right-to-left override sent within it,
        // which would otherwise turn round the text that follows it.
        RemoteMacCard card(*mac);
        card.refresh(true);
        card.resize(card.sizeHint());
        EXPECT_FALSE(card.grab().isNull());
        EXPECT_FALSE(card.model().name.contains(QChar(0x202E)));
    }
}

// Every text a page shows: its labels, what its views expose as text, the
// cells of its tables; digit groups joined ("12,345" reads "12345").
QString pageText(QWidget& page) {
    QStringList texts;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        // An elided label may show a shortened text, so its full text is taken; a figure cut off
        // by the ellipsis would otherwise go unnoticed.
        if (auto* label = qobject_cast<ElidedLabel*>(widget)) texts << label->fullText();
        if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
        texts << widget->accessibleName() << widget->accessibleDescription() << widget->toolTip();
        if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            // At most 500 rows of a view are read, which bounds the work on long tables. A text
            // that appears only further down is not found by this function.
            for (int row = 0; row < std::min(model->rowCount(), 500); ++row)
                for (int column = 0; column < model->columnCount(); ++column)
                    texts << model->index(row, column).data().toString();
        }
    }
    // Matches one separator with a digit before it and three digits after it. The digits are only
    // looked at, not taken, so \"1,234,567\" loses both commas and becomes \"1234567\". A decimal
    // point before three or more digits goes too: \"0.125\" becomes \"0125\", which matters when
    // choosing a text to search for.
    static const QRegularExpression grouping(QStringLiteral("(?<=\\d)[,.'\\x{00A0}\\x{202F}\\x{2009} ](?=\\d{3})"));
    return texts.join(QLatin1Char('\n')).remove(grouping);
}

// What the client makes of a message on its thread (decoded from its frame,
// held to sense), handed to the link as the client hands it.
void receive(WatchedMacLink& link, const RemoteMessage& message) {
    const Bytes frame = RemoteWire::encode(message);
    auto kept = RemoteWire::received(RemoteWire::decode(std::span<const std::uint8_t>(frame).subspan(4)));
    if (kept) link.handleMessage(*kept);
}

// A machine's hello, readings and culprit minutes, figure by figure absurd:
// none of the absurd figures reaches the machine's pages. Where a page
// says the figure in text, the text is checked; else what the page draws
// from (the machine's monitor and hello) is.
TEST(RemoteMacPage, AbsurdFiguresOfAHostileMachineReachItsPagesHeld) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    using Held = std::function<bool(const WatchedMacLink& mac)>;
    // The three functions change the hello, the reading and the culprit minute just before each is
    // sent, so a case can spoil any of them and leave the rest sane.
    struct Case {
        const char* what;
        std::function<void(RemoteHello&)> hello;
        std::function<void(SystemReading&)> reading;
        std::function<void(MinuteCulprits&)> minute;
        DashboardPage page;
        // Text the page must not show; none where it draws the figure only.
        const char* absurd;
        // Looks at the monitor once the page is made. Left empty, it is skipped and the case rests
        // on the text alone.
        Held held;
    };
    // Takes its argument as auto&, so the one lambda fits all three function types.
    const auto none = [](auto&) {};
    // Returns a reference to the monitor's reading without looking whether there is one; the
    // predicates that use it run only after the test has asserted that a reading arrived.
    const auto reading = [](const WatchedMacLink& mac) -> const SystemReading& { return *mac.monitor().reading(); };
    // Some of the texts are the number sent plus one, as it would read on a page that counts from
    // one: a core sent as 999999999999 is looked for as 1000000000000, and the largest 64-bit
    // number as 9223372036854775808. Shares are looked for as percentages with the grouping
    // removed: a spare of 123.45 is 12,345 %, so \"12345\", and 3e6 cores are \"300000000\".
    const Case cases[] = {
        {"a GPU of 500,000,000,000 cores", [](RemoteHello& h) { h.facts.gpuCores = 500000000000; }, none, none,
         DashboardPage::gpu, "500000000000", {}},
        {"a cluster's place past the last number", none,
         [&](SystemReading& r) { r.cpu->clusters.at(0).place = largest; }, none, DashboardPage::cpu,
         "9223372036854775808", {}},
        {"a cluster's die past the last number", none,
         [&](SystemReading& r) {
             // Two dies are stated along with the number, so the die's number is far past the
             // count that goes with it.
             r.cpu->clusters.at(0).dies = 2;
             r.cpu->clusters.at(0).die = largest;
         },
         none, DashboardPage::cpu, "9223372036854775808", {}},
        {"a core numbered a trillion", none, [](SystemReading& r) { r.cpu->cores.at(0).id = 999999999999; }, none,
         DashboardPage::cpu, "1000000000000", {}},
        {"a memory part larger than the whole", none, [](SystemReading& r) { r.memory->app = r.memory->total * 97; },
         none, DashboardPage::memory, "TB", {}},
        {"a cluster of a trillion cores", none, [](SystemReading& r) { r.cpu->clusters.at(0).cores = 1000000000000; },
         none, DashboardPage::cpu, "1000000000000",
         [&](const WatchedMacLink& mac) { return reading(mac).cpu->clusters.empty(); }},
        {"a GPU reading of 500,000,000,000 cores", none, [](SystemReading& r) { r.gpu->cores = 500000000000; }, none,
         DashboardPage::gpu, "500000000000",
         [&](const WatchedMacLink& mac) { return !reading(mac).gpu->cores; }},
        {"a fan numbered a trillion", none, [](SystemReading& r) { r.sensors->fans.at(0).id = 999999999999; }, none,
         DashboardPage::sensors, "1000000000000",
         [&](const WatchedMacLink& mac) { return reading(mac).sensors->fans.empty(); }},
        {"a group of 555,555,555,555 sensors", none,
         [](SystemReading& r) { r.sensors->groups.at(0).sensors = 555555555555; }, none, DashboardPage::sensors,
         "555555555555", [&](const WatchedMacLink& mac) { return reading(mac).sensors->groups.size() == 1; }},
        {"a drive with 12,345 % spare", none,
         [](SystemReading& r) { r.drives->at(0).availableSpare = 123.45; }, none, DashboardPage::disk, "12345",
         [&](const WatchedMacLink& mac) { return reading(mac).drives->empty(); }},
        {"a drive powered on for 31 billion hours", none,
         [](SystemReading& r) { r.drives->at(0).powerOnHours = 31000000000; }, none, DashboardPage::disk,
         "31000000000", [&](const WatchedMacLink& mac) { return reading(mac).drives->empty(); }},
        {"a battery of 777,777,777,777 cycles and mAh", none,
         [](SystemReading& r) {
             // All three are spoiled together, so that each one is seen to be dropped and none of
             // them hides behind another.
             r.battery->cycles = 777777777777;
             r.battery->maxCapacity = 777777777777;
             r.battery->designCapacity = 777777777777;
         },
         none, DashboardPage::power, "777777777777",
         [&](const WatchedMacLink& mac) {
             // The battery is dereferenced because it must still be there: only the figures out of
             // range go, and the part that holds them stays.
             const auto& battery = *reading(mac).battery;
             return !battery.cycles && !battery.maxCapacity && !battery.designCapacity;
         }},
        {"an app drawing a gigawatt", none, none, [](MinuteCulprits& m) { m.energy = {Culprit{"Hungry", 1e9}}; },
         DashboardPage::power, "1000000000",
         [](const WatchedMacLink& mac) {
             const auto& minutes = mac.monitor().culprits().minutes();
             // The minute must have been kept, with its energy list emptied and its CPU list
             // whole: one absurd entry doesn't cost the other list. The check that there are
             // minutes comes first, as back() on an empty list is undefined.
             return !minutes.empty() && minutes.back().energy.empty() && !minutes.back().cpu.empty();
         }},
        {"an app of three million cores", none, none, [](MinuteCulprits& m) { m.cpu = {Culprit{"Busy", 3e6}}; },
         DashboardPage::cpu, "300000000",
         [](const WatchedMacLink& mac) {
             const auto& minutes = mac.monitor().culprits().minutes();
             return !minutes.empty() && minutes.back().cpu.empty();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageRig rig;
        // Added with neither hello nor reading, since both are to come through receive().
        WatchedMacLink* mac = rig.rig.add("Studio", WatchedState::connected, std::nullopt, std::nullopt);
        ASSERT_TRUE(mac);
        RemoteHello hello = fixtures::helloOf("Studio", "Mac Studio");
        c.hello(hello);
        receive(*mac, RemoteMessage::hello(hello));
        // The baseline has to hold every element a case reaches for: at(0) throws on an empty
        // list, and the arrow on an optional needs a value in it. A new case that spoils another
        // part may need that part filled in here as well.
        SystemReading sent = fixtures::remoteReading(now);
        // Every element the cases make absurd, sane.
        for (int i = 0; i < 8; ++i) sent.cpu->cores.push_back(CoreUsage{i, "P", CoreTier::performance, 0.4, 0.1});
        ClusterReading cluster;
        cluster.name = "P";
        cluster.tier = CoreTier::performance;
        cluster.cores = 8;
        cluster.usage = 0.5;
        cluster.deliveredMHz = 3200;
        sent.cpu->clusters = {cluster};
        sent.gpu->cores = 40;
        FanReading fan;
        fan.rpm = 1800;
        sent.sensors->fans = {fan};
        DriveHealth drive;
        drive.id = "nvme0n1";
        drive.availableSpare = 1;
        drive.spareThreshold = 0.1;
        drive.powerOnHours = 1200;
        sent.drives = std::vector<DriveHealth>{drive};
        sent.battery = BatteryReading{};
        sent.battery->charge = 0.8;
        sent.battery->cycles = 120;
        // Sane against the fixture's total, until the memory case puts 97 times the total in its
        // place. For a total of 32 GiB that is 3,104 GiB, which would read in TB, the unit that
        // case looks for.
        sent.memory->app = 20 * (1ull << 30);
        // Has to come after the baseline is filled in, or the sane values would overwrite the
        // absurd one and the case would pass without testing anything.
        c.reading(sent);
        receive(*mac, RemoteMessage::reading(sent));
        // The minute before the fixed moment, so it is already complete. Both lists start with a
        // sane entry, which lets a case show that only the spoiled list is emptied.
        MinuteCulprits minute(Monitor::minuteStart(now.adding(-60)));
        minute.cpu = {Culprit{"Busy", 0.5}};
        minute.energy = {Culprit{"Calm", 2.5}};
        c.minute(minute);
        receive(*mac, RemoteMessage::culprits(minute, {}));
        // Guards against passing for the wrong reason: if the whole reading had been turned down,
        // the page would hold no absurd text either, and the predicates would read an empty
        // optional.
        ASSERT_TRUE(mac->monitor().reading().has_value());

        auto page = rig.page(*mac, c.page);
        page->show();
        ASSERT_FALSE(page->showsPlaceholder());
        const QString text = pageText(*page);
        EXPECT_FALSE(text.contains(QLatin1String(c.absurd))) << text.toStdString();
        if (c.held) {
            EXPECT_TRUE(c.held(*mac));
        }
    }
}

// ---- in the window -------------------------------------------------------------------------

struct WindowRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, now);
    std::unique_ptr<Monitor> monitor;
    fixtures::WatchedRig rig{now};
    std::unique_ptr<DashboardModel> model;
    // The machine and span of each request for history, in order, noted before it is answered. Its
    // size therefore counts the requests that got nothing too.
    std::vector<std::tuple<QUuid, Date, Date>> asked;
    // The look-back's pauses, ended by hand.
    std::shared_ptr<test::ManualDelays> delays = std::make_shared<test::ManualDelays>(clock);
    // What an asked machine answers; none by default.
    std::function<std::optional<HistorySlice>(const QUuid&)> answer;

    WindowRig() {
        Monitor::Environment environment;
        environment.clock = clock;
        monitor = std::make_unique<Monitor>(false, std::move(environment));
        monitor->apply(fixtures::remoteReading(now));
        DashboardModel::Environment modelEnvironment;
        modelEnvironment.clock = clock;
        modelEnvironment.watched = watchedLookup(rig.list.get());
        model = std::make_unique<DashboardModel>(DashboardPage::cpu, std::move(modelEnvironment));
    }

    // The window keeps pointers into the rig and must be destroyed before it, which holds as long
    // as a test declares the rig first.
    std::unique_ptr<DashboardWindow> window() {
        DashboardWindow::Environment environment;
        environment.watched = rig.list.get();
        environment.loading.delays = delays;
        environment.loading.askRemote = [this](const QUuid& id, Date from, Date to, double, const std::string&,
                                               LookBackLoader::SliceDone done) {
            asked.emplace_back(id, from, to);
            // Answers before askRemote returns, so no event loop is needed between a request and
            // its result. Without an answer function each request ends with no slice, as with a
            // machine that doesn't reply.
            done(answer ? answer(id) : std::nullopt);
        };
        auto made = std::make_unique<DashboardWindow>(*model, *monitor, std::move(environment));
        // The caller's unique_ptr owns the window. If Qt also deleted it on closing, it would be
        // deleted twice.
        made->setAttribute(Qt::WA_DeleteOnClose, false);
        return made;
    }
};

// Only the rows the user can see: a hidden row counts as absent. The texts are trimmed so that
// leading spaces in a row don't matter to the comparisons.
std::vector<QString> sidebarTexts(const QListWidget& sidebar) {
    std::vector<QString> texts;
    for (int row = 0; row < sidebar.count(); ++row)
        if (!sidebar.item(row)->isHidden()) texts.push_back(sidebar.item(row)->text().trimmed());
    return texts;
}

bool lists(const QListWidget& sidebar, const QString& text) {
    const auto texts = sidebarTexts(sidebar);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Goes from an empty list to two machines and back to none, with the event loop run after each
// change so that queued updates reach the sidebar and the page before they are read.
TEST(RemoteInTheWindow, TheSidebarListsWatchedMachinesAndChoosingOneShowsItsPage) {
    WindowRig rig;
    auto window = rig.window();
    EXPECT_FALSE(lists(*window->sidebar(), QStringLiteral("Other Computers")));

    WatchedMacLink* studio = rig.rig.add("Studio", WatchedState::connected, fixtures::helloOf("Studio", "Tower", false),
                                         fixtures::remoteReading(now));
    rig.rig.add("Lab", WatchedState::offline, std::nullopt, std::nullopt);
    QApplication::processEvents();
    EXPECT_TRUE(lists(*window->sidebar(), QStringLiteral("Other Computers")));
    EXPECT_TRUE(lists(*window->sidebar(), QStringLiteral("Studio")));
    EXPECT_TRUE(lists(*window->sidebar(), QStringLiteral("Lab")));

    // Choosing its row shows its Overview and unfolds its pages.
    const QUuid id = watchedID(*studio);
    for (int row = 0; row < window->sidebar()->count(); ++row)
        if (window->sidebar()->item(row)->text() == QStringLiteral("Studio"))
            window->sidebar()->setCurrentRow(row);
    QApplication::processEvents();
    EXPECT_EQ(rig.model->remote(), std::optional<QUuid>(id));
    EXPECT_TRUE(rig.model->expanded().contains(id));
    auto* page = qobject_cast<RemoteMacPage*>(window->page());
    ASSERT_NE(page, nullptr);
    EXPECT_NE(qobject_cast<OverviewPage*>(page->content()), nullptr);
    EXPECT_EQ(window->subtitle(), QStringLiteral("Studio · Tower"));
    const auto texts = sidebarTexts(*window->sidebar());
    // Two rows and not three: this machine's own Processes and the one under Studio, now unfolded.
    // Lab was not chosen, so its pages stay folded.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("Processes")), 2);

    // Its CPU row.
    rig.model->setSidebarSelection(SidebarItem::watched(id, DashboardPage::cpu));
    QApplication::processEvents();
    EXPECT_EQ(window->sidebar()->currentItem()->text().trimmed(), QStringLiteral("CPU"));
    EXPECT_EQ(window->shownPage(), DashboardPage::cpu);

    // A hello that answers no history offers the short spans only; a longer
    // span looks back over the machine's own monitor.
    EXPECT_EQ(window->offeredScales(), (std::vector<TimeScale>{TimeScale::live, TimeScale::hour, TimeScale::day}));
    rig.model->jump(TimeScale::week);
    QApplication::processEvents();
    auto* lookBack = qobject_cast<LookBackPage*>(window->page());
    ASSERT_NE(lookBack, nullptr);
    // Its facts, not this machine's.
    ASSERT_TRUE(lookBack->inputs().facts.has_value());
    EXPECT_EQ(lookBack->inputs().facts->productName, std::optional<std::string>("Tower"));

    // Removing the machine falls back to this machine's page and title.
    rig.model->jump(TimeScale::live);
    rig.rig.list->remove(studio->id());
    QApplication::processEvents();
    EXPECT_EQ(qobject_cast<RemoteMacPage*>(window->page()), nullptr);
    EXPECT_EQ(window->shownPage(), rig.model->selection().value_or(DashboardPage::overview));
    EXPECT_FALSE(lists(*window->sidebar(), QStringLiteral("Studio")));
    // Studio has gone, so the first machine left is Lab. The heading must go along with the last
    // machine.
    rig.rig.list->remove(rig.rig.list->watched().front()->id());
    QApplication::processEvents();
    EXPECT_FALSE(lists(*window->sidebar(), QStringLiteral("Other Computers")));
}

// Drags over most of a chart, as a user would.
void dragAcross(HistoryChart& chart) {
    const int y = chart.height() / 2;
    const auto send = [&chart, y](QEvent::Type type, int x, Qt::MouseButtons buttons) {
        const QPointF at(x, y);
        // Qt's own convention for mouse events: a move names no button of its own but lists those
        // held, while a release names the button and no longer lists it as held.
        QMouseEvent event(type, at, chart.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(&chart, &event);
    };
    send(QEvent::MouseButtonPress, 4, Qt::LeftButton);
    send(QEvent::MouseMove, chart.width() / 2, Qt::LeftButton);
    send(QEvent::MouseMove, chart.width() - 60, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, chart.width() - 60, Qt::NoButton);
}

// A machine whose hello comes after its page was made: the page it stands on
// takes the drag to zoom and the stepper as the hello arrives, without the
// user going elsewhere and back.
TEST(RemoteInTheWindow, AHelloThatComesLaterBringsTheZoomAndTheStepperToThePageShown) {
    WindowRig rig;
    // With a reading but no hello the live page can be drawn, but nothing says yet that the
    // machine can answer for its history.
    WatchedMacLink* studio =
        rig.rig.add("Studio", WatchedState::connected, std::nullopt, fixtures::remoteReading(now));
    auto window = rig.window();
    window->resize(980, 680);
    window->show();
    const QUuid id = watchedID(*studio);
    rig.model->setSidebarSelection(SidebarItem::watched(id, DashboardPage::cpu));
    QApplication::processEvents();
    QWidget* live = window->page();
    ASSERT_NE(qobject_cast<RemoteMacPage*>(live), nullptr);
    HistoryChart* chart = live->findChild<HistoryChart*>();
    ASSERT_NE(chart, nullptr);
    ASSERT_GT(chart->width(), 200);
    EXPECT_FALSE(rig.model->canLookBack());
    // The same drag is made before and after the hello. That it does nothing here shows that the
    // hello, and not the drag itself, is what makes the difference below.
    dragAcross(*chart);
    EXPECT_FALSE(rig.model->custom().has_value());

    studio->handleMessage(RemoteMessage::hello(fixtures::helloOf("Studio", "Tower")));
    ASSERT_TRUE(rig.model->canLookBack());
    // The page must be the very same object, which also keeps the chart pointer found earlier
    // valid for the second drag.
    EXPECT_EQ(window->page(), live);
    dragAcross(*chart);
    EXPECT_TRUE(rig.model->custom().has_value());

    // Looking back at a machine that has not said hello: no stepper, until
    // the hello comes to the same page.
    WatchedMacLink* lab = rig.rig.add("Lab", WatchedState::connected, std::nullopt, fixtures::remoteReading(now));
    rig.model->jump(TimeScale::week);
    rig.model->setSidebarSelection(SidebarItem::watched(watchedID(*lab), DashboardPage::cpu));
    QApplication::processEvents();
    auto* lookBack = qobject_cast<LookBackPage*>(window->page());
    ASSERT_NE(lookBack, nullptr);
    EXPECT_EQ(rig.model->lookBackProblem(), std::optional<QString>(QStringLiteral("Waiting for Lab…")));
    EXPECT_FALSE(lookBack->stepper()->isVisible());
    // The steps before may have asked for history already, so only the increase is checked: the
    // hello must cause exactly one new request.
    const std::size_t askedBefore = rig.asked.size();
    lab->handleMessage(RemoteMessage::hello(fixtures::helloOf("Lab", "Tower")));
    EXPECT_EQ(window->page(), lookBack);
    EXPECT_TRUE(lookBack->stepper()->isVisible());
    EXPECT_EQ(rig.asked.size(), askedBefore + 1);
}

// A watched machine's Overview tile reads an app's CPU as a share of that
// machine's cores (32 here), not of this one's (2) nor of one core.
TEST(RemoteInTheWindow, TheCPUTileOfAWatchedMachineSharesItsAppsOutOfItsOwnCores) {
    WindowRig rig;
    MacFacts facts;
    facts.logicalCores = 2;
    rig.monitor->setFacts(facts);
    WatchedMacLink* studio = rig.rig.add("Studio", WatchedState::connected, fixtures::helloOf("Studio", "Tower"),
                                         fixtures::remoteReading(now));
    ASSERT_EQ(studio->monitor().facts()->logicalCores, 32);
    // Adds 61 minutes, the oldest first, from an hour before the fixed moment up to it, so there
    // are culprits wherever the pointer lands within the last hour.
    for (int minutes = 60; minutes >= 0; --minutes) {
        MinuteCulprits minute(Monitor::minuteStart(now.adding(-60.0 * minutes)));
        minute.cpu = {Culprit{"Renderer", 8.0}};
        studio->monitor().appendCulprits(minute, {});
    }
    auto window = rig.window();
    window->resize(980, 680);
    window->show();
    rig.model->setSidebarSelection(SidebarItem::watched(watchedID(*studio), DashboardPage::overview));
    QApplication::processEvents();
    auto* page = qobject_cast<RemoteMacPage*>(window->page());
    ASSERT_NE(page, nullptr);
    QWidget* tile = page->findChild<QWidget*>(QStringLiteral("tile-cpu"));
    ASSERT_NE(tile, nullptr);
    HistoryChart* chart = tile->findChild<HistoryChart*>();
    ASSERT_NE(chart, nullptr);
    ASSERT_GT(chart->width(), 100);
    // A point nine tenths along the plot and a third of the way down, turned into the window's
    // coordinates because the event goes to the window and not to the chart.
    const QPoint at = chart->mapTo(window.get(), QPoint(static_cast<int>(*chart->plotWidth() * 0.9), chart->height() / 3));
    QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Sent to the native window, so that Qt finds the widget under the pointer as it does for a
    // real mouse. The handle exists only once the window has been shown.
    QApplication::sendEvent(window->windowHandle(), &move);
    ChartInspectorOverlay* overlay = ChartInspectorOverlay::find(chart);
    ASSERT_NE(overlay, nullptr);
    const auto shown = overlay->shown();
    ASSERT_TRUE(shown);
    ASSERT_FALSE(shown->marker.inspector.apps.empty());
    EXPECT_EQ(shown->marker.inspector.apps.front().text, QStringLiteral("25%"));
}

// A machine that said hello but has sent no reading does not answer a
// look-back; its first reading asks again at once, not after the pause.
TEST(RemoteInTheWindow, TheFirstReadingOfAMachineAsksForItsHistoryAgainAtOnce) {
    WindowRig rig;
    WatchedMacLink* den = rig.rig.add("Den", WatchedState::connected, fixtures::helloOf("Den", "Tower"), std::nullopt);
    ASSERT_FALSE(den->isLive());
    // Seven days in steps of 600 seconds, or 1,008 steps, with a single point an hour before the
    // end: enough for the loader to have something to show.
    HistorySlice slice;
    slice.start = now.adding(-7 * 86400.0);
    slice.end = now;
    slice.step = 600;
    slice.values[Metric::cpuUser()] = {HistoryPoint{now.adding(-3600), 0.25}};
    // Looks at the link when it is asked, not when it is set, so the first request gets nothing
    // and one made once the reading has arrived gets the slice.
    rig.answer = [&](const QUuid&) { return den->isLive() ? std::optional<HistorySlice>(slice) : std::nullopt; };
    auto window = rig.window();
    window->show();
    rig.model->jump(TimeScale::week);
    rig.model->setSidebarSelection(SidebarItem::watched(watchedID(*den), DashboardPage::cpu));
    QApplication::processEvents();
    ASSERT_EQ(rig.asked.size(), 1u);
    EXPECT_EQ(rig.model->lookBackProblem(),
              std::optional<QString>(QStringLiteral("Den didn't answer: it may be asleep or out of reach.")));
    EXPECT_EQ(rig.delays->waiting(), std::vector<double>{LookBackLoader::retrySeconds});

    den->handleMessage(RemoteMessage::reading(fixtures::remoteReading(now)));
    // Checked without running the event loop: the request must be made, and answered, within the
    // call that delivers the reading.
    EXPECT_EQ(rig.asked.size(), 2u);
    ASSERT_NE(rig.model->lookBack(), nullptr);
    EXPECT_FALSE(rig.model->lookBackProblem().has_value());
    // The pause of the run before is over with it; the new run, at the
    // present, waits only for its refresh.
    EXPECT_EQ(rig.delays->waiting(), std::vector<double>{LookBackLoader::refreshSeconds});
    // Later readings change nothing.
    den->handleMessage(RemoteMessage::reading(fixtures::remoteReading(now.adding(1))));
    EXPECT_EQ(rig.asked.size(), 2u);
}

// Stop Watching while the dashboard shows one of the machine's pages: the
// list destroys the machine's link and monitor once it has told the views,
// so the window must have left every page that reads them by then. Run
// under the sanitizers, a page that outlives them reads freed memory as the
// window turns back to this machine.
TEST(RemoteInTheWindow, StoppingWatchingAMachineWhosePageIsShownLeavesNothingOfItBehind) {
    struct Case {
        DashboardPage page;
        TimeScale scale;
    };
    const Case cases[] = {
        {DashboardPage::overview, TimeScale::live},  {DashboardPage::cpu, TimeScale::live},
        {DashboardPage::memory, TimeScale::live},    {DashboardPage::network, TimeScale::live},
        {DashboardPage::sensors, TimeScale::live},   {DashboardPage::processes, TimeScale::live},
        {DashboardPage::overview, TimeScale::week},  {DashboardPage::cpu, TimeScale::week},
        {DashboardPage::processes, TimeScale::week},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.page)) + (c.scale == TimeScale::live ? " live" : " looked back"));
        WindowRig rig;
        // Its hello answers history: leaving the list changes what the model
        // says it can look back over, which the pages hear.
        WatchedMacLink* studio = rig.rig.add("Studio", WatchedState::connected, fixtures::helloOf("Studio", "Tower"),
                                             fixtures::remoteReading(now));
        // A second machine that stays on the list, to show that removing the first leaves the
        // other's link working.
        rig.rig.add("Lab", WatchedState::connected, fixtures::helloOf("Lab", "Mini"), fixtures::remoteReading(now));
        auto window = rig.window();
        window->resize(980, 680);
        window->show();
        rig.model->jump(c.scale);
        rig.model->setSidebarSelection(SidebarItem::watched(watchedID(*studio), c.page));
        QApplication::processEvents();
        if (c.scale == TimeScale::live) {
            auto* page = qobject_cast<RemoteMacPage*>(window->page());
            ASSERT_NE(page, nullptr);
            ASSERT_FALSE(page->showsPlaceholder());
        } else {
            ASSERT_NE(qobject_cast<LookBackPage*>(window->page()), nullptr);
        }
        ASSERT_TRUE(rig.model->canLookBack());
        // A QPointer turns null by itself when its widget is destroyed, so it can be asked about
        // the page afterwards without touching freed memory.
        const QPointer<QWidget> machinePage = window->page();

        // From here on the studio pointer dangles and must not be used. The page is checked before
        // any events are run, so one that was only marked with deleteLater() would still be alive
        // and fail the test.
        rig.rig.list->remove(studio->id());
        // Its page is gone with it, at once; the window shows this machine.
        EXPECT_TRUE(machinePage.isNull());
        EXPECT_EQ(qobject_cast<RemoteMacPage*>(window->page()), nullptr);
        EXPECT_EQ(window->remoteMac(), nullptr);
        // Flushes the deletions that were put off, so that anything still holding on to the
        // removed machine is destroyed, and shows itself, before the drawing below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        EXPECT_FALSE(lists(*window->sidebar(), QStringLiteral("Studio")));
        // This machine's readings and the other machine go on being drawn.
        rig.monitor->apply(fixtures::remoteReading(now.adding(2)));
        rig.rig.list->watched().front()->handleMessage(RemoteMessage::reading(fixtures::remoteReading(now.adding(2))));
        // Changing the span makes the window build another page after the removal, and the grab
        // then paints it, so both run with the machine's link and monitor already gone.
        rig.model->jump(TimeScale::day);
        QApplication::processEvents();
        EXPECT_FALSE(window->grab().isNull());
    }
}

} // namespace
} // namespace tavrick
