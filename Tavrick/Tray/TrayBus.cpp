#include "Tray/TrayBus.h"

#include "Support/Buses.h"
#include "Support/ReturnAddress.h"

#include <QThreadPool>

namespace tavrick {

namespace {

// Never destroyed: an opening stuck on a bus that does not answer must not
// hold the application's exit.
QThreadPool& openingThread() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

} // namespace

void openTrayConnection(const QString& address, const QString& name, const ReturnAddress& answers,
                        std::function<void(QDBusConnection)> opened) {
    // The session bus hidden from Qt's own parts is still the tray's.
    const QString hidden = address.isEmpty() ? Buses::hiddenSessionBusAddress() : QString();
    openingThread().start([address = hidden.isEmpty() ? address : hidden, name, answers,
                           opened = std::move(opened)]() mutable {
        QDBusConnection connection = address.isEmpty()
                                         ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                         : QDBusConnection::connectToBus(address, name);
        answers.post([connection, opened = std::move(opened)]() mutable { opened(std::move(connection)); });
    });
}

void closeTrayConnection(const QString& name) {
    openingThread().start([name] { QDBusConnection::disconnectFromBus(name); });
}

void waitForTrayConnections() {
    openingThread().waitForDone();
}

} // namespace tavrick
