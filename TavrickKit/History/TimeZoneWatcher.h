#pragma once

#include "Support/FileSystemRoot.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <string>

class QFileSystemWatcher;

namespace tavrick {

// Follows the system's time zone while the program runs. ICU reads the
// host's zone once, at its first use, and every calendar and date format of
// the program takes ICU's default zone; left alone, the program would go on
// in the zone it started in after `timedatectl set-timezone` or a journey.
// timedated tells of a new zone on the system bus (PropertiesChanged of its
// "Timezone"); whatever else sets the zone replaces /etc/localtime. Either
// way the new zone becomes ICU's default, here on the main thread, and
// `changed` tells the views to redraw and the planners to plan again. A zone
// set in the program's environment (TZ) is its own: then nothing is followed.
// The application and the widgets program each run one.
//
// /etc changes all the time (package installs, the mount table, the
// resolver's files) and its watch says only that something in it did: the
// zone is read again only when an entry it is read from (/etc/localtime,
// /etc/timezone) is not what it was.
class TimeZoneWatcher : public QObject {
    Q_OBJECT
public:
    // `pinned`: the zone the environment sets for this program, if any.
    TimeZoneWatcher(FileSystemRoot root, QDBusConnection bus, std::optional<std::string> pinned,
                    QObject* parent = nullptr);
    ~TimeZoneWatcher() override;

    // TZ, unless it names the system's own zone (":/etc/localtime").
    static std::optional<std::string> pinnedByEnvironment();

    // Listens to timedated and watches /etc, and follows the zone as it is now.
    void start();
    // Hears timedated on `bus` from now on, when it had none: the system bus
    // may answer long after the program started.
    void attach(QDBusConnection bus);
    // The system's zone as /etc/localtime (else /etc/timezone) names it; on
    // the machine itself, ICU's own reading of the host when neither does.
    std::optional<std::string> systemZone() const;
    // Reads the system's zone again and follows it; true when it changed.
    bool refresh();
    // How many times the zone was read from /etc.
    int reads() const { return reads_; }

signals:
    void changed();

private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changedProperties,
                             const QStringList& invalidated);

private:
    void listen();
    bool follow(const std::string& zone);
    // Something in /etc changed: the zone is read again when the entries it
    // comes from did.
    void etcChanged();
    // The two entries as they stand now (link or file, replaced or written).
    std::string stampOfEntries() const;

    FileSystemRoot root_;
    QDBusConnection bus_;
    std::optional<std::string> pinned_;
    QFileSystemWatcher* files_ = nullptr;
    std::string stamp_;
    int reads_ = 0;
};

} // namespace tavrick
