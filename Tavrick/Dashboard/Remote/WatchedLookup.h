#pragma once

#include "Dashboard/DashboardModel.h"

#include <QUuid>

#include <functional>
#include <optional>

namespace tavrick {

class WatchedMacLink;
class WatchedMacs;

// A watched machine's link by the identifier the dashboard keeps, while the
// list holds it.
WatchedMacLink* findWatched(const WatchedMacs* watched, const QUuid& id);
QUuid watchedID(const WatchedMacLink& mac);
// What the dashboard's model knows of a watched machine.
WatchedMacInfo watchedInfo(const WatchedMacLink& mac);
// The model's lookup over a list.
std::function<std::optional<WatchedMacInfo>(const QUuid&)> watchedLookup(const WatchedMacs* watched);

} // namespace tavrick
