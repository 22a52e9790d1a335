#pragma once

// A watcher that turns on a sharing machine, for the sharer's tests and
// benchmarks of what a peer on the network can do to it. It speaks the
// link's TLS itself, so that it can stop reading, hang up or say nothing.
// Each event goes to standard output as one line ("handshake 12",
// "closed 3", "failed 5", "let go 1", "silent 4", "stalled 2", "asked 7"),
// with the running count of its kind.
//
// The modes:
//   reconnect    a paired watcher that asks for the most minutes a request
//                may (some four months) as soon as its handshake is done,
//                hangs up and connects again at once, one connection at a
//                time
//   never-reads  a paired watcher that stops reading once connected and
//                asks for as many minutes (each a span of its own) every
//                `interval` seconds; it connects again when let go
//   silent       anyone on the network: opens a TCP connection every
//                `interval` seconds and never sends a byte, keeping each
//                until the sharer closes it
//   stalls       as silent, but each connection sends the header of a TLS
//                record announcing a hello, and nothing more
//   hello-stalls as silent, but each connection sends a whole TLS hello of
//                the link's kind (taken from a client of its own on
//                loopback first), and nothing more
//   hello-hangs-up  as hello-stalls, but each connection sends a byte more
//                than its hello and hangs up half a second later ("hung
//                up")
//   hello-then-hangs-up  as hello-stalls, but each connection hangs up a
//                tenth of a second after its hello, nothing sent past it
//                ("hung up")
//   tries        a TLS connection with `code` every `interval` seconds,
//                whatever became of the last: each ends in "handshake"
//                (then hangs up), "failed" (the sharer answered and the
//                handshake failed: a wrong code) or "closed"
//   demands      a paired watcher that changes its mind back and forth, two
//                demands in turn written as fast as the sharer takes them
//                ("sent" for each batch of 512)
//   look-backs   a paired watcher that asks for the most minutes a request
//                may, reads and acknowledges everything, and asks again as
//                soon as the answer has come ("answered")
//
// `from` binds its sockets to a local address (127.0.0.2 for a second
// machine on loopback), and with `addresses` to that many addresses in
// turn, one per connection, `from` the first: IPv4 addresses one after
// another (127.0.1.1 and 300: up to 127.0.2.44); IPv6 addresses one after
// another in the last 64 bits, all in the /64 of `from` (fd00:1::1 and 64:
// up to fd00:1::40), or with `acrossPrefixes` one /64 after another with
// the same last 64 bits (fd00:1::1 and 64: up to fd00:1:0:3f::1); `curve` offers that one curve alone for the key exchange
// (with a wrong code, reconnect makes handshakes that fail). The modes that
// keep a connection (never-reads, demands, look-backs) keep `connections`
// of them at once, each from the next address.

#include "Remote/PreSharedKey.h"

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <string>

class QAbstractSocket;

namespace tavrick::test {

class HostileWatcher : public QObject {
public:
    struct Options {
        std::string host = "127.0.0.1";
        std::uint16_t port = 0;
        std::string code;
        std::string mode;
        std::optional<std::string> from;
        // Seconds between requests (never-reads) or connections (silent).
        double interval = 0;
        std::optional<std::string> curve;
        int addresses = 1;
        int connections = 1;
        bool acrossPrefixes = false;
    };

    // False when the mode is not one of the above.
    static bool knows(const std::string& mode);

    explicit HostileWatcher(Options options, QObject* parent = nullptr);
    void start();

private:
    void connectOnce();
    // The local address of the next connection, if any.
    std::optional<std::string> nextFrom();
    void encrypted(QAbstractSocket* socket);
    void ended(QAbstractSocket* socket, bool wasReady, bool failed);
    void openSilent();
    // Takes the first record a client of the link sends, then opens the
    // stalling connections.
    void takeHello();
    void startOpening();
    // The id of the request asked.
    std::int64_t ask(QAbstractSocket* socket);
    void streamDemands(QAbstractSocket* socket);
    void lookBackInTurn(QAbstractSocket* socket);
    void count(const char* what, int& counter);
    QSslConfiguration tls() const;

    Options options_;
    RemoteWire::PreSharedKeyBytes key_{};
    QTimer silentTimer_;
    int handshakes_ = 0;
    int closed_ = 0;
    int letGo_ = 0;
    int failed_ = 0;
    int silent_ = 0;
    int stalled_ = 0;
    // What each stalling connection sends.
    QByteArray stallWith_;
    int asked_ = 0;
    int hungUp_ = 0;
    int turn_ = 0;
    int sent_ = 0;
    int answered_ = 0;
    std::int64_t nextRequest_ = 0;
};

} // namespace tavrick::test
