#include "HostileWatcher.h"

#include "Remote/RemoteFraming.h"
#include "Remote/RemoteTransport.h"
#include "Remote/RemoteWire.h"
#include "Support/Date.h"

#include <QHostAddress>
#include <QSslEllipticCurve>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <iostream>
#include <memory>
#include <set>

namespace tavrick::test {

namespace {

const std::set<std::string> watcherModes = {"reconnect",      "never-reads",         "silent", "stalls",
                                            "hello-stalls",   "hello-hangs-up",      "tries",  "demands",
                                            "look-backs",     "hello-then-hangs-up"};

// Modes that open connections on a timer and speak no further.
bool opensOnATimer(const std::string& mode) {
    return mode == "silent" || mode == "stalls" || mode == "hello-stalls" || mode == "hello-hangs-up" ||
           mode == "hello-then-hangs-up" || mode == "tries";
}

bool sendsAHello(const std::string& mode) {
    return mode == "hello-stalls" || mode == "hello-hangs-up" || mode == "hello-then-hangs-up";
}

// The header of a handshake record of 200 bytes.
const QByteArray recordHeader("\x16\x03\x01\x00\xc8", 5);

// The most minutes a request may ask for: minutes are read below an hour's
// step, and a request has at most 3000 steps (some four months).
constexpr double minuteStep = 3599;
constexpr double minutesSpan = 3000 * minuteStep;

void bindTo(QAbstractSocket* socket, const std::optional<std::string>& from) {
    if (from) socket->bind(QHostAddress(QString::fromStdString(*from)), 0);
}

// The address `steps` after `first`: an IPv4 address counted on as a
// number; an IPv6 address counted on in its last 64 bits (the host's part,
// wrapping within it), so that every address stays in the /64 of `first`,
// or with `acrossPrefixes` in its first 64 bits, each in the /64 after the
// last with the same last 64 bits.
std::string addressAfter(const std::string& first, int steps, bool acrossPrefixes) {
    const QHostAddress address(QString::fromStdString(first));
    bool ok = false;
    const quint32 value = address.toIPv4Address(&ok);
    if (ok) return QHostAddress(value + quint32(steps)).toString().toStdString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return first;
    Q_IPV6ADDR bytes = address.toIPv6Address();
    const int half = acrossPrefixes ? 0 : 8;
    quint64 part = 0;
    for (int i = 0; i < 8; ++i) part = (part << 8) | bytes[half + i];
    part += quint64(steps);
    for (int i = 7; i >= 0; --i, part >>= 8) bytes[half + i] = quint8(part & 0xff);
    return QHostAddress(bytes).toString().toStdString();
}

} // namespace

bool HostileWatcher::knows(const std::string& mode) {
    return watcherModes.contains(mode);
}

HostileWatcher::HostileWatcher(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    if (options_.interval <= 0) options_.interval = opensOnATimer(options_.mode) ? 2.5 : 0.02;
}

std::optional<std::string> HostileWatcher::nextFrom() {
    if (!options_.from || options_.addresses <= 1) return options_.from;
    const int turn = turn_;
    turn_ = (turn_ + 1) % options_.addresses;
    return addressAfter(*options_.from, turn, options_.acrossPrefixes);
}

void HostileWatcher::start() {
    if (sendsAHello(options_.mode)) {
        takeHello();
        return;
    }
    if (options_.mode == "stalls") stallWith_ = recordHeader;
    if (options_.mode == "tries") key_ = RemoteWire::preSharedKey(options_.code);
    if (opensOnATimer(options_.mode)) {
        startOpening();
        return;
    }
    key_ = RemoteWire::preSharedKey(options_.code);
    const int connections = options_.mode == "reconnect" ? 1 : std::max(1, options_.connections);
    for (int i = 0; i < connections; ++i) connectOnce();
}

void HostileWatcher::startOpening() {
    connect(&silentTimer_, &QTimer::timeout, this, [this] { openSilent(); });
    silentTimer_.start(static_cast<int>(options_.interval * 1000));
    openSilent();
}

void HostileWatcher::takeHello() {
    // No code needed: the hello goes before the key is ever used.
    auto* server = new QTcpServer(this);
    server->listen(QHostAddress::LocalHost, 0);
    auto* client = new QSslSocket(this);
    client->setSslConfiguration(tls());
    connect(server, &QTcpServer::newConnection, this, [this, server, client] {
        QTcpSocket* taken = server->nextPendingConnection();
        if (!taken) return;
        auto bytes = std::make_shared<QByteArray>();
        connect(taken, &QTcpSocket::readyRead, this, [this, server, client, taken, bytes] {
            *bytes += taken->readAll();
            if (bytes->size() < 5) return;
            const int whole = 5 + ((static_cast<unsigned char>(bytes->at(3)) << 8) |
                                   static_cast<unsigned char>(bytes->at(4)));
            if (bytes->size() < whole) return;
            stallWith_ = bytes->left(whole);
            taken->disconnect(this);
            client->disconnect(this);
            client->abort();
            client->deleteLater();
            server->deleteLater();
            startOpening();
        });
    });
    client->connectToHostEncrypted(QStringLiteral("127.0.0.1"), server->serverPort());
}

void HostileWatcher::count(const char* what, int& counter) {
    ++counter;
    std::cout << what << ' ' << counter << std::endl;
}

QSslConfiguration HostileWatcher::tls() const {
    QSslConfiguration configuration = RemoteWire::tlsConfiguration();
    if (options_.curve)
        configuration.setEllipticCurves({QSslEllipticCurve::fromShortName(QString::fromStdString(*options_.curve))});
    return configuration;
}

void HostileWatcher::connectOnce() {
    auto* socket = new QSslSocket(this);
    socket->setSslConfiguration(tls());
    auto ready = std::make_shared<bool>(false);
    connect(socket, &QSslSocket::preSharedKeyAuthenticationRequired, socket,
            [this](QSslPreSharedKeyAuthenticator* authenticator) {
                RemoteWire::answerPreSharedKey(authenticator, key_, false);
            });
    connect(socket, &QSslSocket::encrypted, socket, [this, socket, ready] {
        *ready = true;
        encrypted(socket);
    });
    // Whichever of the two comes first; the socket's signals go with it.
    auto end = [this, socket, ready] {
        const bool failed = socket->error() == QAbstractSocket::SslHandshakeFailedError;
        socket->disconnect(this);
        socket->disconnect(socket);
        ended(socket, *ready, failed);
    };
    connect(socket, &QSslSocket::disconnected, this, end);
    connect(socket, &QSslSocket::errorOccurred, this, end);
    bindTo(socket, nextFrom());
    socket->connectToHostEncrypted(QString::fromStdString(options_.host), options_.port);
}

void HostileWatcher::encrypted(QAbstractSocket* socket) {
    count("handshake", handshakes_);
    auto* tls = static_cast<QSslSocket*>(socket);
    if (options_.mode == "tries") {
        tls->disconnect(this);
        connect(tls, &QSslSocket::disconnected, tls, &QObject::deleteLater);
        tls->disconnectFromHost();
        QTimer::singleShot(5000, tls, [tls] { tls->abort(); });
        return;
    }
    if (options_.mode == "reconnect") {
        // Months of minutes asked on the way out, then the next connection.
        ask(tls);
        tls->disconnect(this);
        connect(tls, &QSslSocket::disconnected, tls, &QObject::deleteLater);
        connect(tls, &QSslSocket::readyRead, tls, [tls] { tls->readAll(); });
        tls->disconnectFromHost();
        // A sharer that never takes the last bytes does not keep it.
        QTimer::singleShot(5000, tls, [tls] { tls->abort(); });
        connectOnce();
        return;
    }
    if (options_.mode == "demands") {
        streamDemands(tls);
        return;
    }
    if (options_.mode == "look-backs") {
        lookBackInTurn(tls);
        return;
    }
    // never-reads: whatever the sharer sends from here on stays unread.
    tls->setReadBufferSize(1);
    auto* timer = new QTimer(tls);
    connect(timer, &QTimer::timeout, tls, [this, tls] { ask(tls); });
    timer->start(static_cast<int>(options_.interval * 1000));
    ask(tls);
}

void HostileWatcher::streamDemands(QAbstractSocket* socket) {
    static const QByteArray batch = [] {
        Bytes all;
        for (int i = 0; i < 512; ++i) {
            const Bytes frame = RemoteWire::encode(RemoteDemand{i % 2 == 0 ? 32 : 16});
            all.insert(all.end(), frame.begin(), frame.end());
        }
        return QByteArray(reinterpret_cast<const char*>(all.data()), qsizetype(all.size()));
    }();
    auto* tls = static_cast<QSslSocket*>(socket);
    // Never more than a little waits on this side: what the sharer does not
    // take holds the writer back.
    auto refill = [this, tls] {
        while (tls->bytesToWrite() + tls->encryptedBytesToWrite() < 64 * 1024) {
            tls->write(batch);
            count("sent", sent_);
        }
    };
    connect(tls, &QSslSocket::encryptedBytesWritten, tls, refill);
    connect(tls, &QSslSocket::readyRead, tls, [tls] { tls->readAll(); });
    refill();
}

void HostileWatcher::lookBackInTurn(QAbstractSocket* socket) {
    auto* tls = static_cast<QSslSocket*>(socket);
    auto deframer = std::make_shared<RemoteWire::Deframer>();
    auto waitingFor = std::make_shared<std::int64_t>(ask(tls));
    connect(tls, &QSslSocket::readyRead, tls, [this, tls, deframer, waitingFor] {
        const QByteArray bytes = tls->readAll();
        auto frames = deframer->append(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
        if (!frames) {
            tls->abort();
            return;
        }
        if (frames->empty()) return;
        const std::string acknowledgments(frames->size(), char(RemoteWire::acknowledgment));
        tls->write(acknowledgments.data(), qint64(acknowledgments.size()));
        for (const Bytes& payload : *frames) {
            // Only the head is read: what the answer holds does not matter.
            std::optional<std::int64_t> answer;
            try {
                (void)RemoteWire::decode(payload, [&](const RemoteWire::MessageHead& head) {
                    if (head.kind == RemoteMessage::Case::history) answer = head.id;
                    return std::optional<RemoteWire::MessageBudget>();
                });
            } catch (const std::exception&) {
            }
            if (answer && *answer == *waitingFor) {
                count("answered", answered_);
                *waitingFor = ask(tls);
            }
        }
    });
}

std::int64_t HostileWatcher::ask(QAbstractSocket* socket) {
    const std::int64_t id = ++nextRequest_;
    // Each span of its own, so that no answer can be one cut before.
    const Date end = Date::now().adding(-60.0 * double(id % 10000));
    const Bytes frame =
        RemoteWire::encode(RemoteHistoryRequest{id, end.adding(-minutesSpan), end, minuteStep, std::nullopt});
    socket->write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
    count("asked", asked_);
    return id;
}

void HostileWatcher::ended(QAbstractSocket* socket, bool wasReady, bool failed) {
    socket->deleteLater();
    if (options_.mode == "tries") {
        // The next one comes on the timer, whatever became of this one.
        if (failed) {
            count("failed", failed_);
        } else if (!wasReady) {
            count("closed", closed_);
        }
        return;
    }
    if (options_.mode == "reconnect") {
        // Its handshake failed (the sharer answered), or it was turned away
        // before the handshake: try again at once.
        if (failed) {
            count("failed", failed_);
        } else if (!wasReady) {
            count("closed", closed_);
        }
        connectOnce();
        return;
    }
    if (wasReady) {
        count("let go", letGo_);
    } else {
        count("closed", closed_);
    }
    // Back again, with a little pause so that a sharer that turns it away
    // at once is not spun against.
    QTimer::singleShot(wasReady ? 0 : 100, this, [this] { connectOnce(); });
}

void HostileWatcher::openSilent() {
    if (options_.mode == "tries") {
        connectOnce();
        return;
    }
    auto* socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (stallWith_.isEmpty()) {
            count("silent", silent_);
            return;
        }
        socket->write(stallWith_);
        if (options_.mode == "hello-hangs-up") {
            // A byte past the hello, then the end a moment later: the
            // sharer has seen the first as it comes, and must see the
            // second without being asked.
            socket->write("\x15", 1);
            socket->disconnect(this);
            QTimer::singleShot(500, socket, [socket] {
                socket->disconnectFromHost();
                socket->deleteLater();
            });
            count("hung up", hungUp_);
            return;
        }
        if (options_.mode == "hello-then-hangs-up") {
            // The hello whole and nothing more, so that what the sharer
            // sees of it is the hang-up alone, which comes while the hello
            // waits its turn. Gone once the hello has left this side too.
            socket->disconnect(this);
            QTimer::singleShot(100, socket, [socket] {
                if (socket->state() == QAbstractSocket::UnconnectedState) {
                    socket->deleteLater();
                    return;
                }
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                socket->disconnectFromHost();
            });
            count("hung up", hungUp_);
            return;
        }
        count("stalled", stalled_);
    });
    auto end = [this, socket] {
        socket->disconnect(this);
        socket->deleteLater();
        count("closed", closed_);
    };
    connect(socket, &QTcpSocket::disconnected, this, end);
    connect(socket, &QTcpSocket::errorOccurred, this, end);
    bindTo(socket, nextFrom());
    socket->connectToHost(QString::fromStdString(options_.host), options_.port);
}

} // namespace tavrick::test
