#pragma once

#include <QUuid>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavrick {

// The command line of the application. Options are matched by exact,
// whole-argument equality; every argument that is not an option is kept as a
// possible URL (the desktop entry hands a "tavrick:" URL over as one).
struct LaunchArguments {
    static constexpr const char* fanReportOption = "--fan-report";
    static constexpr const char* showDashboardOption = "--show-dashboard";
    static constexpr const char* installHelperOption = "--install-helper";

    bool fanReport = false;
    bool showDashboard = false;
    // The page named right after the first "--show-dashboard", when it is a page name.
    std::optional<std::string> dashboardPage;
    bool installHelper = false;
    std::vector<std::string> urls;

    // `arguments` without the program's name.
    static LaunchArguments parse(const std::vector<std::string>& arguments);

    // Whether the arguments ask for anything; a launch that asks for nothing
    // reopens the running application.
    bool asksForSomething() const { return showDashboard || installHelper || !urls.empty(); }
};

// The raw values of the dashboard's pages, in the order of the sidebar.
const std::vector<std::string>& dashboardPageNames();
bool isDashboardPage(const std::string& name);

// What a "tavrick:" URL asks for.
struct OpenDashboardPage {
    std::string page;
    bool operator==(const OpenDashboardPage&) const = default;
};
struct OpenWatchedMac {
    QUuid id;
    bool operator==(const OpenWatchedMac&) const = default;
};
using UrlAction = std::variant<OpenDashboardPage, OpenWatchedMac>;

// Nothing for a URL of another scheme (or none) and for a "mac" URL without
// a UUID in its standard textual form; the overview for a page name that is
// missing or unknown.
std::optional<UrlAction> routeUrl(const std::string& url);

} // namespace tavrick
