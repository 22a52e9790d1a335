/*
 * Checks the network views from their models up to the live widgets: rates, latency chart,
 * interface list, top traffic and connection card. Most of the work is done on plain models, where
 * readings, histories or inputs go in and finished texts, colours and rows come out. The widget
 * tests then feed a ConnectionView either directly through setInput or through a ConnectionModel
 * whose timer, probe and address lookup are replaced, so the network is not needed. Anything that
 * depends on layout or on a coroutine ending is waited for with the event loop turning, not read
 * straight after the call.
 */
#include "MenuBar/StatusLabel.h"
#include "Components/PinnedLocale.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Support/BusyIndicator.h"
#include "Models/Network/ConnectionModel.h"
#include "ModuleViews/Network/ConnectionView.h"
#include "ModuleViews/Network/ConnectionViewModel.h"
#include "ModuleViews/Network/InterfaceList.h"
#include "ModuleViews/Network/InterfaceListModel.h"
#include "ModuleViews/Network/LatencyChartModel.h"
#include "ModuleViews/Network/NetworkSummaryModel.h"
#include "ModuleViews/Network/TopTraffic.h"
#include "ModuleViews/Network/TopTrafficModel.h"
#include "EventLoopWait.h"
#include "TestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QGuiApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace tavrick {
namespace {

using tavrick::test::nan;
using tavrick::test::inf;
// The moment the samples and readings are dated from, so a sample's age is simply the offset given
// to adding().
const Date end = Date{800'000'000};

// Turns a QString into UTF-8, so it can be compared with plain literals holding characters such as
// the dash and arrows, and a failure prints readable text.
std::string text(const QString& value) {
    return value.toStdString();
}

TEST(NetworkSummary, EmptyWithoutANetworkPartAndRatesOtherwise) {
    test::PinnedLocale pinned(test::english24);
    History history;
    EXPECT_FALSE(NetworkSummaryModel::make(std::nullopt, history, 140, 3600).isShown);
    SystemReading reading(end, 2);
    EXPECT_FALSE(NetworkSummaryModel::make(reading, history, 140, 3600).isShown);
    // A network part with nothing in it is enough to show the summary: the download then reads as
    // zero instead of the view staying away.
    reading.network = NetworkReading{};
    const auto model = NetworkSummaryModel::make(reading, history, 140, 3600);
    EXPECT_TRUE(model.isShown);
    EXPECT_EQ(text(model.download.value), "0 KB/s");
    EXPECT_EQ(text(model.download.caption), "Download");
    EXPECT_EQ(model.upload.color, Palette::sent);
    ASSERT_EQ(model.chart.series.size(), 2u);
    EXPECT_EQ(text(model.chart.series[0].id), "In");
    EXPECT_EQ(model.chart.culprits, CulpritKind::network);
}

TEST(LatencyChart, SeriesLossAndScale) {
    History history;
    EXPECT_FALSE(LatencyChartModel::make(history, 80, 3600, end).isShown);
    // Lost pings alone never draw a chart.
    history.append(Metric::routerLoss(), 1.0, end.adding(-10), true);
    EXPECT_FALSE(LatencyChartModel::make(history, 80, 3600, end).isShown);

    // The first round trip brings the chart up. Only the router has samples so far, so there is
    // one series, and the loss recorded earlier now shows as the trailing note.
    history.append(Metric::routerLatency(), 0.004, end.adding(-8), true);
    auto model = LatencyChartModel::make(history, 80, 3600, end);
    ASSERT_TRUE(model.isShown);
    ASSERT_EQ(model.chart.series.size(), 1u);
    EXPECT_EQ(text(model.chart.series[0].id), "Router");
    EXPECT_EQ(model.chart.series[0].color, ThemeColor{ColorName::green});
    EXPECT_EQ(text(*model.trailing), "some pings lost");
    // The scale reads round trips in milliseconds, from 0 to the next round step.
    EXPECT_EQ(model.chart.minimum, 0);
    EXPECT_NEAR(model.chart.top(), 0.004, 1e-12);
    EXPECT_EQ(text(model.chart.format(0.004)), "4.0 ms");
    // The slower sample lifts the top of the scale: 0.004 was a round step already and stayed the
    // top, while 0.019 goes up to 0.02.
    history.append(Metric::internetLatency(), 0.019, end.adding(-6), true);
    EXPECT_NEAR(LatencyChartModel::make(history, 80, 3600, end).chart.top(), 0.02, 1e-12);

    // A loss older than the window raises nothing.
    EXPECT_FALSE(LatencyChartModel::make(history, 9, 3600, end.adding(0)).trailing.has_value() &&
                 LatencyChartModel::make(history, 80, 9, end).trailing.has_value());
    // With a window of 9 seconds the loss, 10 seconds old, falls out and its note goes, while the
    // round trips of 8 and 6 seconds ago stay in and keep both series.
    EXPECT_FALSE(LatencyChartModel::make(history, 80, 9, end).trailing);
    EXPECT_EQ(LatencyChartModel::make(history, 80, 9, end).chart.series.size(), 2u);
}

// Sets only what decides the symbol; the caller fills in addresses, speed and rates where a case
// needs them.
InterfaceReading interface(const std::string& id, InterfaceKind kind, std::optional<InterfaceMedium> medium) {
    InterfaceReading i;
    i.id = id;
    i.kind = kind;
    i.medium = medium;
    return i;
}

TEST(InterfaceList, SymbolsSpeedsAddressesAndWiFi) {
    test::PinnedLocale pinned(test::english24);
    struct SymbolCase {
        InterfaceKind kind;
        std::optional<InterfaceMedium> medium;
        const char* symbol;
    };
    // Kind and medium decide together. A virtual interface takes the Wi-Fi symbol when its medium
    // is Wi-Fi but the stack when it is Ethernet, and the same Ethernet on a physical one gives
    // the cable. A tunnel needs no medium at all.
    const SymbolCase symbols[] = {
        {InterfaceKind::tunnel, std::nullopt, "lock.shield"},
        {InterfaceKind::physical, InterfaceMedium::ethernet, "cable.connector"},
        {InterfaceKind::physical, InterfaceMedium::bridge, "square.stack.3d.down.right"},
        {InterfaceKind::virtual_, InterfaceMedium::wifi, "wifi"},
        {InterfaceKind::virtual_, InterfaceMedium::ethernet, "square.stack.3d.down.right"},
        {InterfaceKind::other, std::nullopt, "cable.connector"},
    };
    for (const auto& c : symbols)
        EXPECT_EQ(text(InterfaceListModel::interfaceSymbol(interface("x", c.kind, c.medium))), c.symbol);

    EXPECT_EQ(text(InterfaceListModel::linkSpeedText(1'000'000'000)), "1 Gbit/s");
    // Speeds are cut to whole units, not rounded: one bit below a gigabit stays at 999 Mbit/s, and
    // 2.5 Gbit/s reads as 2.
    EXPECT_EQ(text(InterfaceListModel::linkSpeedText(999'999'999)), "999 Mbit/s");
    EXPECT_EQ(text(InterfaceListModel::linkSpeedText(100'000'000)), "100 Mbit/s");
    EXPECT_EQ(text(InterfaceListModel::linkSpeedText(2'500'000'000)), "2 Gbit/s");
    // A speed no link has: the dash.
    EXPECT_EQ(text(InterfaceListModel::linkSpeedText(std::numeric_limits<std::uint64_t>::max())), "\u2013");
    EXPECT_EQ(text(InterfaceListModel::linkSpeedText(400'000'000'000)), "400 Gbit/s");

    // The IPv4 address is chosen though a link-local IPv6 one stands before it. Without IPv4 an
    // IPv6 address serves, and an empty list gives no value instead of an empty string.
    EXPECT_EQ(InterfaceListModel::mainAddress({"fe80::1%en0", "192.168.1.20", "2001:db8::5"}), "192.168.1.20");
    EXPECT_EQ(InterfaceListModel::mainAddress({"2001:db8::5", "fe80::1"}), "2001:db8::5");
    EXPECT_EQ(InterfaceListModel::mainAddress({}), std::nullopt);

    // The fields are filled by position, so a new field in the middle of WiFiReading would shift
    // these. The -90 does not appear in the summary, and 866.4 is shown as 866.
    WiFiReading wifi{"wlan0", "MyNet", -52, -90, 866.4, 36, "5 GHz", "802.11ac"};
    EXPECT_EQ(text(InterfaceListModel::wifiSummary(wifi)),
              "MyNet \u00B7 -52 dBm \u00B7 866 Mbit/s \u00B7 ch 36 (5 GHz) \u00B7 802.11ac");
    wifi.band.reset();
    // U+202E reverses the direction of the text after it and a line break would split the one-line
    // summary, so both are dropped from the name and the rest is joined.
    wifi.ssid = "Evil\u202E\nNet";
    EXPECT_EQ(text(InterfaceListModel::wifiSummary(wifi)), "EvilNet \u00B7 -52 dBm \u00B7 866 Mbit/s \u00B7 ch 36 \u00B7 802.11ac");
    // Parts that are not known are left out along with their separators, so a reading with nothing
    // but the device gives an empty line.
    EXPECT_EQ(text(InterfaceListModel::wifiSummary(WiFiReading{"wlan0", {}, {}, {}, {}, {}, {}, {}})), "");
    // A signal above 0 dBm, a rate of 1e300 and a negative channel are no
    // figures a radio gives.
    EXPECT_EQ(text(InterfaceListModel::wifiSummary(WiFiReading{"wlan0", {}, 40, {}, 1e300, -3, {}, {}})),
              "\u2013 dBm \u00B7 \u2013 Mbit/s \u00B7 ch \u2013");

    InterfaceReading eth = interface("eth0", InterfaceKind::physical, InterfaceMedium::ethernet);
    eth.addresses = {"192.168.1.20", "2001:db8::5"};
    // Sent is not set and reads as 0 B. The amounts count in thousands here: 1,200,000,000 bytes
    // are 1.20 GB.
    eth.received = 1'200'000'000;
    EXPECT_EQ(text(InterfaceListModel::interfaceTooltip(eth)),
              "192.168.1.20\n2001:db8::5\n1.20 GB received, 0 B sent since the interface came up");
    eth.errorsPerSecond = 0.5;
    EXPECT_TRUE(InterfaceListModel::interfaceTooltip(eth).endsWith(QStringLiteral("\n0.5 errors/s")));
    // A rate that is not a number takes the whole error line away instead of printing a dash in
    // it.
    eth.errorsPerSecond = nan;
    EXPECT_FALSE(InterfaceListModel::interfaceTooltip(eth).contains(QStringLiteral("errors/s")));
}

TEST(InterfaceList, RowsAndCopyingAnAddress) {
    test::PinnedLocale pinned(test::english24);
    SystemReading reading(end, 2);
    EXPECT_FALSE(InterfaceListModel::make(reading).isShown);
    NetworkReading network;
    InterfaceReading wlan = interface("wlan0", InterfaceKind::physical, InterfaceMedium::wifi);
    wlan.isPrimary = true;
    wlan.addresses = {"10.0.0.2"};
    wlan.linkSpeed = 866'000'000;
    // Only the bad half of the rates turns into a dash; the 1500 bytes sent beside it still read
    // 1.50 KB/s.
    wlan.receivedPerSecond = nan;
    wlan.sentPerSecond = 1500;
    wlan.displayName = "wlan0";
    InterfaceReading other = interface("wlan1", InterfaceKind::physical, InterfaceMedium::wifi);
    other.displayName = "Wi-Fi";
    network.interfaces = {wlan, other};
    // The Wi-Fi details name their device, so only the row of wlan0 gets the line, though both
    // interfaces have Wi-Fi as their medium.
    network.wifi = WiFiReading{"wlan0", "Home", {}, {}, {}, {}, {}, {}};
    reading.network = network;
    const auto model = InterfaceListModel::make(reading);
    ASSERT_EQ(model.rows.size(), 2u);
    EXPECT_EQ(text(model.rows[0].name), "wlan0");
    // A name is not written twice; a display name of its own keeps the device's beside it.
    EXPECT_TRUE(model.rows[0].idText.isEmpty());
    EXPECT_EQ(text(model.rows[1].name), "Wi-Fi");
    EXPECT_EQ(text(model.rows[1].idText), "wlan1");
    // The row marked as primary is the blue one; the other takes the secondary colour.
    EXPECT_EQ(model.rows[0].symbolColor, ThemeColor{ColorName::blue});
    EXPECT_EQ(model.rows[1].symbolColor, ThemeColor{ColorName::secondary});
    EXPECT_EQ(text(model.rows[0].rates), "\u2193 \u2013  \u2191 1.50 KB/s");
    EXPECT_EQ(text(*model.rows[0].addressLine), "10.0.0.2 \u00B7 866 Mbit/s");
    EXPECT_EQ(text(*model.rows[0].wifiLine), "Home");
    EXPECT_FALSE(model.rows[1].wifiLine);
    // With neither an address nor a link speed there is no line at all, rather than an empty one
    // that would take up height.
    EXPECT_FALSE(model.rows[1].addressLine);
    EXPECT_EQ(text(InterfaceListModel::copyText(QStringLiteral("10.0.0.2"))), "Copy 10.0.0.2");

    // Puts a known text on the clipboard first, so the check cannot pass on something an earlier
    // test left there.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    InterfaceList::copyAddress(QStringLiteral("192.168.1.20"));
    EXPECT_EQ(text(QGuiApplication::clipboard()->text()), "192.168.1.20");
}

// The name follows from the pid, p812 for 812, and the totals are left at their defaults, so only
// the rates set one process apart from another.
TrafficMonitor::ProcessTraffic process(std::int32_t pid, double in, double out) {
    TrafficMonitor::ProcessTraffic p;
    p.pid = pid;
    p.name = "p" + std::to_string(pid);
    p.inPerSecond = in;
    p.outPerSecond = out;
    return p;
}

std::vector<std::int32_t> pids(const TopTrafficModel& model) {
    std::vector<std::int32_t> result;
    for (const auto& row : model.rows) result.push_back(row.pid);
    return result;
}

TEST(TopTraffic, RanksByTheSumOfRatesStably) {
    test::PinnedLocale pinned(test::english24);
    const std::vector<TrafficMonitor::ProcessTraffic> three{process(1, 10, 0), process(2, 0, 30), process(3, 20, 20),
                                                            process(4, 0, 0)};
    // The sums are 10, 30, 40 and 0, so the order is 3, 2, 1 and the idle process 4 gets no row.
    // The plan accounts for the full five: three rows and two left over.
    auto model = TopTrafficModel::make(three, end, false, 5);
    EXPECT_EQ(pids(model), (std::vector<std::int32_t>{3, 2, 1}));
    EXPECT_EQ(model.plan, (FixedRows{3, false, 2}));
    EXPECT_EQ(text(model.rows[0].inRate), "\u2193 20 B/s");
    EXPECT_EQ(text(model.rows[0].outRate), "\u2191 20 B/s");

    // All three add up to 10 with different shares in and out. Equal sums come out in the order
    // they were given, so rows do not swap places between updates.
    EXPECT_EQ(pids(TopTrafficModel::make({process(7, 5, 5), process(8, 10, 0), process(9, 0, 10)}, end, false, 5)),
              (std::vector<std::int32_t>{7, 8, 9}));

    std::vector<TrafficMonitor::ProcessTraffic> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back(process(i, i, 0));
    EXPECT_EQ(pids(TopTrafficModel::make(twelve, end, false, 5)), (std::vector<std::int32_t>{12, 11, 10, 9, 8}));

    // The row is built directly here, so an idle process gets one too. Its tooltip gives the
    // totals since the sockets opened, not the current rates.
    auto row = TopTrafficModel::row(process(812, 0, 0));
    EXPECT_EQ(text(row.toolTip), "p812 (812)\n0 B in, 0 B out since its sockets opened");
}

TEST(TopTraffic, EmptyWaitingFailedAndHostile) {
    test::PinnedLocale pinned(test::english24);
    // Without a date nothing has been measured yet, so the list waits. The next case has a date
    // and only zero rates, and says that no process uses the network.
    auto waiting = TopTrafficModel::make({}, std::nullopt, false, 5);
    EXPECT_TRUE(waiting.waiting);
    EXPECT_TRUE(waiting.plan.showsEmpty);
    auto idle = TopTrafficModel::make({process(1, 0, 0)}, end, false, 5);
    EXPECT_FALSE(idle.waiting);
    EXPECT_EQ(text(idle.emptyText), "No process is using the network");
    // A failed measurement brings the notice and no rows, even though the process passed in has
    // traffic.
    auto failed = TopTrafficModel::make({process(1, 5, 5)}, end, true, 5);
    ASSERT_TRUE(failed.notice);
    EXPECT_TRUE(failed.rows.empty());

    std::vector<TrafficMonitor::ProcessTraffic> many;
    const double rates[] = {nan, inf, -inf, -5, 0, 1e300, 12.5};
    for (int i = 0; i < 10'000; ++i) {
        // The first index steps on with each process and the second after every seven, so 49
        // processes in a row cover each pairing of the rates. Process 10, for one, has -5 in and
        // infinity out.
        many.push_back(process(i, rates[i % 7], rates[(i / 7) % 7]));
        // Ten of the names are 4,000 letters long and end in a direction override and a line
        // break; a row's name must lose those two and stay within 512 characters.
        if (i % 1000 == 0) many.back().name = std::string(4000, 'x') + "\u202E\n";
    }
    auto hostile = TopTrafficModel::make(many, end, false, 10);
    ASSERT_EQ(hostile.rows.size(), 10u);
    for (const auto& r : hostile.rows) {
        EXPECT_FALSE(r.name.contains(QChar(0x202E)));
        EXPECT_FALSE(r.name.contains(QLatin1Char('\n')));
        EXPECT_LE(r.name.size(), 512);
    }
    // The widget has to come through the same data as the model and still ask for a real height.
    TopTraffic view(nullptr, 10);
    view.setTraffic(many, end, false);
    EXPECT_GT(view.heightForWidth(300), 0);
}

TEST(ConnectionView, RoundTripsAndAddressTexts) {
    test::PinnedLocale pinned(test::english24);
    using Trips = std::vector<std::optional<double>>;
    EXPECT_EQ(text(ConnectionViewModel::lastTripText({})), "\u2013");
    EXPECT_EQ(text(ConnectionViewModel::lastMinuteSummary({})), "");
    // The lost ping counts among the three sent but not in the average: 3 and 5 ms over two
    // answers make 4.0.
    EXPECT_EQ(text(ConnectionViewModel::lastTripText(Trips{0.003, std::nullopt, 0.005})), "5.0 ms");
    EXPECT_EQ(text(ConnectionViewModel::lastMinuteSummary(Trips{0.003, std::nullopt, 0.005})),
              "Last minute: 2 of 3 answered, 4.0 ms on average");
    // The last ping decides this text, so a lost one reads "No answer" and the 12 ms before it is
    // not shown in its place.
    EXPECT_EQ(text(ConnectionViewModel::lastTripText(Trips{0.012, std::nullopt})), "No answer");
    EXPECT_EQ(text(ConnectionViewModel::lastMinuteSummary(Trips{0.012, std::nullopt})),
              "Last minute: 1 of 2 answered, 12.0 ms on average");
    // With no answers there is nothing to divide by, so the average is a dash and not 0 ms.
    EXPECT_EQ(text(ConnectionViewModel::lastMinuteSummary(Trips(30, std::nullopt))),
              "Last minute: 0 of 30 answered, \u2013 on average");
    // Both trips hold a value and so count as answered, but no finite average comes of them.
    EXPECT_EQ(text(ConnectionViewModel::lastMinuteSummary(Trips{nan, inf})),
              "Last minute: 2 of 2 answered, \u2013 on average");
    EXPECT_EQ(text(ConnectionViewModel::publicAddressText({"203.0.113.7", "DE"})), "203.0.113.7 \u00B7 DE");
    EXPECT_EQ(text(ConnectionViewModel::publicAddressText({"203.0.113.7", std::nullopt})), "203.0.113.7");
    EXPECT_EQ(text(ConnectionViewModel::responsivenessText(1234.4)), "Responsiveness 1,234 RPM");
    SpeedTest test;
    // Only the download is known; the upload keeps its place with a dash, so the line does not
    // change shape.
    test.download = 245e6;
    EXPECT_EQ(text(ConnectionViewModel::speedText(test)), "\u2193 245 Mbit/s  \u2191 \u2013");
}

TEST(ConnectionView, InternetChecksOffAndTheSpeedTest) {
    test::PinnedLocale pinned(test::english24);
    ConnectionViewModel::Input input;
    // No router address is given and the internet checks are off by default, so the label is the
    // bare word and the two internet parts are absent altogether.
    input.routerTrips = {0.003};
    auto model = ConnectionViewModel::make(input);
    EXPECT_EQ(text(model.router.label), "Router");
    EXPECT_FALSE(model.internet);
    EXPECT_FALSE(model.publicAddress);
    EXPECT_EQ(text(*model.checksOff), "Internet latency and the public address are off.");
    EXPECT_EQ(text(model.speedLine), "No speed test yet");
    EXPECT_FALSE(model.speedDetail);
    // The speed test names the tool Linux runs, and the longest it is let run.
    EXPECT_EQ(model.testSpeedHelp, "Runs speedtest-cli against public test servers for up to 90 seconds");

    input.router = "192.168.1.1";
    input.checksInternet = true;
    input.isTesting = true;
    SpeedTest test;
    test.date = end;
    test.download = 245e6;
    test.responsiveness = 1234.4;
    input.tests = {test};
    model = ConnectionViewModel::make(input);
    EXPECT_EQ(text(model.router.label), "Router 192.168.1.1");
    EXPECT_EQ(text(model.internet->label), "Internet (1.1.1.1)");
    // With the checks on, an address not known yet shows as a dash; with them off, as above, there
    // is no such entry.
    EXPECT_EQ(text(model.publicAddress->value), "\u2013");
    EXPECT_FALSE(model.checksOff);
    EXPECT_TRUE(model.speedDetail->startsWith(QStringLiteral("Responsiveness 1,234 RPM \u00B7 ")));

    // Without a connection model behind it the view shows just what setInput gives it, so each
    // state can be set at will.
    ConnectionView view(nullptr, nullptr);
    view.setInput(input);
    EXPECT_TRUE(view.testSpeedButton()->isHidden());
    input.isTesting = false;
    view.setInput(input);
    EXPECT_FALSE(view.testSpeedButton()->isHidden());
    EXPECT_EQ(text(view.testSpeedButton()->accessibleName()), "Test Speed");
    bool opened = false;
    view.setOpenSettings([&] { opened = true; });
    input.checksInternet = false;
    view.setInput(input);
    view.turnOnButton()->click();
    EXPECT_TRUE(opened);
    // In the application: the settings open on the switch it is about.
    std::vector<std::string> openedAt;
    // The relay is shared beyond this view. While it is set it takes the press instead of the
    // view's own callback, which is why opened has to stay false this time.
    StatusRelays::shared().openSettingsAt = [&](const std::string& control) { openedAt.push_back(control); };
    opened = false;
    view.turnOnButton()->click();
    // The handler holds a reference to openedAt, a local of this test, so it must be cleared
    // before the test ends or a later press would write to a vector that is gone.
    StatusRelays::shared().openSettingsAt = nullptr;
    EXPECT_EQ(openedAt, std::vector<std::string>{"internetChecks"});
    EXPECT_FALSE(opened);
}

// The sentence that takes the place of a result appears beside the button
// only after the indicator stood there: laid out narrower than when it was
// set, it still takes the lines it wraps to there, within the card.
TEST(ConnectionView, TheSpeedSentenceTakesItsWrappedHeightBesideTheButton) {
    QWidget card;
    auto* column = new QVBoxLayout(&card);
    column->setContentsMargins(10, 10, 10, 10);
    // Aligned to the top, the view keeps the height it asks for; stretched to fill the card it
    // could hide a height that is too small.
    column->setAlignment(Qt::AlignTop);
    auto* view = new ConnectionView(nullptr, nullptr);
    column->addWidget(view);
    card.setFixedWidth(300);
    card.show();
    ConnectionViewModel::Input input;
    input.router = "192.0.2.1";
    input.routerTrips = {0.0004};
    // Starts with the test running, so the card is first laid out with the indicator and without
    // the button. The events processed after it let that layout settle, and the switch to the
    // sentence below then has to redo it.
    input.isTesting = true;
    view->setInput(input);
    QCoreApplication::processEvents();
    input.isTesting = false;
    input.speedToolMissing = true;
    view->setInput(input);
    // The sentence is found by its accessible name, which equals the speed line, and by having a
    // height that depends on its width, which singles out a text that wraps.
    QWidget* sentence = nullptr;
    for (QWidget* child : view->findChildren<QWidget*>())
        if (child->accessibleName() == view->model().speedLine && child->hasHeightForWidth()) sentence = child;
    ASSERT_NE(sentence, nullptr);
    // Whole once the layouts settle: as tall as its lines at its width, and
    // inside the view and the card that hold it.
    const auto whole = [&] {
        // As the menu's detail panel does, the card takes the height its
        // content needs at its width.
        card.resize(card.width(), column->totalHeightForWidth(card.width()));
        QCoreApplication::processEvents();
        const QRect inCard(sentence->mapTo(&card, QPoint(0, 0)), sentence->size());
        const QRect inView(sentence->mapTo(view, QPoint(0, 0)), sentence->size());
        return sentence->isVisible() && sentence->height() >= sentence->heightForWidth(sentence->width()) &&
               view->rect().contains(inView) && card.rect().contains(inCard);
    };
    // The result is not checked here: if the time runs out, the separate expectations below tell
    // which measure is off.
    test::waitUntil(whole, std::chrono::seconds(10));
    // One and a half line heights lie between one line and two. Without this check a sentence that
    // fits on one line would pass the test and prove nothing about wrapping.
    EXPECT_GT(sentence->heightForWidth(sentence->width()), QFontMetrics(Fonts::callout()).height() * 3 / 2)
        << "the sentence fits one line beside the button; the case needs two";
    EXPECT_GE(sentence->height(), sentence->heightForWidth(sentence->width()));
    EXPECT_TRUE(whole()) << sentence->height() << " at " << sentence->width();
}

// A timer the connection checks sleep on that never fires.
class ChecksNeverRepeat final : public LoopTimer {
public:
    void start(double) override { active_ = true; }
    void cancel() override {
        if (!active_) return;
        // Cleared before the signal goes out, so a handler that starts or cancels the timer again
        // finds it idle. Cancelling an idle timer emits nothing, and finished(false) lets whoever
        // waits on it go on.
        active_ = false;
        emit finished(false);
    }
    bool isActive() const override { return active_; }

private:
    bool active_ = false;
};

// "Test Speed" gives way to "Testing…" beside an indicator that turns for
// as long as the test runs; when it ends the indicator stops and goes, and
// the button is back.
TEST(ConnectionView, TheTestingIndicatorTurnsWhileASpeedTestRuns) {
    test::PinnedLocale pinned(test::english24);
    // The test runs until the test triggers this.
    QAction ends;
    // The probe and the address lookup answer at once with empty results, and the timer never runs
    // out, so the speed test is the only thing left in progress.
    ConnectionModel::Environment environment;
    environment.makeTimer = [] { return std::make_unique<ChecksNeverRepeat>(); };
    environment.probe = [](bool) -> QCoro::Task<NetworkProbe::Result> { co_return NetworkProbe::Result{}; };
    environment.fetchAddress = []() -> QCoro::Task<PublicAddressReply> { co_return PublicAddressReply{}; };
    // The captures of a coroutine lambda live in the closure, not in the coroutine, so the closure
    // has to stay alive until they have been used. The action is made before the model, and so
    // outlives it, for the same reason.
    environment.speedTest = [&ends](int, std::stop_token) -> QCoro::Task<std::optional<SpeedTest>> {
        co_await qCoro(&ends, &QAction::triggered);
        co_return std::nullopt;
    };
    ConnectionModel model(std::move(environment));
    // Made after the model it is built on, so it is destroyed before it.
    ConnectionView view(&model, nullptr);
    view.resize(320, 160);
    view.show();
    BusyIndicator* indicator = view.testingIndicator();
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_FALSE(indicator->isTurning());

    view.testSpeedButton()->click();
    ASSERT_TRUE(model.isTesting());
    EXPECT_TRUE(view.testSpeedButton()->isHidden());
    EXPECT_TRUE(indicator->isVisible());
    // Its arc moves on, step after step, while the event loop turns.
    std::set<int> steps;
    // The set keeps only different steps, so an arc that stands still would never get past one and
    // the wait would run out.
    ASSERT_TRUE(test::waitUntil([&] {
        steps.insert(indicator->step());
        return steps.size() >= 3;
    }));

    ends.trigger();
    // Triggering resumes the coroutine, but the model may need further turns of the event loop to
    // take in the result, so the end is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return !model.isTesting(); }));
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_FALSE(indicator->isTurning());
    EXPECT_FALSE(view.testSpeedButton()->isHidden());
}

// Without a tool to test with, Test Speed says so instead of flashing
// "Testing…"; once the tool is there, the next press tests.
TEST(ConnectionView, TestSpeedWithoutTheToolSaysItIsNeeded) {
    test::PinnedLocale pinned(test::english24);
    test::TempDir dir;
    ConnectionModel::Environment environment;
    environment.makeTimer = [] { return std::make_unique<ChecksNeverRepeat>(); };
    environment.probe = [](bool) -> QCoro::Task<NetworkProbe::Result> { co_return NetworkProbe::Result{}; };
    environment.fetchAddress = []() -> QCoro::Task<PublicAddressReply> { co_return PublicAddressReply{}; };
    // Both paths lie in a fresh temporary directory where nothing has been written yet, so no tool
    // is found, whatever the machine running the test has installed.
    environment.speedTestTools = {(dir.path() / "networkQuality").string(), (dir.path() / "speedtest-cli").string()};
    ConnectionModel model(std::move(environment));
    ConnectionView view(&model, nullptr);
    view.resize(320, 160);
    view.show();
    EXPECT_EQ(view.model().speedLine, "No speed test yet");

    // Counts the changes instead of reading the state afterwards: a test that started and ended at
    // once would also leave isTesting false, but would show as two changes.
    int testing = 0;
    QObject::connect(&model, &ConnectionModel::isTestingChanged, [&testing] { ++testing; });
    view.testSpeedButton()->click();
    EXPECT_EQ(testing, 0);
    EXPECT_FALSE(view.model().isTesting);
    EXPECT_EQ(view.model().speedLine, "Speed tests need the speedtest-cli program.");
    EXPECT_FALSE(view.testSpeedButton()->isHidden());

    // The tool only has to exist and run; it ends with status 1 and gives no result. So a test
    // starts, ends without figures, and the line goes back to "No speed test yet" rather than to
    // the sentence about the missing program.
    const auto tool = dir.write("/speedtest-cli", "#!/bin/sh\nexit 1\n");
    // Gives the owner the right to execute it, without which the script could not be started.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    view.testSpeedButton()->click();
    // One change so far, the start; the end of the test comes later, through the event loop.
    EXPECT_EQ(testing, 1);
    EXPECT_TRUE(view.model().isTesting);
    ASSERT_TRUE(test::waitUntil([&] { return !model.isTesting(); }));
    EXPECT_EQ(view.model().speedLine, "No speed test yet");
}

// In a card as narrow as the menu's detail panel, the notice that the
// internet checks are off wraps onto more lines instead of losing its end,
// and the view grows to hold it.
TEST(ConnectionView, TheChecksOffNoticeWrapsWhereTheCardIsNarrow) {
    test::PinnedLocale pinned(test::english24);
    ConnectionViewModel::Input input;
    input.routerTrips = {0.003};
    QWidget card;
    auto* layout = new QVBoxLayout(&card);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ConnectionView(nullptr, nullptr, &card);
    layout->addWidget(view);
    // The stretch takes the spare part of the 400 in height, so the view itself is not pulled
    // taller than it needs.
    layout->addStretch(1);
    view->setInput(input);
    card.resize(260, 400);
    card.show();
    QWidget* notice = view->checksOffNotice();
    // Waits for a real width first, since the height of a wrapped text means nothing before the
    // layout has given it one.
    ASSERT_TRUE(test::waitUntil([&] { return notice->isVisible() && notice->width() > 0; }));
    const int oneLine = QFontMetrics(Fonts::caption()).height();
    ASSERT_TRUE(test::waitUntil([&] { return notice->height() >= 2 * oneLine; }));
    // The full sentence on one line would be wider than the notice, so the extra height does come
    // from wrapping.
    EXPECT_LT(notice->width(),
              QFontMetrics(Fonts::caption())
                  .horizontalAdvance(QStringLiteral("Internet latency and the public address are off.")));
    // Nothing below it is pushed out of the view.
    const QRect inView(notice->mapTo(view, QPoint(0, 0)), notice->size());
    EXPECT_LE(inView.bottom(), view->height());
    // Maps the lower edge of the button into the view, so a notice that grew without the view
    // growing along would push it past the bottom and fail here.
    EXPECT_LE(view->testSpeedButton()->mapTo(view, QPoint(0, view->testSpeedButton()->height())).y(), view->height());
}

} // namespace
} // namespace tavrick
