/*
 * Checks the two steps from a program's arguments to an action. Parsing sorts the arguments into
 * options, a dashboard page and a list of remaining words, which it keeps without judging them.
 * Routing then turns one such word into a page to open, a watched mac to open, or nothing.
 */
#include "Entry/LaunchArguments.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// One command line and the fields it should parse to. A page of nullopt with showDashboard set
// means the dashboard was asked for without a usable page name.
struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    bool fanReport;
    bool showDashboard;
    std::optional<std::string> page;
    bool installHelper;
    std::vector<std::string> urls;
};

TEST(LaunchArguments, OptionsMatchWholeArgumentsAndTheFirstDashboardOptionNamesThePage) {
    // A word after --show-dashboard is taken as the page only if it is a known name in lower case.
    // "cpu" is taken, while "Cpu" stays among the urls. Unknown words with a leading dash are
    // dropped and do not reach the urls.
    const std::vector<ArgumentsCase> cases = {
        {"nothing", {}, false, false, std::nullopt, false, {}},
        {"fan report among others", {"--install-helper", "--fan-report", "--show-dashboard"}, true, true,
         std::nullopt, true, {}},
        {"page after the option", {"--show-dashboard", "cpu"}, false, true, "cpu", false, {}},
        {"option last", {"--show-dashboard"}, false, true, std::nullopt, false, {}},
        {"capitalised page", {"--show-dashboard", "Cpu"}, false, true, std::nullopt, false, {"Cpu"}},
        {"option after the option", {"--show-dashboard", "--install-helper"}, false, true, std::nullopt, true, {}},
        {"only the first names the page",
         {"--show-dashboard", "--show-dashboard", "week"}, false, true, std::nullopt, false, {"week"}},
        {"prefixes do not count", {"--fan-report=1", "--show-dashboard-x", "-install-helper"}, false, false,
         std::nullopt, false, {}},
        {"a URL from the desktop entry", {"tavrick://dashboard/processes"}, false, false, std::nullopt, false,
         {"tavrick://dashboard/processes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchArguments parsed = LaunchArguments::parse(c.arguments);
        EXPECT_EQ(parsed.fanReport, c.fanReport);
        EXPECT_EQ(parsed.showDashboard, c.showDashboard);
        EXPECT_EQ(parsed.dashboardPage, c.page);
        EXPECT_EQ(parsed.installHelper, c.installHelper);
        EXPECT_EQ(parsed.urls, c.urls);
    }
}

TEST(LaunchArguments, UrlsRouteToAPageOrAWatchedMacOrNothing) {
    const QUuid mac = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The first non-empty part of the path names the page, so "//cpu/extra" gives cpu, and a
    // missing or unknown name gives the overview. The host matters only when it is "mac", where a
    // bad id gives nothing. Ids match in either case but not in braces, though QUuid itself reads
    // those, and the scheme has to be in lower case.
    const std::vector<std::pair<std::string, std::optional<UrlAction>>> cases = {
        {"tavrick://dashboard/processes", OpenDashboardPage{"processes"}},
        {"tavrick://anything/week", OpenDashboardPage{"week"}},
        {"tavrick:///connections", OpenDashboardPage{"connections"}},
        {"tavrick://dashboard//cpu/extra", OpenDashboardPage{"cpu"}},
        {"tavrick://dashboard", OpenDashboardPage{"overview"}},
        {"tavrick://dashboard/Processes", OpenDashboardPage{"overview"}},
        {"tavrick://dashboard/nothing", OpenDashboardPage{"overview"}},
        {"tavrick://mac/6F9619FF-8B86-D011-B42D-00C04FC964FF", OpenWatchedMac{mac}},
        {"tavrick://mac/6f9619ff-8b86-d011-b42d-00c04fc964ff", OpenWatchedMac{mac}},
        {"tavrick://mac/", std::nullopt},
        {"tavrick://mac/not-a-uuid", std::nullopt},
        {"tavrick://mac/{6F9619FF-8B86-D011-B42D-00C04FC964FF}", std::nullopt},
        {"Tavrick://dashboard/cpu", std::nullopt},
        {"http://dashboard/cpu", std::nullopt},
        {"dashboard/cpu", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, expected] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(routeUrl(url), expected);
    }
}

} // namespace
} // namespace tavrick
