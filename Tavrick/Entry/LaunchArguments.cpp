/*
 * Turns the launch arguments into flags, a page name and possible URLs, and turns a URL into the
 * page or watched machine it asks for. Parsing does not judge the URLs; that is left to the
 * routing, which shares the list of page names with the parser.
 */
#include "Entry/LaunchArguments.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace tavrick {

LaunchArguments LaunchArguments::parse(const std::vector<std::string>& arguments) {
    LaunchArguments parsed;
    bool pageTaken = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == fanReportOption) {
            parsed.fanReport = true;
        } else if (argument == installHelperOption) {
            parsed.installHelper = true;
        } else if (argument == showDashboardOption) {
            parsed.showDashboard = true;
            // Only the first occurrence names the page; a following argument
            // that is not a page name is left for the rest of the line.
            if (!pageTaken && i + 1 < arguments.size() && isDashboardPage(arguments[i + 1])) {
                parsed.dashboardPage = arguments[i + 1];
                // Steps over the page name, which would otherwise be collected as a URL as well.
                ++i;
            }
            // Set even when no page followed: "--show-dashboard --show-dashboard cpu" leaves the
            // page empty and puts "cpu" among the URLs.
            pageTaken = true;
        } else if (!argument.empty() && argument.front() != '-') {
            parsed.urls.push_back(argument);
        }
    }
    return parsed;
}

const std::vector<std::string>& dashboardPageNames() {
    static const std::vector<std::string> names = {"overview", "week",    "cpu",   "gpu",       "memory",     "disk",
                                                   "network",  "sensors", "power", "processes", "connections"};
    return names;
}

bool isDashboardPage(const std::string& name) {
    const auto& names = dashboardPageNames();
    // The match is exact and minds case: "cpu" is a page, "CPU" is not.
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<UrlAction> routeUrl(const std::string& text) {
    // The scheme must be exactly "tavrick"; QUrl would lower-case it.
    const auto colon = text.find(':');
    if (colon == std::string::npos || text.compare(0, colon, "tavrick") != 0) return std::nullopt;
    const QUrl url(QString::fromStdString(text), QUrl::TolerantMode);
    if (!url.isValid()) return std::nullopt;

    const QStringList components = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const std::optional<std::string> argument =
        components.isEmpty() ? std::nullopt : std::optional<std::string>(components.front().toStdString());

    if (url.host(QUrl::FullyEncoded) == QLatin1String("mac")) {
        // The pattern is stricter than QUuid::fromString(), which also takes a UUID in braces and
        // answers a null one for text it cannot read.
        static const QRegularExpression uuidForm(
            QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
        if (!argument || !uuidForm.match(QString::fromStdString(*argument)).hasMatch()) return std::nullopt;
        return OpenWatchedMac{QUuid::fromString(QString::fromStdString(*argument))};
    }
    // Hosts other than "mac" are not told apart, so the first path component alone picks the page.
    if (argument && isDashboardPage(*argument)) return OpenDashboardPage{*argument};
    return OpenDashboardPage{"overview"};
}

} // namespace tavrick
