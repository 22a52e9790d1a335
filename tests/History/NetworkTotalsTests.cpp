#include "History/Network/NetworkTotals.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrick {
namespace {

using App = CulpritRanking::App;

NetTopProcess netRow(std::int32_t pid, std::string name, std::uint64_t in, std::uint64_t out) {
    return NetTopProcess{std::move(name), pid, in, out, {}};
}

const Date totalsStart{7.5e8};

TEST(NetworkTotals, RatesPerAppBetweenTwoCalls) {
    const CulpritRanking::Apps apps = {
        {100, {"firefox", "/usr/lib/firefox/firefox"}},
        {101, {"firefox", "/usr/lib/firefox/firefox"}},
        {200, {"mail", std::nullopt}},
    };
    NetworkTotals totals;
    // The first call only records.
    EXPECT_TRUE(totals.rates({netRow(100, "firefox", 1000, 0), netRow(101, "Web Content", 0, 0), netRow(200, "mail", 50, 50),
                              netRow(300, "sync", 10, 0)},
                             apps, totalsStart)
                    .empty());
    EXPECT_EQ(totals.previousDate, totalsStart);
    EXPECT_EQ(totals.previous.at("100.firefox"), 1000u);

    const auto rates = totals.rates(
        {
            netRow(100, "firefox", 4000, 1000), // +4000 in 60 s
            netRow(101, "Web Content", 1000, 1000), // +2000, same app
            netRow(200, "mail", 40, 40), // went down: nothing
            netRow(300, "sync", 610, 0), // not in the app table
            netRow(400, "new", 9999, 0), // first seen: nothing yet
        },
        apps, totalsStart.adding(60));
    const CulpritRanking::Values expected = {
        {{"firefox", "/usr/lib/firefox/firefox"}, 100},
        {{"sync", std::nullopt}, 10},
    };
    EXPECT_EQ(rates, expected);
}

TEST(NetworkTotals, KeysAreProcessIdAndName) {
    NetworkTotals totals;
    totals.rates({netRow(10, "a", 100, 0), netRow(11, "b", 100, 0)}, {}, totalsStart);
    EXPECT_EQ(totals.previous, (std::unordered_map<std::string, std::uint64_t>{{"10.a", 100}, {"11.b", 100}}));
    // The same id under another name is another process: nothing to compare.
    // Process 11 was not seen and is forgotten.
    auto rates = totals.rates({netRow(10, "other", 200, 0)}, {}, totalsStart.adding(10));
    EXPECT_TRUE(rates.empty());
    EXPECT_EQ(totals.previous, (std::unordered_map<std::string, std::uint64_t>{{"10.other", 200}}));
    rates = totals.rates({netRow(11, "b", 300, 0)}, {}, totalsStart.adding(20));
    EXPECT_TRUE(rates.empty());
}

TEST(NetworkTotals, ACallNotLaterThanThePreviousOnlyRecords) {
    NetworkTotals totals;
    totals.rates({netRow(1, "a", 100, 0)}, {}, totalsStart);
    EXPECT_TRUE(totals.rates({netRow(1, "a", 200, 0)}, {}, totalsStart).empty());
    // The clock went back: still only recorded, and the date follows it.
    EXPECT_TRUE(totals.rates({netRow(1, "a", 300, 0)}, {}, totalsStart.adding(-30)).empty());
    EXPECT_EQ(totals.previousDate, totalsStart.adding(-30));
    // The next call compares with the counters of the call before it.
    auto rates = totals.rates({netRow(1, "a", 600, 0)}, {}, totalsStart.adding(0));
    EXPECT_EQ(rates, (CulpritRanking::Values{{{"a", std::nullopt}, 10}}));
}

TEST(NetworkTotals, NamesFromTheTableAreMadePrintable) {
    NetworkTotals totals;
    const std::string raw = "mail,\"x\"\n\x1b\u202E" + std::string(200, 'z');
    totals.rates({netRow(5, raw, 0, 0)}, {}, totalsStart);
    auto rates = totals.rates({netRow(5, raw, 60, 0)}, {}, totalsStart.adding(60));
    ASSERT_EQ(rates.size(), 1u);
    const App& app = rates.begin()->first;
    EXPECT_EQ(app.name, "mail,\"x\"" + std::string(120, 'z'));
    EXPECT_EQ(app.path, std::nullopt);
    EXPECT_EQ(rates.begin()->second, 1);
}

TEST(NetworkTotals, CountersAtTheTopOfTheRangeDoNotWrap) {
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    NetworkTotals totals;
    totals.rates({netRow(1, "a", top - 100, 0)}, {}, totalsStart);
    // The true sum passes the range: it stays at the top rather than
    // wrapping round to a small number.
    auto rates = totals.rates({netRow(1, "a", top - 100, 1000)}, {}, totalsStart.adding(10));
    EXPECT_EQ(totals.previous.at("1.a"), top);
    EXPECT_EQ(rates, (CulpritRanking::Values{{{"a", std::nullopt}, 10}}));
}

} // namespace
} // namespace tavrick
