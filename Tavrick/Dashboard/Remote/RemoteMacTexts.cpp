#include "Dashboard/Remote/RemoteMacTexts.h"

#include "App/Monitor/Monitor.h"
#include "Components/Formatting/DateText.h"
#include "Support/Text.h"

#include <QCoreApplication>

namespace tavrick::RemoteMac {

using Kind = Status::Kind;

QString oneLine(const std::string& text, int limit) {
    std::string spaced = text;
    for (char& c : spaced)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    const QString clean = QString::fromStdString(removingControlCharacters(spaced)).simplified();
    if (limit > 0 && clean.size() > limit) return clean.left(limit - 1) + u'…';
    return clean;
}

QString stateText(const Status& status, const std::optional<Date>& lastHeard, bool hasReading) {
    switch (status.kind) {
    case Kind::offline: {
        const QString why = oneLine(status.text, 300);
        if (lastHeard && std::isfinite(lastHeard->unixSeconds()))
            //: A watched machine that stopped answering: %1 why, %2 the time it was last heard from (14:05)
            return QCoreApplication::translate("RemoteMac", "Not answering: %1 Last heard at %2.")
                .arg(why, formatShortTime(*lastHeard));
        //: A watched machine that does not answer: %1 why
        return QCoreApplication::translate("RemoteMac", "Not answering: %1").arg(why);
    }
    case Kind::incompatible: return oneLine(status.text, 300);
    case Kind::connecting:
        //: A watched machine's state while its link is being made
        return QCoreApplication::translate("RemoteMac", "Connecting…");
    case Kind::connected:
        if (!hasReading)
            //: A watched machine that is connected but has sent nothing yet
            return QCoreApplication::translate("RemoteMac", "Connected, waiting for its first reading…");
        //: A watched machine's state once its link is up
        return QCoreApplication::translate("RemoteMac", "Connected");
    case Kind::refused:
        //: A watched machine that refused the pairing code this one has
        return QCoreApplication::translate("RemoteMac", "It did not take the code: it may have a new one.");
    }
    return oneLine(status.text, 300);
}

QString shortState(const Status& status, const std::optional<RemoteHello>& hello) {
    switch (status.kind) {
    case Kind::connecting:
        //: A watched machine's short state while its link is being made
        return QCoreApplication::translate("RemoteMac", "Connecting…");
    case Kind::connected:
        if (hello && hello->facts.productName) {
            const QString product = oneLine(*hello->facts.productName, 60);
            if (!product.isEmpty()) return product;
        }
        //: A watched machine's short state once its link is up
        return QCoreApplication::translate("RemoteMac", "Connected");
    case Kind::refused:
        //: A watched machine's short state when it refused the code this one has
        return QCoreApplication::translate("RemoteMac", "Needs its new code");
    case Kind::incompatible:
        //: A watched machine's short state when it runs a version this one cannot talk to
        return QCoreApplication::translate("RemoteMac", "Another version");
    case Kind::offline:
        //: A watched machine's short state when it does not answer
        return QCoreApplication::translate("RemoteMac", "Not answering");
    }
    return oneLine(status.text, 60);
}

ThemeColor statusColor(const Status& status) {
    switch (status.kind) {
    case Kind::connected: return {ColorName::green};
    case Kind::connecting: return {ColorName::yellow};
    case Kind::refused: return {ColorName::red};
    case Kind::offline:
    case Kind::incompatible: break;
    }
    return {ColorName::gray};
}

PlaceholderAction placeholderAction(const Status& status) {
    if (status.kind == Kind::refused) return PlaceholderAction::newCode;
    if (status.kind == Kind::connecting) return PlaceholderAction::none;
    return PlaceholderAction::tryAgain;
}

bool bannerOffersRetry(const Status& status) { return status.kind != Kind::connecting; }

QString stateText(const WatchedMacLink& mac) {
    return stateText(mac.status(), mac.lastHeard(), mac.monitor().reading().has_value());
}

QString shortState(const WatchedMacLink& mac) { return shortState(mac.status(), mac.hello()); }

ThemeColor statusColor(const WatchedMacLink& mac) { return statusColor(mac.status()); }

QString name(const WatchedMacLink& mac) { return oneLine(mac.name(), 200); }

} // namespace tavrick::RemoteMac
