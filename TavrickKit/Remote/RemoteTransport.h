#pragma once

// The transport both ends build from a pairing code: TLS 1.2 only, the
// single suite ECDHE-PSK-CHACHA20-POLY1305 (0xCCAC) over X25519 or P-256,
// the pre-shared key of the code under the fixed identity, no session
// tickets and no resumption, over TCP with keep-alive after 15 s idle. A
// listener and a client agree exactly when their codes give the same key.

#include "Remote/PreSharedKey.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <string_view>

class QSslPreSharedKeyAuthenticator;

namespace tavrick::RemoteWire {

struct TransportParameters {
    QSslConfiguration tls;
    PreSharedKeyBytes key{};
};

// The parameters of a code. Derives the key (slow on a cache miss): call it
// on the server's or the client's own thread, never on the main thread.
TransportParameters parameters(std::string_view code);

// The TLS configuration alone, for either side.
QSslConfiguration tlsConfiguration();

// Answers a peer's request for the pre-shared key: the fixed identity and
// the key. On the server a client naming another identity gets no key, so
// its handshake fails. The key is read where it stands, during the call,
// and no copy of it is left behind.
void answerPreSharedKey(QSslPreSharedKeyAuthenticator* authenticator, const PreSharedKeyBytes& key,
                        bool serverSide);

// Keep-alive on, first probe after 15 idle seconds (no interval or count set).
void setKeepAlive(int socketDescriptor);

} // namespace tavrick::RemoteWire
