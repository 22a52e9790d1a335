#include "App/System/PowerProfileWatcher.h"

#include "App/AppLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

#include <array>

namespace tavrick {

namespace {

struct ProfileService {
    const char* name;
    const char* path;
    const char* interface;
};

// The daemon's name since version 0.20, then the name it had before (which
// it still owns as well, and which other services offering the same
// interface took).
constexpr std::array<ProfileService, 2> profileServices = {{
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
     "org.freedesktop.UPower.PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
}};

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString activeProfile = QStringLiteral("ActiveProfile");

// A property's value as Get hands it over, inside its variant.
QVariant unwrapped(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusVariant>()) return value.value<QDBusVariant>().variant();
    return value;
}

// A profile name as the service could send it: short plain text only.
std::optional<std::string> profileName(const QVariant& value) {
    if (value.userType() != QMetaType::QString) return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty() || text.size() > 64) return std::nullopt;
    for (const QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) return std::nullopt;
    return text.toStdString();
}

} // namespace

PowerProfileWatcher::PowerProfileWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(QString()) {
    attach(std::move(bus));
}

void PowerProfileWatcher::attach(QDBusConnection bus) {
    if (bus_.isConnected()) return;
    bus_ = std::move(bus);
    if (!bus_.isConnected()) {
        qCDebug(logMonitor) << "No system bus: the firmware's platform profile tells the low-power mode";
        return;
    }
    QStringList names;
    for (const ProfileService& service : profileServices) {
        names << QString::fromLatin1(service.name);
        // From any sender: naming the service here would make Qt look its
        // owner up while it waits. The sender is checked on arrival.
        bus_.connect(QString(), QString::fromLatin1(service.path), propertiesInterface,
                     QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged(QDBusMessage)));
    }
    services_ = new QDBusServiceWatcher(names.constFirst(), bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    services_->setWatchedServices(names);
    connect(services_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString&) {
                // The service came, went or was replaced: what it said no longer
                // holds, and whichever name is owned now is asked again.
                if (!oldOwner.isEmpty() && oldOwner == owner_) {
                    owner_.clear();
                    set(std::nullopt);
                }
                ask(0);
            });
    ask(0);
}

PowerProfileWatcher::~PowerProfileWatcher() = default;

std::function<std::optional<std::string>()> PowerProfileWatcher::reader() const {
    return [profile = std::shared_ptr<const DesktopPowerProfile>(profile_)] { return profile->get(); };
}

void PowerProfileWatcher::ask(std::size_t index) {
    if (index >= profileServices.size()) {
        owner_.clear();
        set(std::nullopt);
        return;
    }
    const ProfileService& service = profileServices[index];
    const quint64 question = ++question_;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(service.name), QString::fromLatin1(service.path),
                                       propertiesInterface, QStringLiteral("Get"));
    call << QString::fromLatin1(service.interface) << activeProfile;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, index, question](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (question != question_) return;
        const QDBusMessage reply = done->reply();
        const auto profile = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                 ? profileName(unwrapped(reply.arguments().constFirst()))
                                 : std::nullopt;
        if (!profile) {
            ask(index + 1);
            return;
        }
        owner_ = reply.service();
        interface_ = QString::fromLatin1(profileServices[index].interface);
        set(profile);
    });
}

void PowerProfileWatcher::propertiesChanged(const QDBusMessage& message) {
    if (owner_.isEmpty() || message.service() != owner_) return;
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments[0].toString() != interface_) return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments[1]);
    if (const auto found = changed.find(activeProfile); found != changed.end()) {
        if (const auto profile = profileName(unwrapped(found.value()))) set(profile);
        return;
    }
    // Said to have changed without its value: asked for.
    if (arguments.size() > 2 && qdbus_cast<QStringList>(arguments[2]).contains(activeProfile)) ask(0);
}

void PowerProfileWatcher::set(std::optional<std::string> profile) {
    if (profile_->get() == profile) return;
    profile_->set(std::move(profile));
    emit changed();
}

} // namespace tavrick
