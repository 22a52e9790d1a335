#include "App/System/WindowAppearance.h"

#include "App/Settings/AppSettings.h"
#include "Style/PlatformAppearance.h"
#include "Style/PopupPalette.h"
#include "Style/ThemeColor.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace tavrick {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceGroup = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";

WindowAppearance*& sharedInstance() {
    static WindowAppearance* instance = nullptr;
    return instance;
}

// Read wraps the value in one more variant than ReadOne does.
QVariant unwrapped(QVariant value) {
    for (int depth = 0; depth < 4; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const auto argument = value.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::VariantType) break;
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
        } else
            break;
    }
    return value;
}

} // namespace

WindowAppearance::WindowAppearance(const SettingsStore& settings, QObject* parent)
    : QObject(parent), settings_(settings), platform_(new PlatformAppearance(this)) {
    if (!sharedInstance()) sharedInstance() = this;
    connect(platform_, &PlatformAppearance::changed, this, [this] {
        if (currentAppAppearance(settings_) == AppAppearance::system && !desktop_) apply();
    });
}

WindowAppearance::~WindowAppearance() {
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
    return desktop_.value_or(PlatformAppearance::current());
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
    if (!window || isStatusItemWindow(window)) return;
    window->setPalette(applicationPalette(effectiveAppearance()));
}

void WindowAppearance::observeActiveWindows() {
    if (observing_) return;
    observing_ = true;
    // A menu opened from a window takes that window's palette; one without
    // a window takes the appearance's.
    dressPopups([self = QPointer<const WindowAppearance>(this)] {
        return applicationPalette(self ? self->effectiveAppearance() : PlatformAppearance::current());
    });
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return;
    connect(application, &QGuiApplication::focusWindowChanged, this, &WindowAppearance::windowActivated);
}

void WindowAppearance::windowActivated(QWindow* window) const {
    if (!window) return;
    for (QWidget* each : QApplication::topLevelWidgets()) {
        if (each->windowHandle() == window) {
            applyTo(each);
            return;
        }
    }
}

std::optional<Appearance> WindowAppearance::preferenceFromColorScheme(const QVariant& value) {
    const QVariant plain = unwrapped(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return Appearance::dark;
    if (scheme == 2) return Appearance::light;
    return std::nullopt;
}

void WindowAppearance::setDesktopPreference(std::optional<Appearance> preference) {
    if (preference == desktop_) return;
    desktop_ = preference;
    emit desktopPreferenceChanged();
    if (currentAppAppearance(settings_) == AppAppearance::system) apply();
}

void WindowAppearance::followDesktop(const QDBusConnection& bus) {
    if (!bus.isConnected()) return;
    QDBusConnection connection(bus);
    connection.connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                       QString::fromLatin1(portalInterface), QStringLiteral("SettingChanged"), this,
                       SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    // ReadOne first; portals older than its version 2 only know Read.
    auto ask = [connection, this](const char* method, auto&& orElse) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(portalService),
                                                           QString::fromLatin1(portalPath),
                                                           QString::fromLatin1(portalInterface),
                                                           QString::fromLatin1(method));
        call << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(colorSchemeKey);
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(connection).asyncCall(call, 5000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, orElse](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    const QDBusMessage reply = finished->reply();
                    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                        setDesktopPreference(preferenceFromColorScheme(reply.arguments().constFirst()));
                    else
                        orElse();
                });
    };
    QPointer<WindowAppearance> self(this);
    ask("ReadOne", [ask, self] {
        if (self) ask("Read", [] {});
    });
}

void WindowAppearance::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != QLatin1String(appearanceGroup) || key != QLatin1String(colorSchemeKey)) return;
    setDesktopPreference(preferenceFromColorScheme(value.variant()));
}

} // namespace tavrick
