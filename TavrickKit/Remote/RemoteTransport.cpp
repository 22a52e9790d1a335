#include "Remote/RemoteTransport.h"

#include "Remote/RemoteWire.h"

#include <QSslCipher>
#include <QSslEllipticCurve>
#include <QSslPreSharedKeyAuthenticator>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tavrick::RemoteWire {

QSslConfiguration tlsConfiguration() {
    QSslConfiguration tls;
    // TlsV1_2 is 1.2 alone, as both the lowest and the highest version.
    tls.setProtocol(QSsl::TlsV1_2);
    tls.setCiphers({QSslCipher(QString::fromLatin1(cipherSuite.data(), qsizetype(cipherSuite.size())))});
    // The pre-shared key authenticates both sides: there are no certificates.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    tls.setSslOption(QSsl::SslOptionDisableSessionSharing, true);
    tls.setSslOption(QSsl::SslOptionDisableSessionPersistence, true);
    tls.setSslOption(QSsl::SslOptionDisableCompression, true);
    // The key exchange on X25519 or P-256 alone, the cheapest curves to
    // compute: a peer that is made to fail (it lacks the code) cannot pick a
    // costly one (P-384, P-521) for every handshake it starts.
    tls.setEllipticCurves({QSslEllipticCurve::fromShortName(QStringLiteral("X25519")),
                           QSslEllipticCurve::fromShortName(QStringLiteral("prime256v1"))});
    return tls;
}

TransportParameters parameters(std::string_view code) { return TransportParameters{tlsConfiguration(), preSharedKey(code)}; }

void answerPreSharedKey(QSslPreSharedKeyAuthenticator* authenticator, const PreSharedKeyBytes& key,
                        bool serverSide) {
    QByteArray identity = QByteArray::fromRawData(pskIdentity.data(), qsizetype(pskIdentity.size()));
    if (serverSide) {
        if (authenticator->identity() != identity) return;
    } else {
        authenticator->setIdentity(identity);
    }
    // The key is lent, not copied: the handshake copies it into the TLS
    // library before this returns, and the only copy left is the caller's,
    // which it wipes once it is done with it.
    authenticator->setPreSharedKey(
        QByteArray::fromRawData(reinterpret_cast<const char*>(key.data()), qsizetype(key.size())));
}

void setKeepAlive(int socketDescriptor) {
    int on = 1;
    int idle = keepAliveIdleSeconds;
    ::setsockopt(socketDescriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(socketDescriptor, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
}

} // namespace tavrick::RemoteWire
