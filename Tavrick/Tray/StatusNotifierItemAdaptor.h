/*
 * Declares the D-Bus face of a tray item: hosts read its properties, call its slots and listen to
 * its signals, and Qt's adaptor mechanism carries these over the bus under their declared names.
 * Category, id, title, pictures and tooltip are fetched from the item on each read, while the
 * other properties are constants.
 */
#pragma once

#include "Tray/StatusNotifierTypes.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>

namespace tavrick {

class StatusNotifierItem;

// Exports a StatusNotifierItem as org.kde.StatusNotifierItem.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ emptyText)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ emptyText)
    Q_PROPERTY(tavrick::StatusIconPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(tavrick::StatusIconPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(tavrick::StatusIconPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(tavrick::StatusToolTip ToolTip READ toolTip)
public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem& item);

    QString category() const;
    QString id() const;
    QString title() const;
    QString status() const;
    int windowId() const { return 0; }
    QDBusObjectPath menu() const;
    // False tells hosts that a click should call Activate instead of just opening the menu.
    bool itemIsMenu() const { return false; }
    tavrick::StatusIconPixmaps iconPixmap() const;
    tavrick::StatusToolTip toolTip() const;
    // Five name and path properties share this getter; with no icon name to look up, hosts are
    // left with the pictures in IconPixmap.
    QString emptyText() const { return {}; }
    tavrick::StatusIconPixmaps noPixmaps() const { return {}; }

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    // The item is also the adaptor's QObject parent and deletes it, so an adaptor must be created
    // on the heap.
    StatusNotifierItem& item_;
};

} // namespace tavrick
