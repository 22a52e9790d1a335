/*
 * Ties one dashboard model to at most one live window. A request for a page goes to the model,
 * which records it and calls back through openWindow into showWindow(), where a window is built if
 * none is alive and then brought forward.
 */
#include "Dashboard/DashboardController.h"

#include "App/Monitor/Monitor.h"

#include <QTimer>

#include <malloc.h>

namespace tavrick {

DashboardController::DashboardController(Monitor& monitor, DashboardWindow::Environment window,
                                         std::optional<DashboardPage> initial, QObject* parent)
    : QObject(parent), monitor_(monitor), environment_(std::move(window)) {
    DashboardModel::Environment environment;
    environment.openWindow = [this] { showWindow(); };
    model_ = std::make_unique<DashboardModel>(initial, std::move(environment));
    // An archive given by the caller wins over the monitor's.
    if (!environment_.loading.archive) environment_.loading.archive = monitor_.archive();
}

// The window was handed a reference to the model, so it must go while model_ still lives.
DashboardController::~DashboardController() { delete window_.data(); }

void DashboardController::show(const std::string& page) {
    show(dashboardPageFromRawValue(page).value_or(DashboardPage::overview));
}

void DashboardController::showWindow() {
    // The QPointer reads null again once the window is destroyed, so the next call builds a new
    // one.
    if (!window_) {
        window_ = new DashboardWindow(*model_, monitor_, environment_);
        // A closed window gives its memory back to the system, not only to
        // the allocator's free lists.
        connect(window_, &QObject::destroyed, this, [] { QTimer::singleShot(0, [] { malloc_trim(0); }); });
        window_->show();
    }
    if (window_->isMinimized()) window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace tavrick
