#include "App/System/SleepWatcher.h"

#include "App/AppLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

namespace tavrick {

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

SleepWatcher::SleepWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(QString()) {
    attach(std::move(bus));
}

void SleepWatcher::attach(QDBusConnection bus) {
    if (bus_.isConnected()) return;
    bus_ = std::move(bus);
    if (!bus_.isConnected()) {
        qCDebug(logMonitor) << "No system bus: the machine's sleep is not watched";
        return;
    }
    bus_.connect(service, path, manager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    takeInhibitor();
}

// Lets its hold go on the watcher's thread, whichever thread drops it; a hold
// dropped after the watcher went reaches nothing.
struct SleepWatcher::HoldToken {
    HoldToken(ReturnAddress address, SleepWatcher* watcher) : address(std::move(address)), watcher(watcher) {}
    HoldToken(const HoldToken&) = delete;
    HoldToken& operator=(const HoldToken&) = delete;
    ~HoldToken() {
        address.post([watcher = watcher] { watcher->letGo(); });
    }

    ReturnAddress address;
    SleepWatcher* watcher;
};

SleepWatcher::~SleepWatcher() { address_.close(); }

SleepWatcher::Hold SleepWatcher::holdSleep() {
    ++holds_;
    return std::make_shared<HoldToken>(address_, this);
}

void SleepWatcher::letGo() {
    if (holds_ > 0) --holds_;
    // Closing our copy of the descriptor lets the machine sleep.
    if (holds_ == 0 && sleeping_) inhibitor_ = QDBusUnixFileDescriptor();
}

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
        sleeping_ = true;
        // A hold of our own, let go once the handlers have returned: the
        // lock goes then, or when the last hold they took goes.
        const Hold handling = holdSleep();
        emit willSleep();
    } else {
        sleeping_ = false;
        takeInhibitor();
        emit didWake();
    }
}

} // namespace tavrick
