#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace tavrick {

// Opens links with the desktop's opener (xdg-open) started with the session
// bus's own address. While that bus is hidden from Qt's own parts (Buses),
// Qt's way of opening a link would hand the opener, and the program it
// starts, the hidden address; both programs take the links over with this
// then (QDesktopServices::setUrlHandler for each of schemes()).
class LinkLauncher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The schemes of the links the programs open.
    static QStringList schemes();

    // False when the opener did not start.
    Q_INVOKABLE bool open(const QUrl& link);
};

} // namespace tavrick
