// A tray host for bench/app-at-rest: takes org.kde.StatusNotifierWatcher on
// the bus given and, like a panel, fetches an item's picture and tooltip when
// it registers and again whenever it announces a new one. Prints "ready" once
// it holds the name, and on SIGTERM/SIGINT the counts of what it fetched.
//
//   bench_AtRestHost BUS_ADDRESS

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Written by the signal handler and watched by the notifier in main. It is global because a signal
// handler gets no argument but the signal's number.
int signalPipe[2] = {-1, -1};

// Only write() is called here: it is async-signal-safe, while printf and Qt's event functions are
// not.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// QDBusContext gives the slots message(), the D-Bus message that called them, from which they
// learn the sender. It holds only during such a call.
class Host : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit Host(QDBusConnection bus) : bus_(std::move(bus)) {}

    // The object goes up before the name is asked for, so whoever sees the name finds the object
    // there. False if either step fails, as when another program owns the name.
    bool start() {
        return bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                       QDBusConnection::ExportAllProperties) &&
               bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

    QStringList items() const { return items_; }
    // This process is watcher and host in one, so a host exists whenever this is read.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    // Both count successful replies, not requests, and are printed by main after the loop ends.
    int iconFetches = 0;
    int toolTipFetches = 0;

public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        // An argument starting with a slash is an object path, not a bus name; the caller's own
        // bus name is then used.
        const QString item = service.startsWith(QLatin1Char('/')) ? message().service() : service;
        // An item registering again under the same name is not listed or fetched twice.
        if (items_.contains(item)) return;
        items_ << item;
        // Subscribed before the first fetch, so a change announced in between is still heard.
        for (const char* signal : {"NewIcon", "NewToolTip"})
            bus_.connect(item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                         QString::fromLatin1(signal), this, SLOT(changed()));
        fetch(item, QStringLiteral("IconPixmap"));
        fetch(item, QStringLiteral("ToolTip"));
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private slots:
    // Serves both signals: the message's sender tells which item to ask, its member which
    // property.
    void changed() {
        const QDBusMessage signal = message();
        fetch(signal.service(), signal.member() == QLatin1String("NewIcon") ? QStringLiteral("IconPixmap")
                                                                            : QStringLiteral("ToolTip"));
    }

private:
    // Asynchronous, as the item may still be waiting for its registration to return and could not
    // answer a blocking call.
    void fetch(const QString& service, const QString& property) {
        QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << property;
        auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
        const bool icon = property == QLatin1String("IconPixmap");
        connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, icon] {
            // Not a plain delete: the watcher is still emitting the signal that runs this.
            pending->deleteLater();
            if (pending->isError()) return;
            // The conditional yields the counter itself, not a copy, so the increment lands in the
            // member.
            ++(icon ? iconFetches : toolTipFetches);
        });
    }

    QDBusConnection bus_;
    QStringList items_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BUS_ADDRESS\n", argv[0]);
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("host"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no bus at %s\n", argv[1]);
        return 1;
    }
    Host host(bus);
    if (!host.start()) {
        std::fprintf(stderr, "could not take the watcher's name\n");
        return 1;
    }
    // The pipe must exist before the handlers that write to it. A signal that comes before exec()
    // leaves its byte in the pipe, and the loop quits once it runs.
    if (::pipe(signalPipe) != 0) return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QSocketNotifier quit(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::printf("ready\n");
    // Into a pipe or file stdout is fully buffered, and a script waiting for "ready" would not see
    // it without the flush.
    std::fflush(stdout);
    const int result = app.exec();
    std::printf("items %lld icon-fetches %d tooltip-fetches %d\n", static_cast<long long>(host.items().size()),
                host.iconFetches, host.toolTipFetches);
    return result;
}

#include "AtRestHost.moc"
