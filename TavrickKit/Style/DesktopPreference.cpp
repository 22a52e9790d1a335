/*
 * Turns the settings portal's color-scheme value into an optional Appearance and emits changed()
 * when it differs from the one held. follow() subscribes to the portal's signal, then sends an
 * asynchronous query. The reply and later signals both go through fromColorScheme() into
 * setPreference(), so both are decoded alike. Until an answer arrives, preference() keeps what it
 * had.
 */
#include "Style/DesktopPreference.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QList>
#include <QPointer>

namespace tavrick {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceGroup = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";

// Read wraps the value in one more variant than ReadOne does.
QVariant unwrapped(QVariant value) {
    // Peels at most four layers, so the loop ends whatever the message holds. A 1 inside two
    // QDBusVariants takes two passes, and the third finds a plain type and stops.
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

DesktopPreference::DesktopPreference(QObject* parent) : QObject(parent) {}

std::optional<Appearance> DesktopPreference::fromColorScheme(const QVariant& value) {
    const QVariant plain = unwrapped(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    // A value that does not convert to a number states no preference, just as 0 or 3 does.
    if (!ok) return std::nullopt;
    if (scheme == 1) return Appearance::dark;
    if (scheme == 2) return Appearance::light;
    return std::nullopt;
}

void DesktopPreference::setPreference(std::optional<Appearance> preference) {
    // An equal value stops here, so a reply that repeats what a signal already told emits nothing.
    if (preference == preference_) return;
    preference_ = preference;
    emit changed();
}

void DesktopPreference::follow(const QDBusConnection& bus) {
    if (!bus.isConnected()) return;
    // connect() is not const, hence the copy. Subscribing before asking leaves no gap in which a
    // change could go unheard.
    QDBusConnection connection(bus);
    // The change is read from the whole message: QtDBus refuses, without a
    // word, to hook this signal to a slot taking (QString, QString, QDBusVariant).
    connection.connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                       QString::fromLatin1(portalInterface), QStringLiteral("SettingChanged"), this,
                       SLOT(portalSettingChanged(QDBusMessage)));
    // ReadOne first; portals older than its version 2 only know Read.
    auto ask = [connection, this](const char* method, auto&& orElse) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(portalService),
                                                           QString::fromLatin1(portalPath),
                                                           QString::fromLatin1(portalInterface),
                                                           QString::fromLatin1(method));
        call << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(colorSchemeKey);
        // With no answer in 5000 ms the watcher finishes with an error, which leads to orElse.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(connection).asyncCall(call, 5000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, orElse](QDBusPendingCallWatcher* finished) {
                    // Deleted later because the watcher is still emitting the signal that runs
                    // this.
                    finished->deleteLater();
                    const QDBusMessage reply = finished->reply();
                    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                        setPreference(fromColorScheme(reply.arguments().constFirst()));
                    else
                        orElse();
                });
    };
    // `ask` carries a bare `this`, so the object is checked before the second call. If Read fails
    // too, the preference stays as it was.
    QPointer<DesktopPreference> self(this);
    ask("ReadOne", [ask, self] {
        if (self) ask("Read", [] {});
    });
}

void DesktopPreference::portalSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // The signal covers other settings too, so group and key are compared. The size test comes
    // first because it guards the indexing.
    if (arguments.size() < 3 || arguments[0].toString() != QLatin1String(appearanceGroup) ||
        arguments[1].toString() != QLatin1String(colorSchemeKey))
        return;
    setPreference(fromColorScheme(arguments[2]));
}

} // namespace tavrick
