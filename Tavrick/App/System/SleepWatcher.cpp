#include "App/System/SleepWatcher.h"

#include "App/AppLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tavrick {

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

SleepWatcher::SleepWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) {
        qCDebug(logMonitor) << "No system bus: the machine's sleep is not watched";
        return;
    }
    bus_.connect(service, path, manager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    takeInhibitor();
}

SleepWatcher::~SleepWatcher() = default;

void SleepWatcher::takeInhibitor() {
    if (inhibitor_.isValid() || asking_) return;
    asking_ = true;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, manager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Tavrick") << QStringLiteral("Saving the history")
         << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        asking_ = false;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError()) {
            qCDebug(logMonitor) << "No sleep inhibitor:" << reply.error().message();
            return;
        }
        inhibitor_ = reply.value();
        emit inhibitorTaken();
    });
}

void SleepWatcher::onPrepareForSleep(bool sleeping) {
    if (sleeping) {
        emit willSleep();
        // Closing our copy of the descriptor lets the machine sleep.
        inhibitor_ = QDBusUnixFileDescriptor();
    } else {
        takeInhibitor();
        emit didWake();
    }
}

} // namespace tavrick
