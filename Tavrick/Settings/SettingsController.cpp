#include "Settings/SettingsController.h"

#include "App/System/WindowAppearance.h"
#include "Settings/SettingsWindow.h"
#include "Support/Log.h"

#include <QPointer>
#include <QScrollArea>
#include <QTabWidget>

namespace tavrick {

namespace {

struct Held {
    std::optional<SettingsContext> context;
    QPointer<SettingsWindow> window;
    // Counts the installs; the current one's holder ends it.
    std::uint64_t generation = 0;
};

Held& held() {
    static Held state;
    return state;
}

void bringForward(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

// The window and its sheets go now, not later: what they point at may go
// next.
void closeNow(Held& state) {
    if (SettingsWindow* window = state.window) {
        state.window = nullptr;
        delete window;
    }
}

} // namespace

SettingsController::Installed& SettingsController::Installed::operator=(Installed&& other) noexcept {
    if (this != &other) {
        release();
        generation_ = std::exchange(other.generation_, 0);
    }
    return *this;
}

void SettingsController::Installed::release() {
    Held& state = held();
    if (generation_ == 0 || generation_ != state.generation) return;
    generation_ = 0;
    closeNow(state);
    state.context.reset();
}

SettingsController::Installed SettingsController::install(const SettingsContext& context) {
    Held& state = held();
    // A window made with other objects does not go on with these.
    closeNow(state);
    state.context = context;
    return Installed(++state.generation);
}

bool SettingsController::isInstalled() { return held().context.has_value(); }

void SettingsController::show(std::optional<SettingsModel::Tab> tab) {
    if (tab) SettingsModel::shared().setTab(*tab);
    Held& state = held();
    if (!state.context || !state.context->settings) {
        qCWarning(logApp, "Settings asked for before the application set them up");
        return;
    }
    if (!state.window) {
        state.window = new SettingsWindow(*state.context);
        // A closed window gives its memory back; the tab stays in the model.
        state.window->setAttribute(Qt::WA_DeleteOnClose);
        // In the appearance every window of the application has now.
        WindowAppearance::applyToWindow(state.window);
    }
    bringForward(state.window);
    qCInfo(logApp, "Settings window shown");
}

bool SettingsController::raiseIfShown() {
    SettingsWindow* open = held().window;
    if (!open || !open->isVisible()) return false;
    bringForward(open);
    return true;
}

void SettingsController::showControl(const QString& objectName) {
    show();
    SettingsWindow* open = held().window;
    if (!open) return;
    auto* control = open->findChild<QWidget*>(objectName);
    if (!control) return;
    QTabWidget* tabs = open->tabs();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(control)) tabs->setCurrentIndex(i);
    for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(control);
    control->setFocus(Qt::OtherFocusReason);
}

SettingsWindow* SettingsController::window() { return held().window; }

} // namespace tavrick
