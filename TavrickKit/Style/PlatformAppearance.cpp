/*
 * Derives light or dark from the application's palette and relays that palette's change events as
 * changed(). The filter is installed in the constructor, so an object made before the
 * QGuiApplication hears nothing.
 */
#include "Style/PlatformAppearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace tavrick {

PlatformAppearance::PlatformAppearance(QObject* parent) : QObject(parent) {
    // Qt tells of a new palette only by an event to the application.
    if (QCoreApplication* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        application->installEventFilter(this);
}

Appearance PlatformAppearance::current() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return Appearance::light;
    return appearanceOf(QGuiApplication::palette());
}

bool PlatformAppearance::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed: the application still handles it.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) emit changed();
    return QObject::eventFilter(watched, event);
}

} // namespace tavrick
