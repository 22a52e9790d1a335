#pragma once

#include "Style/ThemeColor.h"
#include "Models/Remote/WatchedMacLink.h"
#include "Remote/RemoteHello.h"
#include "Support/Date.h"

#include <QString>

#include <optional>
#include <string>

namespace tavrick {

// How a watched machine is doing, in the words and colours every view of it
// uses: its page and banner (the long text), the menu's card and the
// settings' list (the short text), and the dot beside its name.
namespace RemoteMac {

using Status = WatchedMacLink::Status;

// What the page offers while nothing has arrived from the machine.
enum class PlaceholderAction { none, tryAgain, newCode };

// "Not answering: why", with "Last heard at 14:05." once heard from;
// "Connecting…"; "Connected" (or that it waits for its first reading); the
// incompatible sentence as the link words it; the refusal.
QString stateText(const Status& status, const std::optional<Date>& lastHeard, bool hasReading);
// "Not answering", "Another version", "Connecting…", the product name of a
// connected machine's hello (else "Connected"), "Needs its new code".
QString shortState(const Status& status, const std::optional<RemoteHello>& hello);
// Green connected, yellow connecting, red refused, gray otherwise.
ThemeColor statusColor(const Status& status);
PlaceholderAction placeholderAction(const Status& status);
// The banner's "Try Again", offered unless the machine is connecting.
bool bannerOffersRetry(const Status& status);

// The same, read off a machine's link.
QString stateText(const WatchedMacLink& mac);
QString shortState(const WatchedMacLink& mac);
ThemeColor statusColor(const WatchedMacLink& mac);
// The machine's name (its hello's, else the saved one), fit to show on one line.
QString name(const WatchedMacLink& mac);
// A text a machine sent, fit for one line: line breaks and tabs become
// blanks, other control and direction characters go, runs of blanks become
// one, and at most `limit` characters stay (the last an ellipsis).
QString oneLine(const std::string& text, int limit = 200);

} // namespace RemoteMac

} // namespace tavrick
