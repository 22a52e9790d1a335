/*
 * Sends D-Bus method calls to the Avahi daemon and turns its replies and signals into results and
 * Qt signals. Publishing runs from publish through addAndCommit, then waits for StateChanged,
 * where a collision leads back into addAndCommit under another name. Browsing keeps a set of items
 * that the daemon's signals fill and empty, and reports a change only when the list of distinct
 * names differs. Calls that need an answer block the calling thread up to a timeout, while
 * outcomes that come as signals need that thread's event loop to run.
 */
#include "Remote/Avahi.h"

#include "Support/Buses.h"
#include "Support/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QHostAddress>

#include <algorithm>

namespace tavrick::Avahi {

namespace {

constexpr const char* serverPath = "/";
constexpr const char* serverInterface = "org.freedesktop.Avahi.Server";
constexpr const char* groupInterface = "org.freedesktop.Avahi.EntryGroup";
constexpr const char* browserInterface = "org.freedesktop.Avahi.ServiceBrowser";
// In milliseconds, for each blocking call on its own. A publish makes at least three
// (EntryGroupNew, AddService, Commit) and more with renames, so it can hold its thread for longer
// than this.
constexpr int callTimeout = 5000;

// Entry group states.
constexpr int groupEstablished = 2;
constexpr int groupCollision = 3;
constexpr int groupFailure = 4;
// Renames tried before a publisher gives up.
constexpr int maxRenames = 32;

// The arguments' variant types become the D-Bus signature, so callers wrap them exactly: uint(0)
// goes out as an unsigned integer where a plain 0 would go out as a signed one and not match the
// method.
QDBusMessage serverCall(const char* method, const QList<QVariant>& arguments) {
    auto message = QDBusMessage::createMethodCall(service, serverPath, serverInterface, method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage groupCall(const QString& group, const char* method, const QList<QVariant>& arguments = {}) {
    auto message = QDBusMessage::createMethodCall(service, group, groupInterface, method);
    message.setArguments(arguments);
    return message;
}

// A call that times out comes back as an error message too, so one test covers a silent daemon and
// a refusing one.
bool failedReply(const QDBusMessage& reply) { return reply.type() != QDBusMessage::ReplyMessage; }

} // namespace

// Until the system bus answered, none: opening it here would wait for it, and
// hold every other connection of the program with it.
QDBusConnection bus() { return Buses::connection(Buses::Kind::system); }

std::optional<std::string> hostNameFqdn(int timeoutMilliseconds) {
    auto connection = bus();
    if (!connection.isConnected()) return std::nullopt;
    auto reply = connection.call(serverCall("GetHostNameFqdn", {}), QDBus::Block, timeoutMilliseconds);
    if (failedReply(reply) || reply.arguments().isEmpty()) return std::nullopt;
    auto name = reply.arguments().first().toString();
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

std::optional<ResolvedService> resolve(const std::string& name, const std::string& type, const std::string& domain,
                                       int timeoutMilliseconds) {
    auto connection = bus();
    if (!connection.isConnected()) return std::nullopt;
    // The first protocol is the one to look the service up over, the last the one wanted for its
    // address; both are left open, so the answer may be IPv4 or IPv6.
    auto call = serverCall("ResolveService",
                           {QVariant(anyInterface), QVariant(anyProtocol), QString::fromStdString(name),
                            QString::fromStdString(type), QString::fromStdString(domain), QVariant(anyProtocol),
                            QVariant(uint(0))});
    auto reply = connection.call(call, QDBus::Block, timeoutMilliseconds);
    // (interface, protocol, name, type, domain, host, aprotocol, address, port, txt, flags)
    if (failedReply(reply) || reply.arguments().size() < 9) {
        qCDebug(logRemote, "The service %s did not resolve: %s", name.c_str(),
                qPrintable(reply.errorMessage()));
        return std::nullopt;
    }
    const auto arguments = reply.arguments();
    int interface = arguments.at(0).toInt();
    QHostAddress address(arguments.at(7).toString());
    if (address.isNull()) return std::nullopt;
    // A link-local address means something only together with its interface: fe80::1 found on
    // interface 3 becomes fe80::1%3. Without the zone a connection could not tell which link to
    // use.
    if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal())
        address.setScopeId(QString::number(interface));
    ResolvedService resolved;
    resolved.host = arguments.at(5).toString().toStdString();
    resolved.address = address.toString().toStdString();
    resolved.port = static_cast<std::uint16_t>(arguments.at(8).toUInt());
    return resolved;
}

Publisher::Publisher(QObject* parent) : QObject(parent), bus_(bus()) {}

Publisher::~Publisher() { withdraw(); }

// Starts by withdrawing, so a publisher has at most one entry group and one pending wait. False
// does not always end the matter: while the bus has not answered, the service may still be
// published later. True means that the daemon took the commit; whether the name holds on the
// network comes later, through established or failed.
bool Publisher::publish(const QString& name, const QString& type, quint16 port) {
    withdraw();
    if (!bus_.isConnected()) bus_ = bus();
    if (!bus_.isConnected()) {
        // Kept for busAnswered, which calls publish again with these values.
        name_ = name;
        type_ = type;
        port_ = port;
        publishOnceBusAnswers();
        return false;
    }
    auto reply = bus_.call(serverCall("EntryGroupNew", {}), QDBus::Block, callTimeout);
    if (failedReply(reply) || reply.arguments().isEmpty()) {
        qCWarning(logRemote, "Avahi did not make an entry group: %s", qPrintable(reply.errorMessage()));
        return false;
    }
    group_ = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
    // Subscribed before anything is added or committed, so that no state change of the new group
    // is missed.
    bus_.connect(service, group_, groupInterface, "StateChanged", this,
                 SLOT(groupStateChanged(int, QString, QDBusMessage)));
    name_ = name;
    type_ = type;
    port_ = port;
    // Reset here and not in addAndCommit, so that renames for local and for network collisions
    // count against the same limit over one publish.
    renames_ = 0;
    return addAndCommit();
}

// Adds the service to the current group, renaming as long as the daemon reports a local collision,
// then commits. Collisions with other machines show only after the commit, in groupStateChanged,
// which calls this again after a Reset.
bool Publisher::addAndCommit() {
    for (;;) {
        QDBusMessage add = groupCall(group_, "AddService");
        // Built by hand so that the empty TXT list still carries its element type: an array of
        // byte arrays, signature aay.
        QDBusArgument txt;
        txt.beginArray(QMetaType::fromType<QByteArray>());
        txt.endArray();
        // The empty domain and host leave both to the daemon. The port stays a quint16 inside its
        // variant, since the method takes a 16-bit unsigned integer.
        add.setArguments({QVariant(anyInterface), QVariant(anyProtocol), QVariant(uint(0)), name_, type_,
                          QString(), QString(), QVariant::fromValue(port_), QVariant::fromValue(txt)});
        auto reply = bus_.call(add, QDBus::Block, callTimeout);
        if (!failedReply(reply)) break;
        // Once the renames are used up, a collision is reported as a failure like any other error.
        if (reply.errorName() == QLatin1String("org.freedesktop.Avahi.CollisionError") && renames_ < maxRenames) {
            // The name is taken on this machine already: take the alternative.
            auto alternative = bus_.call(serverCall("GetAlternativeServiceName", {name_}), QDBus::Block, callTimeout);
            if (failedReply(alternative) || alternative.arguments().isEmpty()) break;
            name_ = alternative.arguments().first().toString();
            ++renames_;
            continue;
        }
        qCWarning(logRemote, "Avahi did not add the service: %s", qPrintable(reply.errorMessage()));
        emit failed(reply.errorMessage());
        return false;
    }
    auto commit = bus_.call(groupCall(group_, "Commit"), QDBus::Block, callTimeout);
    if (failedReply(commit)) {
        qCWarning(logRemote, "Avahi did not publish the service: %s", qPrintable(commit.errorMessage()));
        emit failed(commit.errorMessage());
        return false;
    }
    return true;
}

void Publisher::publishOnceBusAnswers() {
    Buses* buses = Buses::instance();
    if (!buses) {
        qCWarning(logRemote, "No system bus: the service is not published.");
        return;
    }
    qCInfo(logRemote, "The system bus has not answered: the service is published once it does.");
    // Heard on this object's thread; asked again after connecting, for an
    // answer that came in between.
    waitingForBus_ = connect(buses, &Buses::answered, this, [this](Buses::Kind kind) {
        if (kind == Buses::Kind::system) busAnswered();
    });
    // Queued rather than called directly, so publish has returned before it is entered again. If
    // the signal arrives as well, whichever comes second finds waitingForBus_ empty and does
    // nothing.
    if (Buses::hasAnswered(Buses::Kind::system))
        QMetaObject::invokeMethod(
            this, [this] { busAnswered(); }, Qt::QueuedConnection);
}

void Publisher::busAnswered() {
    // A withdraw since the call was queued has cleared the connection, so a cancelled publish does
    // not come back to life.
    if (!waitingForBus_) return;
    disconnect(waitingForBus_);
    waitingForBus_ = {};
    publish(name_, type_, port_);
}

// Cancels a pending wait as well as a published group, and does nothing when there is neither.
// name_ and type_ must stay untouched: busAnswered hands them to publish by reference, and publish
// calls this first, so clearing them here would empty its arguments.
void Publisher::withdraw() {
    if (waitingForBus_) {
        disconnect(waitingForBus_);
        waitingForBus_ = {};
    }
    if (group_.isEmpty()) return;
    bus_.disconnect(service, group_, groupInterface, "StateChanged", this,
                    SLOT(groupStateChanged(int, QString, QDBusMessage)));
    // Not waited for, so that the destructor is not held up by a slow daemon.
    bus_.call(groupCall(group_, "Free"), QDBus::NoBlock);
    group_.clear();
}

void Publisher::groupStateChanged(int state, const QString& error, const QDBusMessage& message) {
    // Drops signals still under way from a group that has since been freed or replaced.
    if (message.path() != group_ || group_.isEmpty()) return;
    if (state == groupEstablished) {
        qCInfo(logRemote, "Published as %s", qPrintable(name_));
        emit established(name_);
    } else if (state == groupCollision) {
        if (renames_ >= maxRenames) {
            emit failed(QStringLiteral("No free service name."));
            return;
        }
        auto alternative = bus_.call(serverCall("GetAlternativeServiceName", {name_}), QDBus::Block, callTimeout);
        if (failedReply(alternative) || alternative.arguments().isEmpty()) return;
        name_ = alternative.arguments().first().toString();
        ++renames_;
        qCInfo(logRemote, "The service name is taken; trying %s", qPrintable(name_));
        // Empties the group but keeps its path, so the subscription stays valid and the service
        // can be added again under the new name.
        bus_.call(groupCall(group_, "Reset"), QDBus::Block, callTimeout);
        addAndCommit();
    } else if (state == groupFailure) {
        qCWarning(logRemote, "Avahi could not publish the service: %s", qPrintable(error));
        emit failed(error);
    }
}

Browser::Browser(QObject* parent) : QObject(parent), bus_(bus()) {}

Browser::~Browser() { stop(); }

// While a browser exists this returns true without looking at the type; call stop first to follow
// another one.
bool Browser::start(const QString& type) {
    if (!path_.isEmpty()) return true;
    if (!bus_.isConnected()) return false;
    // Listen to every browser's signals before the browser exists: the
    // daemon starts sending items as soon as it made the object.
    if (!subscribed_) {
        // The empty path matches every object, so signals of other browsers arrive too and each
        // slot compares the path with path_. The subscription outlives stop; subscribed_ keeps a
        // later start from making it twice.
        bus_.connect(service, QString(), browserInterface, "ItemNew", this,
                     SLOT(itemNew(int, int, QString, QString, QString, uint, QDBusMessage)));
        bus_.connect(service, QString(), browserInterface, "ItemRemove", this,
                     SLOT(itemRemove(int, int, QString, QString, QString, uint, QDBusMessage)));
        bus_.connect(service, QString(), browserInterface, "Failure", this,
                     SLOT(browserFailure(QString, QDBusMessage)));
        subscribed_ = true;
    }
    auto reply = bus_.call(serverCall("ServiceBrowserNew", {QVariant(anyInterface), QVariant(anyProtocol), type,
                                                            QString(), QVariant(uint(0))}),
                           QDBus::Block, callTimeout);
    if (failedReply(reply) || reply.arguments().isEmpty()) {
        qCWarning(logRemote, "Avahi did not start browsing: %s", qPrintable(reply.errorMessage()));
        return false;
    }
    path_ = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
    return true;
}

// Clears the items without emitting namesChanged. With path_ empty, signals still on their way are
// ignored.
void Browser::stop() {
    if (path_.isEmpty()) return;
    auto free = QDBusMessage::createMethodCall(service, path_, browserInterface, "Free");
    bus_.call(free, QDBus::NoBlock);
    path_.clear();
    items_.clear();
}

std::vector<std::string> Browser::names() const {
    std::vector<std::string> names;
    for (const auto& item : items_) names.push_back(std::get<2>(item));
    // The set is ordered by interface first, so equal names need not be neighbours; unique removes
    // only neighbours.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// One service is an item for each interface and protocol it is seen on. "Desk" over IPv4 and IPv6
// on interface 2 makes two items but one name, so the second emits nothing.
void Browser::itemNew(int interface, int protocol, const QString& name, const QString&, const QString& domain, uint,
                      const QDBusMessage& message) {
    if (path_.isEmpty() || message.path() != path_) return;
    auto before = names();
    items_.emplace(interface, protocol, name.toStdString(), domain.toStdString());
    auto after = names();
    if (after != before) emit namesChanged(after);
}

// A name goes only with its last item: when "Desk" loses its IPv4 item but keeps the IPv6 one,
// nothing is emitted.
void Browser::itemRemove(int interface, int protocol, const QString& name, const QString&, const QString& domain,
                         uint, const QDBusMessage& message) {
    if (path_.isEmpty() || message.path() != path_) return;
    auto before = names();
    items_.erase({interface, protocol, name.toStdString(), domain.toStdString()});
    auto after = names();
    if (after != before) emit namesChanged(after);
}

// path_ and the items stay as they are, so start does nothing new until stop has been called.
void Browser::browserFailure(const QString& error, const QDBusMessage& message) {
    if (path_.isEmpty() || message.path() != path_) return;
    qCWarning(logRemote, "Browsing failed: %s", qPrintable(error));
    emit failed(error);
}

} // namespace tavrick::Avahi
