/*
 * Sets widget palettes from the stored appearance, which is read anew at each application, so a
 * changed setting reaches a window at the next apply() or when it next gains focus. Both paths end
 * in applyTo(), which leaves the tray's windows alone.
 */
#include "App/Entry/WindowAppearance.h"

#include "App/Settings/AppSettings.h"
#include "Components/Style/ThemeColor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>
#include <QWindow>

namespace tavrick {

WindowAppearance::WindowAppearance(const SettingsStore& settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

bool WindowAppearance::isStatusItemWindow(const QWidget* window) {
    const QLatin1String className(window->metaObject()->className());
    return QString(className).contains(QLatin1String("StatusBar")) ||
           QString(className).contains(QLatin1String("SystemTrayIcon")) ||
           window->property(statusItemProperty).toBool();
}

void WindowAppearance::apply(QWidget* window) const {
    if (window) {
        applyTo(window);
        return;
    }
    // Top-level widgets exist only under a QApplication; with a plain core or GUI application
    // there is nothing to go through.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (QWidget* each : QApplication::topLevelWidgets()) applyTo(each);
}

void WindowAppearance::applyTo(QWidget* window) const {
    if (!window || isStatusItemWindow(window)) return;
    switch (currentAppAppearance(settings_)) {
    case AppAppearance::system:
        // An empty palette sets nothing, so the window inherits the
        // application's palette again.
        window->setPalette(QPalette());
        break;
    case AppAppearance::light:
        window->setPalette(applicationPalette(Appearance::light));
        break;
    case AppAppearance::dark:
        window->setPalette(applicationPalette(Appearance::dark));
        break;
    }
}

void WindowAppearance::observeActiveWindows() {
    // A second connection would apply the palette twice for each focus change.
    if (observing_) return;
    observing_ = true;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return;
    connect(application, &QGuiApplication::focusWindowChanged, this, &WindowAppearance::windowActivated);
}

void WindowAppearance::windowActivated(QWindow* window) const {
    if (!window) return;
    // Qt reports the focused QWindow, but the palette belongs to the widget, so the widget owning
    // that window is searched for. A widget not yet given a native window has a null handle and
    // cannot match, as null was turned away above.
    for (QWidget* each : QApplication::topLevelWidgets()) {
        if (each->windowHandle() == window) {
            applyTo(each);
            return;
        }
    }
}

} // namespace tavrick
