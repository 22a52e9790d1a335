#include "Dashboard/DashboardModel.h"
#include "Dashboard/LookBack/ConnectionFlowGrid.h"
#include "Dashboard/LookBack/ConnectionFlowList.h"
#include "Dashboard/LookBack/ConnectionsLookBack.h"
#include "Dashboard/LookBack/LookBackPage.h"
#include "Models/Network/GeoModel.h"

#include "../Components/PinnedLocale.h"
#include "../Connections/PlaceFixtures.h"
#include "LookBackSlices.h"

#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

ConnectionFlow flow(std::string app, std::string address, std::optional<std::uint16_t> port,
                    std::optional<std::string> host = {}, double in = 1000, double out = 10) {
    return ConnectionFlow{std::move(app), std::move(address), port, std::move(host), in, out};
}

// A services table of the tests' own, so no text depends on the machine.
const ConnectionMap::ServiceLookup services = [](std::uint16_t port, TransportProtocol transport) {
    if (port == 443 && transport == TransportProtocol::tcp) return std::optional<std::string>("https");
    return std::optional<std::string>();
};

HistorySlice sliceOf(std::vector<ConnectionFlow> flows) {
    HistorySlice slice;
    slice.start = Date{1000};
    slice.end = Date{1000 + 7 * 86400.0};
    slice.connections = std::move(flows);
    slice.paths = {{"Web Browser", "/usr/bin/browser"}};
    return slice;
}

std::vector<std::string> ids(const ConnectionFlowList& list) {
    std::vector<std::string> out;
    for (const auto& row : list.rows) out.push_back(row.id);
    return out;
}

TEST(ConnectionFlowList, SearchesAppAddressAndHostTrimmedInAnyCase) {
    const HistorySlice slice = sliceOf({
        flow("Web Browser", "93.184.216.34", 443, "www.example.org"),
        flow("Mail", "17.1.2.3", 993, "imap.mail.example"),
        flow("sync", "192.168.1.31", 22000),
        flow("Web Browser", "151.101.1.1", 443, "webmail.example.net"),
    });
    const std::string browser1 = "Web Browser|93.184.216.34|443";
    const std::string mail = "Mail|17.1.2.3|993";
    const std::string sync = "sync|192.168.1.31|22000";
    const std::string browser2 = "Web Browser|151.101.1.1|443";
    struct Case {
        const char* search;
        std::vector<std::string> rows;
        const char* count;
        const char* empty;
    };
    const Case cases[] = {
        {"", {browser1, mail, sync, browser2}, "4 of 4", ""},
        {"   ", {browser1, mail, sync, browser2}, "4 of 4", ""},
        // Blanks of every width around the word, in any case: the app.
        {" \tbROWSER  ", {browser1, browser2}, "2 of 2", ""},
        {"\u00A0browser\u3000", {browser1, browser2}, "2 of 2", ""},
        // The address, then the host; the slice's order stays.
        {"192.168", {sync}, "1 of 1", ""},
        {"MAIL", {mail, browser2}, "2 of 2", ""},
        {"example.org", {browser1}, "1 of 1", ""},
        // A line break is no blank: nothing holds it.
        {"browser\n", {}, nullptr, "None match."},
        {"nowhere", {}, nullptr, "None match."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        const ConnectionFlowList list = ConnectionFlowList::make(slice, c.search, services);
        EXPECT_EQ(list.title, QStringLiteral("Traffic by app and server"));
        EXPECT_EQ(ids(list), c.rows);
        EXPECT_EQ(list.count, c.count ? std::optional<QString>(QString::fromUtf8(c.count)) : std::nullopt);
        EXPECT_EQ(list.emptyText, QString::fromUtf8(c.empty));
    }
    // A span that recorded no connections says so, searched or not.
    for (const char* search : {"", "browser"}) {
        const ConnectionFlowList none = ConnectionFlowList::make(sliceOf({}), search, services);
        EXPECT_TRUE(none.rows.empty());
        EXPECT_EQ(none.count, std::nullopt);
        EXPECT_EQ(none.emptyText, QStringLiteral("No connections were recorded then."));
    }
}

TEST(ConnectionFlowList, ShowsTheFirstHundredOfThoseThatMatch) {
    std::vector<ConnectionFlow> flows;
    for (int i = 0; i < 250; ++i) flows.push_back(flow("app", "20.1.0." + std::to_string(i), 443));
    for (int i = 0; i < 12; ++i) flows.push_back(flow("other", "30.1.0." + std::to_string(i), 443));
    const HistorySlice slice = sliceOf(flows);
    const ConnectionFlowList app = ConnectionFlowList::make(slice, "app", services);
    ASSERT_EQ(app.rows.size(), 100u);
    EXPECT_EQ(app.count, QStringLiteral("100 of 250"));
    EXPECT_EQ(app.rows.front().id, "app|20.1.0.0|443");
    EXPECT_EQ(app.rows.back().id, "app|20.1.0.99|443");
    // The map is handed every one that matches.
    EXPECT_EQ(ConnectionFlowList::filtered(slice.connections, "app").size(), 250u);
    EXPECT_EQ(ConnectionFlowList::make(slice, "other", services).count, QStringLiteral("12 of 12"));
    EXPECT_EQ(ConnectionFlowList::make(slice, "", services).count, QStringLiteral("100 of 262"));
}

// What a week of traffic could not hold (a petabyte a second without
// pause, and more) reads as the dash, as any absurd figure does.
TEST(ConnectionFlowList, TotalsPastWhatTheSpanHoldsReadAsTheDash) {
    test::PinnedLocale pinned(test::english24);
    const ConnectionFlowList list =
        ConnectionFlowList::make(sliceOf({flow("Hoarder", "10.0.0.9", 443, std::nullopt, 1e18, 5e17)}), "", services);
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].received, QStringLiteral("↓ ") + missingValueText());
    EXPECT_EQ(list.rows[0].sent, QStringLiteral("↑ ") + formatDecimalBytes(5e17));
}

TEST(ConnectionFlowList, RowsShowTheHostAboveItsAddressAndThePortsService) {
    test::PinnedLocale pinned(test::english24);
    const HistorySlice slice = sliceOf({
        flow("Web Browser", "93.184.216.34", 443, "www.example.org", 1.5e6, 2e3),
        flow("Mail", "17.1.2.3", 12345, std::string("")),
        flow("sync", "fe80::1", std::nullopt),
        flow("\x1b[31mevil\u202Egnp.exe", "\u202E10.0.0.1", 443, std::string("host\x07name")),
        flow("", " ", 443),
    });
    const ConnectionFlowList list = ConnectionFlowList::make(slice, "", services);
    ASSERT_EQ(list.rows.size(), 5u);

    const ConnectionFlowRow& browser = list.rows[0];
    EXPECT_EQ(browser.app, QStringLiteral("Web Browser"));
    EXPECT_EQ(browser.iconPath, "/usr/bin/browser");
    EXPECT_EQ(browser.server, QStringLiteral("www.example.org"));
    EXPECT_EQ(browser.address, QStringLiteral("93.184.216.34"));
    EXPECT_EQ(browser.toolTip, QStringLiteral("93.184.216.34"));
    EXPECT_EQ(browser.port, QStringLiteral("https"));
    EXPECT_EQ(browser.received, QStringLiteral("↓ ") + formatDecimalBytes(1.5e6));
    EXPECT_EQ(browser.sent, QStringLiteral("↑ ") + formatDecimalBytes(2e3));

    // Without a host name (or with an empty one) the address stands once.
    const ConnectionFlowRow& mail = list.rows[1];
    EXPECT_EQ(mail.iconPath, std::nullopt);
    EXPECT_EQ(mail.server, QStringLiteral("17.1.2.3"));
    EXPECT_EQ(mail.address, std::nullopt);
    EXPECT_EQ(mail.toolTip, QStringLiteral("17.1.2.3"));
    // A port the services database does not name shows its number; none, the dash.
    EXPECT_EQ(mail.port, QStringLiteral("12345"));
    EXPECT_EQ(list.rows[2].port, QStringLiteral("–"));

    // Names from outside lose what would break or turn the line; a name with
    // nothing to show is the dash.
    const ConnectionFlowRow& hostile = list.rows[3];
    EXPECT_EQ(hostile.app, QStringLiteral("[31mevilgnp.exe"));
    EXPECT_EQ(hostile.server, QStringLiteral("hostname"));
    EXPECT_EQ(hostile.address, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(list.rows[4].app, QStringLiteral("–"));
    EXPECT_EQ(list.rows[4].server, QStringLiteral("–"));
}

TEST(ConnectionFlowGrid, ColumnsShareTheWidthAndTheAddressIsTheServersTooltip) {
    test::PinnedLocale pinned(test::english24);
    const HistorySlice slice = sliceOf({
        flow("Web Browser", "93.184.216.34", 443, "www.example.org"),
        flow("Mail", "17.1.2.3", 993),
    });
    ConnectionFlowGrid grid{ConnectionFlowList::make(slice, "", services).rows};
    const auto at = grid.columns(700);
    // The byte columns end at the trailing edge; the server takes the rest.
    EXPECT_NEAR(at.left[4] + at.width[4], 700, 0.5);
    for (std::size_t c = 1; c < 5; ++c)
        EXPECT_NEAR(at.left[c], at.left[c - 1] + at.width[c - 1] + ConnectionFlowGrid::columnSpacing, 0.01);
    // A row with a host is two lines high; the next starts 6 px under it.
    const double first = grid.rowHeight(grid.rows[0]);
    EXPECT_GT(first, grid.rowHeight(grid.rows[1]));
    EXPECT_DOUBLE_EQ(grid.heightForWidth(700), first + ConnectionFlowGrid::rowSpacing + grid.rowHeight(grid.rows[1]));
    const double server = at.left[1] + 4;
    EXPECT_EQ(grid.toolTipAt({server, 2}, {700, 100}), QStringLiteral("93.184.216.34"));
    EXPECT_EQ(grid.toolTipAt({server, first + ConnectionFlowGrid::rowSpacing + 2}, {700, 100}),
              QStringLiteral("17.1.2.3"));
    EXPECT_EQ(grid.toolTipAt({2, 2}, {700, 100}), QString());

    // Names too long for the width are shortened, the app's to two fifths of
    // what the other columns leave.
    grid.rows[0].app = QString(400, QLatin1Char('W'));
    grid.rows[0].server = QString(400, QLatin1Char('h'));
    const auto narrow = grid.columns(560);
    const double rest = 560 - (narrow.width[2] + narrow.width[3] + narrow.width[4] + 4 * 12);
    EXPECT_NEAR(narrow.width[0], rest * 0.4, 0.5);
    EXPECT_NEAR(narrow.left[4] + narrow.width[4], 560, 0.5);
}

// The view in a window of its own, with the map over the map tests' database.
struct LookBackView : ::testing::Test {
    test::PinnedLocale pinned{test::english24};
    test::TempDir dir;
    std::unique_ptr<GeoModel> geo;
    DashboardModel model;
    std::unique_ptr<ConnectionsLookBack> view;

    void SetUp() override {
        test::writeFixtureDatabase(dir.path());
        GeoModel::Environment environment;
        environment.dataFolder = dir.path();
        environment.download = [](std::filesystem::path, Date) -> QCoro::Task<void> { co_return; };
        geo = std::make_unique<GeoModel>(environment);
        ConnectionMapContext context;
        context.geo = geo.get();
        context.services = services;
        view = std::make_unique<ConnectionsLookBack>(model, context);
        view->resize(760, 900);
        view->show();
    }
    void choose(int id) { view->viewChoice()->button(id)->click(); }
};

TEST_F(LookBackView, TheListOrMapIsTheDashboardsChoice) {
    auto slice = std::make_shared<HistorySlice>(sliceOf(test::spanFlows()));
    view->setSlice(slice);
    EXPECT_FALSE(view->showsMap());
    EXPECT_EQ(view->map(), nullptr);
    EXPECT_EQ(view->list().count, QStringLiteral("100 of 163"));

    choose(1);
    EXPECT_TRUE(model.connectionsMap());
    ASSERT_NE(view->map(), nullptr);
    EXPECT_TRUE(view->map()->isVisible());
    view->map()->refreshNow();
    // The span's recorded flows, placed: a loopback flow counts among this
    // machine's networks, as only recorded flows do.
    const PlaceGrouping& all = view->map()->grouping();
    EXPECT_EQ(all.places.size(), 60u);
    EXPECT_EQ(all.onNetworks, 2);
    EXPECT_EQ(all.unplaced, 1);

    // The search narrows the map as the list; only local flows leave the
    // map without a place.
    view->setSearch(QStringLiteral(" SYNCTHING "));
    view->map()->refreshNow();
    EXPECT_EQ(view->map()->grouping().onNetworks, 1);
    view->setSearch(QStringLiteral("192.168.1.31"));
    view->map()->refreshNow();
    EXPECT_TRUE(view->map()->grouping().places.empty());
    EXPECT_EQ(view->map()->grouping().onNetworks, 1);

    // The same choice made elsewhere (the live page) turns this one too.
    model.setConnectionsMap(false);
    EXPECT_TRUE(view->viewChoice()->button(0)->isChecked());
    EXPECT_FALSE(view->map()->isVisible());
    EXPECT_EQ(view->list().count, QStringLiteral("1 of 1"));

    // Escape empties the search; a new slice keeps the search and choice.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view->searchField(), &escape);
    EXPECT_EQ(view->search(), QString());
    view->setSearch(QStringLiteral("thunderbird"));
    view->setSlice(std::make_shared<HistorySlice>(*slice));
    EXPECT_EQ(view->search(), QStringLiteral("thunderbird"));
    EXPECT_EQ(view->list().count, QStringLiteral("14 of 14"));
}

// The Connections page looking back holds the list or map only while the
// slice holds something: a span of flows without values, events or busiest
// apps counts as nothing recorded, as on every page.
TEST(ConnectionsLookBackPage, ShowsTheListOnlyOverASliceThatHoldsData) {
    test::PinnedLocale pinned(test::english24);
    DashboardModel model(DashboardPage::connections);
    model.jump(TimeScale::week);
    model.stepBack();
    PageContext context;
    context.model = &model;
    LookBackPage page(context, DashboardPage::connections);
    page.resize(760, 900);
    page.show();
    ASSERT_NE(page.connections(), nullptr);
    EXPECT_EQ(page.state(), LookBackState::reading);
    EXPECT_FALSE(page.connections()->isVisible());

    auto onlyFlows = std::make_shared<HistorySlice>(sliceOf(test::spanFlows()));
    model.setLookBack(onlyFlows);
    EXPECT_EQ(page.state(), LookBackState::nothingRecorded);
    EXPECT_FALSE(page.connections()->isVisible());

    auto withValues = std::make_shared<HistorySlice>(*onlyFlows);
    withValues->values[Metric::cpuUser()] = {{Date{2000}, 0.5}};
    model.setLookBack(withValues);
    EXPECT_EQ(page.state(), LookBackState::cards);
    EXPECT_TRUE(page.connections()->isVisible());
    EXPECT_EQ(page.connections()->list().count, QStringLiteral("100 of 163"));
    // The page's other pieces never stand on the Connections page.
    LookBackInputs inputs;
    inputs.page = DashboardPage::connections;
    inputs.slice = withValues;
    EXPECT_TRUE(lookBackCards(inputs).empty());
}

} // namespace
} // namespace tavrick
