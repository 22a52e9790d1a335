/*
 * Translates between the dashboard's QUuid identifiers and the string ids of the links, and copies
 * a link's state into a plain WatchedMacInfo.
 */
#include "Dashboard/Remote/WatchedLookup.h"

#include "App/Monitor/Monitor.h"
#include "Models/Remote/WatchedMacLink.h"
#include "Models/Remote/WatchedMacs.h"

namespace tavrick {

WatchedMacLink* findWatched(const WatchedMacs* watched, const QUuid& id) {
    if (!watched || id.isNull()) return nullptr;
    // QUuid writes lower case; the list is asked with upper case and no braces.
    return watched->mac(id.toString(QUuid::WithoutBraces).toUpper().toStdString());
}

QUuid watchedID(const WatchedMacLink& mac) { return QUuid::fromString(QString::fromStdString(mac.id())); }

WatchedMacInfo watchedInfo(const WatchedMacLink& mac) {
    WatchedMacInfo info;
    info.name = mac.name();
    info.isLive = mac.isLive();
    // Without a hello these fields keep WatchedMacInfo's defaults.
    if (const auto& hello = mac.hello()) {
        info.hasHello = true;
        info.answersHistory = hello->answersHistory();
        info.version = hello->version;
        info.productName = hello->facts.productName;
    }
    return info;
}

std::function<std::optional<WatchedMacInfo>(const QUuid&)> watchedLookup(const WatchedMacs* watched) {
    // Captures the bare pointer and searches anew at each call, so the list must outlive the
    // function.
    return [watched](const QUuid& id) -> std::optional<WatchedMacInfo> {
        const WatchedMacLink* link = findWatched(watched, id);
        if (!link) return std::nullopt;
        return watchedInfo(*link);
    };
}

} // namespace tavrick
