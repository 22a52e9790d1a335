#pragma once

// DNS-SD through the Avahi daemon over D-Bus: publishing a service, browsing
// for a type, resolving a service to an address and port, and the local host
// name. The connection is the system bus (DBUS_SYSTEM_BUS_ADDRESS picks
// another, as the tests do). Objects live on the thread that makes them.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace tavrick::Avahi {

inline constexpr const char* service = "org.freedesktop.Avahi";
// Any interface, any protocol.
inline constexpr int anyInterface = -1;
inline constexpr int anyProtocol = -1;

// The bus the daemon is on.
QDBusConnection bus();

// The daemon's fully qualified local host name ("name.local"), or nothing
// when no daemon answers within the time.
std::optional<std::string> hostNameFqdn(int timeoutMilliseconds = 2000);

struct ResolvedService {
    std::string host;
    // An address literal; link-local IPv6 addresses carry their interface
    // as a "%index" zone.
    std::string address;
    std::uint16_t port = 0;
};

// Resolves a service to one address and port, waiting at most the time
// given. Nothing when it does not resolve (no such service, no daemon).
std::optional<ResolvedService> resolve(const std::string& name, const std::string& type, const std::string& domain,
                                       int timeoutMilliseconds = 10000);

// Publishes one service under a name; when the name is taken on the
// network, takes the daemon's alternative name ("Name #2") and tries again.
class Publisher : public QObject {
    Q_OBJECT
public:
    explicit Publisher(QObject* parent = nullptr);
    ~Publisher() override;

    // Publishes a service without TXT record in the default domain.
    // False (with a logged reason) when the daemon cannot be reached; asked
    // before the system bus answered (Buses), it publishes once it does.
    bool publish(const QString& name, const QString& type, quint16 port);
    void withdraw();
    // The name the service is published under now.
    QString name() const { return name_; }

signals:
    void established(const QString& name);
    void failed(const QString& reason);

private slots:
    void groupStateChanged(int state, const QString& error, const QDBusMessage& message);

private:
    bool addAndCommit();
    void publishOnceBusAnswers();
    void busAnswered();

    QDBusConnection bus_;
    QMetaObject::Connection waitingForBus_;
    QString group_;
    QString name_;
    QString type_;
    quint16 port_ = 0;
    int renames_ = 0;
};

// Follows the services of one type in the default browsing domains.
class Browser : public QObject {
    Q_OBJECT
public:
    explicit Browser(QObject* parent = nullptr);
    ~Browser() override;

    // False when the daemon cannot be reached.
    bool start(const QString& type);
    void stop();

    // The names seen now: each once, in plain byte order.
    std::vector<std::string> names() const;

signals:
    void namesChanged(const std::vector<std::string>& names);
    void failed(const QString& reason);

private slots:
    void itemNew(int interface, int protocol, const QString& name, const QString& type, const QString& domain,
                 uint flags, const QDBusMessage& message);
    void itemRemove(int interface, int protocol, const QString& name, const QString& type, const QString& domain,
                    uint flags, const QDBusMessage& message);
    void browserFailure(const QString& error, const QDBusMessage& message);

private:
    using Item = std::tuple<int, int, std::string, std::string>;  // interface, protocol, name, domain

    QDBusConnection bus_;
    QString path_;
    std::set<Item> items_;
    bool subscribed_ = false;
};

} // namespace tavrick::Avahi
