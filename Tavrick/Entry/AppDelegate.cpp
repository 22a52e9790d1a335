/*
 * Turns what a launch carries into calls on the functions in Actions. launched() takes a launch's
 * arguments directly; handOver() passes a second launch's arguments to it, or falls back to
 * reopen() when they ask for nothing. URLs are parsed by routeUrl and dispatched by run(), while
 * installHelper() is a coroutine that first looks at which copy of the helper is installed.
 */
#include "Entry/AppDelegate.h"

#include "App/Services/HelperService.h"
#include "Support/Log.h"

#include <QApplication>
#include <QWidget>

#include <QCoro/QCoroTask>

namespace tavrick {

// Fills the three window actions left empty with ones that only log, so the other methods call
// them without a test. The helper and installHelper get no such default, which is why
// installHelper() tests both.
AppDelegate::AppDelegate(Actions actions, QObject* parent) : QObject(parent), actions_(std::move(actions)) {
    if (!actions_.openDashboardPage)
        actions_.openDashboardPage = [](const std::string& page) {
            qCInfo(logApp, "Dashboard page %s asked for; the dashboard is not part of this build", page.c_str());
        };
    if (!actions_.openWatchedMac)
        actions_.openWatchedMac = [](const QUuid& mac) {
            qCInfo(logApp, "Watched computer %s asked for; the dashboard is not part of this build",
                   qPrintable(mac.toString(QUuid::WithoutBraces)));
        };
    if (!actions_.openDashboardWindow)
        actions_.openDashboardWindow = [] { qCInfo(logApp, "Reopened; no window to bring forward"); };
}

void AppDelegate::open(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        // A URL that routeUrl turns down gives no action and is skipped; those after it still act.
        if (auto action = routeUrl(url)) run(*action);
    }
}

void AppDelegate::run(const UrlAction& action) {
    if (const auto* page = std::get_if<OpenDashboardPage>(&action))
        actions_.openDashboardPage(page->page);
    else if (const auto* mac = std::get_if<OpenWatchedMac>(&action))
        actions_.openWatchedMac(mac->id);
}

bool AppDelegate::reopen(bool visibleWindows) {
    if (visibleWindows) return true;
    QWidget* dashboard = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName().startsWith(QLatin1String("dashboard"))) {
            dashboard = window;
            break;
        }
    }
    // Hidden, covered or unfocused, the window needs all three calls: show, raise, then activate.
    if (dashboard) {
        dashboard->show();
        dashboard->raise();
        dashboard->activateWindow();
    } else {
        actions_.openDashboardWindow();
    }
    return false;
}

QCoro::Task<void> AppDelegate::installHelper() {
    if (!actions_.helper || !actions_.installHelper) co_return;
    // The refresh must finish before state() and installedCopy() are read, or the choice below
    // would rest on an older answer.
    co_await actions_.helper->refresh();
    // Not installed, waiting for approval and failed all install again; so
    // does a helper installed for another build, which then serves this one.
    if (actions_.helper->state() == HelperService::State::installed) {
        switch (actions_.helper->installedCopy()) {
        case HelperService::InstalledCopy::thisProgram:
            co_return;
        case HelperService::InstalledCopy::sameBuild:
            qCInfo(logApp, "The helper is installed for this build, and serves only its installed copy: start "
                           "that copy to use it");
            co_return;
        case HelperService::InstalledCopy::replaced:
            qCInfo(logApp, "The helper serves the Tavrick installed since this one started: start Tavrick again "
                           "to use it");
            co_return;
        case HelperService::InstalledCopy::otherBuild:
            qCInfo(logApp, "Installing this build for the helper, in place of the copy it serves");
            break;
        }
    } else {
        qCInfo(logApp, "Installing the helper as asked on the command line");
    }
    co_await actions_.installHelper();
}

void AppDelegate::launched(const LaunchArguments& arguments) {
    if (arguments.showDashboard) actions_.openDashboardPage(arguments.dashboardPage.value_or("overview"));
    // Runs on its own: at its first suspension control returns here, so the URLs are opened
    // without waiting for the installation. Nothing is done when it ends, hence the empty
    // callback.
    if (arguments.installHelper) QCoro::connect(installHelper(), this, [] {});
    open(arguments.urls);
}

void AppDelegate::handOver(const LaunchArguments& arguments) {
    if (!arguments.asksForSomething()) {
        reopen(hasVisibleWindows());
        return;
    }
    launched(arguments);
}

bool AppDelegate::hasVisibleWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Popups and tooltips are top-level widgets too. Counted, an open menu would make reopen()
        // answer true and leave the dashboard closed.
        if (window->isVisible() && window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip)
            return true;
    }
    return false;
}

} // namespace tavrick
