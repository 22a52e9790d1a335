#pragma once

#include "NetworkDiagnostics/PublicAddress.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace tavrick {

// Fetches the diagnostic page at `url` (normally PublicAddress::url()) and
// reads the public address from it. Nothing on any failure: no answer within
// `timeout`, an HTTP status other than 200, a redirect, an answer longer
// than PublicAddress::maxAnswerBytes (the transfer is stopped as soon as it
// is known), or an answer that does not parse.
QCoro::Task<std::optional<PublicAddress>> fetchPublicAddress(QNetworkAccessManager& manager, QUrl url,
                                                             std::chrono::milliseconds timeout = std::chrono::seconds(15));

} // namespace tavrick
