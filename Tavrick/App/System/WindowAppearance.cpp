/*
 * Works out one Appearance from the setting, then the desktop's preference, then the platform, and
 * puts the matching palette on top-level widgets. apply() goes over the open windows when a source
 * changes, windowActivated() handles the window that gains focus, and eventFilter() dresses a
 * window as it shows, with the same exception for the tray. No route keeps the result: each asks
 * effectiveAppearance() again, so after a changed setting a call to apply() is enough to bring
 * open windows up to date.
 */
#include "App/System/WindowAppearance.h"

#include "App/Settings/AppSettings.h"
#include "Style/PlatformAppearance.h"
#include "Style/PopupPalette.h"
#include "Style/ThemeColor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace tavrick {

namespace {

WindowAppearance*& sharedInstance() {
    static WindowAppearance* instance = nullptr;
    return instance;
}

} // namespace

WindowAppearance::WindowAppearance(const SettingsStore& settings, QObject* parent)
    : QObject(parent), settings_(settings), platform_(new PlatformAppearance(this)) {
    if (!sharedInstance()) sharedInstance() = this;
    // The signal goes out whatever the setting is, but windows are repainted only under `system`:
    // with `light` or `dark` the preference has no say in effectiveAppearance().
    connect(&desktop_, &DesktopPreference::changed, this, [this] {
        emit desktopPreferenceChanged();
        if (currentAppAppearance(settings_) == AppAppearance::system) apply();
    });
    // The platform is the last fallback in effectiveAppearance(), so its change matters only when
    // the desktop states no preference.
    connect(platform_, &PlatformAppearance::changed, this, [this] {
        if (currentAppAppearance(settings_) == AppAppearance::system && !desktop_.preference()) apply();
    });
}

WindowAppearance::~WindowAppearance() {
    // Only the registered instance clears the pointer; a second one going away leaves shared() as
    // it was.
    if (sharedInstance() == this) sharedInstance() = nullptr;
}

WindowAppearance* WindowAppearance::shared() { return sharedInstance(); }

void WindowAppearance::applyToWindow(QWidget* window) {
    if (WindowAppearance* instance = shared(); instance && window) instance->apply(window);
}

bool WindowAppearance::isStatusItemWindow(const QWidget* window) {
    const QLatin1String className(window->metaObject()->className());
    return QString(className).contains(QLatin1String("StatusBar")) ||
           QString(className).contains(QLatin1String("SystemTrayIcon")) ||
           window->property(statusItemProperty).toBool();
}

Appearance WindowAppearance::effectiveAppearance() const {
    switch (currentAppAppearance(settings_)) {
    case AppAppearance::light: return Appearance::light;
    case AppAppearance::dark: return Appearance::dark;
    case AppAppearance::system: break;
    }
    return desktop_.preference().value_or(PlatformAppearance::current());
}

void WindowAppearance::apply(QWidget* window) const {
    if (window) {
        applyTo(window);
        return;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (QWidget* each : QApplication::topLevelWidgets()) applyTo(each);
}

void WindowAppearance::applyTo(QWidget* window) const {
    // The null test has to come first, since isStatusItemWindow() dereferences its argument.
    if (!window || isStatusItemWindow(window)) return;
    window->setPalette(applicationPalette(effectiveAppearance()));
}

void WindowAppearance::observeActiveWindows() {
    if (observing_) return;
    observing_ = true;
    // A menu opened from a window takes that window's palette; one without
    // a window takes the appearance's.
    dressPopups([self = QPointer<const WindowAppearance>(this)] {
        // The callback can outlive this object; the QPointer then reads null and the platform's
        // appearance stands in.
        return applicationPalette(self ? self->effectiveAppearance() : PlatformAppearance::current());
    });
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return;
    // Installed on the application, the filter sees the events of every object on the main thread,
    // which is why eventFilter() tests the event type before anything else.
    application->installEventFilter(this);
    connect(application, &QGuiApplication::focusWindowChanged, this, &WindowAppearance::windowActivated);
}

bool WindowAppearance::eventFilter(QObject* watched, QEvent* event) {
    // Shown, not yet drawn: the palette is in place for the first frame.
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow()) return false;
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || qobject_cast<QMenu*>(widget)) return false;
    const QPalette wanted = applicationPalette(effectiveAppearance());
    // Setting a palette sends change events down to the children, so a window that already has the
    // wanted one is left alone.
    if (!isStatusItemWindow(widget) && widget->palette() != wanted) widget->setPalette(wanted);
    return false;
}

void WindowAppearance::windowActivated(QWindow* window) const {
    if (!window) return;
    for (QWidget* each : QApplication::topLevelWidgets()) {
        // Focus is reported as a QWindow, so the widget is found through its native handle; a
        // widget not yet given one has a null handle and cannot match.
        if (each->windowHandle() == window) {
            applyTo(each);
            return;
        }
    }
}

void WindowAppearance::followDesktop(const QDBusConnection& bus) { desktop_.follow(bus); }

} // namespace tavrick
