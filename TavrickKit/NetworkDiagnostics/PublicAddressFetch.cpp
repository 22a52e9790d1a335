#include "NetworkDiagnostics/PublicAddressFetch.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <climits>
#include <memory>

namespace tavrick {

namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (!reply) return;
        // Our own watchers of the reply go first; they use it as their context.
        QObject::disconnect(reply, nullptr, reply, nullptr);
        if (reply->isRunning()) reply->abort();
        reply->deleteLater();
    }
};

// Aborting from inside the reply's own signals makes it report its end
// twice; the event loop aborts it a moment later, unless it ended meanwhile.
void stopLater(QNetworkReply* reply) {
    QMetaObject::invokeMethod(
        reply, [reply] { if (reply->isRunning()) reply->abort(); }, Qt::QueuedConnection);
}

// Whether a whole HTTP answer came, of any status. The errors of the
// connection, of a proxy and of the protocol mean it did not; those of
// content and of the server only name a status of 400 or more.
bool isAnswer(QNetworkReply& reply) {
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return false;
    const QNetworkReply::NetworkError error = reply.error();
    return error == QNetworkReply::NoError ||
           (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

} // namespace

QCoro::Task<PublicAddressReply> fetchPublicAddress(QNetworkAccessManager& manager, QUrl url,
                                                   std::chrono::milliseconds timeout) {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept", "text/plain");

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager.get(request));
    auto tooLarge = std::make_shared<bool>(false);
    const qint64 limit = static_cast<qint64>(PublicAddress::maxAnswerBytes);
    QNetworkReply* raw = reply.get();
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, tooLarge] {
        if (*tooLarge || !raw->isRunning()) return;
        bool ok = false;
        qint64 length = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length > limit) {
            *tooLarge = true;
            stopLater(raw);
        }
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge](qint64 received, qint64) {
        if (*tooLarge || !raw->isRunning()) return;
        if (received > limit) {
            *tooLarge = true;
            stopLater(raw);
        }
    });

    co_await qCoro(raw).waitForFinished();

    // Too long to be the diagnostic page, but an answer all the same.
    if (*tooLarge) co_return PublicAddressReply{true, std::nullopt};
    if (!isAnswer(*raw)) co_return PublicAddressReply{};
    const QByteArray body = raw->read(limit + 1);
    if (body.size() > limit) co_return PublicAddressReply{true, std::nullopt};
    co_return PublicAddressReply{
        true, PublicAddress::parse(std::string_view(body.constData(), static_cast<std::size_t>(body.size())))};
}

} // namespace tavrick
