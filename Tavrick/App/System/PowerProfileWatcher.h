#pragma once

#include "Readings/Power/DesktopPowerProfile.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDBusMessage;
class QDBusServiceWatcher;

namespace tavrick {

// The desktop's own power profile, followed on the system bus where its
// service runs (the power-profiles daemon, under its current name or its
// older one): asked without waiting when the watcher starts and whenever the
// service comes, then kept up to date by the service's PropertiesChanged
// signals, and forgotten when the service goes, so that the firmware's
// profile speaks again. Nothing here ever waits for the bus: the sampler
// reads the last profile heard. Lives on the main thread.
class PowerProfileWatcher : public QObject {
    Q_OBJECT
public:
    explicit PowerProfileWatcher(QDBusConnection bus, QObject* parent = nullptr);
    ~PowerProfileWatcher() override;

    // Follows the service on `bus` from now on, when it had none: the system
    // bus may answer long after the program started.
    void attach(QDBusConnection bus);

    // The profile last heard ("power-saver", "balanced", "performance"), or
    // nothing without the service.
    std::optional<std::string> profile() const { return profile_->get(); }
    // The same for the sampler's thread; it stays valid after the watcher.
    std::function<std::optional<std::string>()> reader() const;

signals:
    // The profile heard changed (or the service went).
    void changed();

private slots:
    void propertiesChanged(const QDBusMessage& message);

private:
    // Asks the service under the name at `index` of the known names, falling
    // back on the next one.
    void ask(std::size_t index);
    void set(std::optional<std::string> profile);

    QDBusConnection bus_;
    std::shared_ptr<DesktopPowerProfile> profile_ = std::make_shared<DesktopPowerProfile>();
    QDBusServiceWatcher* services_ = nullptr;
    // The connection that answered, by its unique name: signals from any
    // other sender on the bus are not the service's.
    QString owner_;
    // The interface it answered on.
    QString interface_;
    // Answers to an older question are not heard.
    quint64 question_ = 0;
};

} // namespace tavrick
