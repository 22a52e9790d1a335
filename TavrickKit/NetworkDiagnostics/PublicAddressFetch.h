#pragma once

#include "NetworkDiagnostics/PublicAddress.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace tavrick {

// What one fetch of the diagnostic page gave.
struct PublicAddressReply {
    // False when no answer came: no connection, no answer within the
    // time-out, a transfer cut short, or an answer that is not HTTP.
    bool answered = false;
    // The address read from the answer, whatever its HTTP status (a
    // redirect is not followed: its own body is read); nothing when the
    // answer holds none or is longer than PublicAddress::maxAnswerBytes
    // (the transfer is stopped as soon as that is known).
    std::optional<PublicAddress> address;

    bool operator==(const PublicAddressReply&) const = default;
};

// Fetches the diagnostic page at `url` (normally PublicAddress::url()) and
// reads the public address from it.
QCoro::Task<PublicAddressReply> fetchPublicAddress(QNetworkAccessManager& manager, QUrl url,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(15));

} // namespace tavrick
