#pragma once

#include "Entry/LaunchArguments.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace tavrick {

class HelperService;

// Acts on what a launch asks for: the URLs of the "tavrick" scheme, the
// dashboard option, the helper's installation and a reopen. A second launch's
// arguments reach the running application here too. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // How the application acts; each default says in the log what it would
    // do until the window it needs exists.
    struct Actions {
        std::function<void(const std::string& page)> openDashboardPage;
        std::function<void(const QUuid& mac)> openWatchedMac;
        // Opens the window "dashboard" when there is none to bring forward.
        std::function<void()> openDashboardWindow;
        // The helper's client and its installation (one pkexec prompt).
        HelperService* helper = nullptr;
        std::function<QCoro::Task<void>()> installHelper;
    };

    explicit AppDelegate(Actions actions, QObject* parent = nullptr);

    // Acts on the URLs in the order given; each one that is usable acts.
    void open(const std::vector<std::string>& urls);
    // With visible windows: true and nothing else. Otherwise brings the
    // first window named "dashboard…" forward, or opens the dashboard, then
    // activates the application and answers false.
    bool reopen(bool hasVisibleWindows);
    // Installs the helper unless it is installed already for this build.
    QCoro::Task<void> installHelper();

    // What the application does once it has started with `arguments`.
    void launched(const LaunchArguments& arguments);
    // What a second launch handed over: its URLs, its options, or a reopen
    // when it asked for nothing.
    void handOver(const LaunchArguments& arguments);

    // Whether the application shows a window other than its tray's.
    static bool hasVisibleWindows();

private:
    void run(const UrlAction& action);

    Actions actions_;
};

} // namespace tavrick
