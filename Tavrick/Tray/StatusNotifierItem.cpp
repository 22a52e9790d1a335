#include "Tray/StatusNotifierItem.h"

#include "Tray/DBusMenuAdaptor.h"
#include "Tray/StatusNotifierItemAdaptor.h"
#include "Tray/TrayBus.h"
#include "Tray/TrayMenu.h"

#include "Support/Log.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <atomic>

namespace tavrick {

namespace {
int nextItemNumber() {
    static std::atomic<int> number = 0;
    return ++number;
}
} // namespace

StatusNotifierItem::StatusNotifierItem(Description description, const TrayMenu& menu, const QString& busAddress,
                                       QObject* parent)
    : QObject(parent), description_(std::move(description)),
      connectionName_(QStringLiteral("tavrick-tray-%1").arg(nextItemNumber())), connection_(QString()), answers_(this) {
    registerStatusNotifierTypes();
    const int number = connectionName_.section(QLatin1Char('-'), -1).toInt();
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(number);
    adaptor_ = new StatusNotifierItemAdaptor(*this);
    menuObject_ = new QObject(this);
    new DBusMenuAdaptor(menu, menuObject_);
    // Opened without waiting for the bus: the item settles once it answers.
    settled_ = false;
    openTrayConnection(busAddress, connectionName_, answers_,
                       [this](const QDBusConnection& connection) { putOnBus(connection); });
}

void StatusNotifierItem::putOnBus(const QDBusConnection& connection) {
    connection_ = connection;
    const auto settleUnready = [this] {
        settled_ = true;
        emit settled();
    };
    if (!connection_.isConnected()) {
        qCWarning(logApp, "Tray item %s: no session bus: %s", qPrintable(description_.id),
                  qPrintable(connection_.lastError().message()));
        settleUnready();
        return;
    }
    if (!connection_.registerObject(QString::fromLatin1(itemPath), this, QDBusConnection::ExportAdaptors) ||
        !connection_.registerObject(QString::fromLatin1(menuPath), menuObject_, QDBusConnection::ExportAdaptors)) {
        qCWarning(logApp, "Tray item %s could not be put on the bus: %s", qPrintable(description_.id),
                  qPrintable(connection_.lastError().message()));
        settleUnready();
        return;
    }
    // The name is asked for without waiting: the bus answers on the loop.
    QDBusMessage request =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    // DBUS_NAME_FLAG_DO_NOT_QUEUE: the name is ours at once or not at all.
    request << serviceName_ << 4u;
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(request), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        const QDBusPendingReply<uint> reply = *pending;
        // 1: the primary owner now; 4: already was.
        ready_ = !reply.isError() && (reply.value() == 1 || reply.value() == 4);
        if (!ready_)
            qCWarning(logApp, "Tray item %s could not take its name on the bus: %s", qPrintable(description_.id),
                      qPrintable(reply.isError() ? reply.error().message() : QStringLiteral("taken")));
        settled_ = true;
        emit settled();
    });
}

StatusNotifierItem::~StatusNotifierItem() {
    answers_.close();
    if (connection_.isConnected()) {
        connection_.unregisterObject(QString::fromLatin1(itemPath));
        connection_.unregisterObject(QString::fromLatin1(menuPath));
    }
    connection_ = QDBusConnection(QString());
    // The bus drops the name, and with it the item from every host.
    closeTrayConnection(connectionName_);
}

void StatusNotifierItem::announce(const char* signal) {
    if (!ready_) return;
    // Sent on the item's connection as it stands: relaying the adaptor's Qt
    // signal looks the signal's parameters up again on every emission, most
    // of the cost of announcing a new picture each tick. Hosts get the same
    // message either way.
    connection_.send(QDBusMessage::createSignal(QString::fromLatin1(itemPath), QString::fromLatin1(itemInterface),
                                                QString::fromLatin1(signal)));
}

void StatusNotifierItem::setPixmaps(StatusIconPixmaps pixmaps) {
    if (pixmaps == pixmaps_) return;
    pixmaps_ = std::move(pixmaps);
    announce("NewIcon");
}

void StatusNotifierItem::setToolTip(StatusToolTip toolTip) {
    if (toolTip == toolTip_) return;
    toolTip_ = std::move(toolTip);
    announce("NewToolTip");
}

} // namespace tavrick
