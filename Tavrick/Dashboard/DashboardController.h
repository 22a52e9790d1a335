#pragma once

#include "Dashboard/DashboardModel.h"
#include "Dashboard/DashboardWindow.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace tavrick {

class Monitor;

// The one way into the dashboard for the rest of the application: the menu
// window's footer, "tavrick:" URLs, notifications, the command line and a
// second launch all call show(). It owns the run's one DashboardModel and
// makes the window when it is needed; a second open raises the window.
class DashboardController : public QObject {
    Q_OBJECT
public:
    DashboardController(Monitor& monitor, DashboardWindow::Environment window,
                        std::optional<DashboardPage> initial = DashboardPage::overview, QObject* parent = nullptr);
    ~DashboardController() override;

    DashboardModel& model() { return *model_; }
    // Shows the page for this machine and brings the window forward.
    void show(DashboardPage page) { model_->open(page); }
    // A page by its raw name; the Overview for a name that is no page.
    void show(const std::string& page);
    void showRemote(const QUuid& id) { model_->openRemote(id); }
    // Opens the window on the model's page, or raises the open one.
    void showWindow();
    // The open window, if any.
    DashboardWindow* window() const { return window_; }

private:
    Monitor& monitor_;
    DashboardWindow::Environment environment_;
    std::unique_ptr<DashboardModel> model_;
    QPointer<DashboardWindow> window_;
};

} // namespace tavrick
