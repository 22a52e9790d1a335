#pragma once

#include "Tray/StatusNotifierTypes.h"

#include "Support/ReturnAddress.h"

#include <QDBusConnection>
#include <QObject>
#include <QPoint>

#include <functional>

namespace tavrick {

class DBusMenuAdaptor;
class StatusNotifierItemAdaptor;
struct TrayMenu;

// One tray item of our own on the session bus: a connection of its own that
// owns "org.kde.StatusNotifierItem-PID-N" and serves the item at
// /StatusNotifierItem and its context menu at /MenuBar. Hosts tell items
// apart by their id and title, so each can be hidden on its own. Closing the
// connection (on destruction) takes the item off every host. The connection
// is opened and the name asked for without waiting for the bus: `settled`
// tells when it answered.
// Main thread.
class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    static constexpr const char* itemPath = "/StatusNotifierItem";
    static constexpr const char* menuPath = "/MenuBar";
    static constexpr const char* itemInterface = "org.kde.StatusNotifierItem";

    struct Description {
        QString id;
        QString title;
        QString category;
    };

    // `busAddress` empty: the session bus.
    StatusNotifierItem(Description description, const TrayMenu& menu, const QString& busAddress,
                       QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Whether the connection, the objects and the name are in place.
    bool isReady() const { return ready_; }
    // Whether the bus has answered for the name (or nothing was asked).
    bool isSettled() const { return settled_; }
    const QString& serviceName() const { return serviceName_; }
    QDBusConnection connection() const { return connection_; }
    const Description& description() const { return description_; }

    const StatusIconPixmaps& pixmaps() const { return pixmaps_; }
    const StatusToolTip& toolTip() const { return toolTip_; }
    // Tells hosts of a new picture or tooltip, only when it differs.
    void setPixmaps(StatusIconPixmaps pixmaps);
    void setToolTip(StatusToolTip toolTip);

    // Where the host asks the menu window to open: its point, or nothing
    // when it gives none.
    std::function<void(std::optional<QPoint> at)> onActivate;

signals:
    // The bus answered for the name: isReady() tells how.
    void settled();

private:
    friend class StatusNotifierItemAdaptor;

    // Sends one of the item's signals (no arguments) to hosts, once the item is on the bus.
    void announce(const char* signal);
    // The connection opened (or failed to): the objects go on it and the
    // name is asked for.
    void putOnBus(const QDBusConnection& connection);

    Description description_;
    QString connectionName_;
    QString serviceName_;
    QDBusConnection connection_;
    // Where the connection comes back once opened; closed first when the
    // item goes.
    ReturnAddress answers_;
    QObject* menuObject_ = nullptr;
    StatusNotifierItemAdaptor* adaptor_ = nullptr;
    bool ready_ = false;
    bool settled_ = true;
    StatusIconPixmaps pixmaps_;
    StatusToolTip toolTip_;
};

} // namespace tavrick
