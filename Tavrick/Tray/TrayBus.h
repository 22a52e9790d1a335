#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>

namespace tavrick {

class ReturnAddress;

// Opens the tray's connections to the bus away from the interface thread:
// opening one waits for the bus to answer, which a bus that hangs never
// does. The tray's connections open one after another on one thread of
// their own, so a hung bus holds a single attempt, never the window.
//
// `opened` runs on the address's thread with the connection, connected or
// not (lastError() tells why), unless the address was closed first.
// `address` empty: the session bus.
void openTrayConnection(const QString& address, const QString& name, const ReturnAddress& answers,
                        std::function<void(QDBusConnection)> opened);

// Lets go of a connection opened above, on the same thread once its opening
// is over: letting go of it on the interface thread while it opens would
// wait for the bus too.
void closeTrayConnection(const QString& name);

// Waits until no opening or closing is under way: for an end that must
// leave no thread inside the bus library, once the bus has answered or gone.
void waitForTrayConnections();

} // namespace tavrick
