#include "Components/Events/EventText.h"

#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "Support/Text.h"

#include <QCoreApplication>

namespace tavrick {

namespace {

class EventTexts {
    Q_DECLARE_TR_FUNCTIONS(EventTexts)
};

EventPhrases& installedPhrases() {
    static EventPhrases phrases{
        [](const WakeCause& cause) { return QString::fromStdString(cause.key()); },
        [](const std::string& reason) { return outsideText(reason).toLower(); },
        [](const std::string&) { return std::optional<QString>(); },
    };
    return phrases;
}

// Names in events come from outside (apps, networks, the journal): shown
// without what would break or turn the line.
QString text(const std::optional<std::string>& value) {
    return value ? outsideText(*value) : QString();
}

QString wakePhrase(const std::optional<std::string>& key, const EventPhrases& phrases) {
    const WakeCause cause = WakeCause::fromKey(key.value_or("unknown"));
    return phrases.wake ? phrases.wake(cause) : QString::fromStdString(cause.key());
}

} // namespace

const EventPhrases& EventPhrases::installed() {
    return installedPhrases();
}

void EventPhrases::install(EventPhrases phrases) {
    installedPhrases() = std::move(phrases);
}

QString eventText(const HistoryEvent& event, const EventPhrases& phrases) {
    using Kind = HistoryEvent::Kind;
    const QString subject = text(event.subject);
    switch (event.kind) {
    case Kind::appLaunched:
        //: An event: an app opened ("Safari opened")
        if (event.subject) return EventTexts::tr("%1 opened").arg(subject);
        //: An event: an app whose name is not known opened
        return EventTexts::tr("An app opened");
    case Kind::appQuit:
        //: An event: an app quit ("Safari quit")
        if (event.subject) return EventTexts::tr("%1 quit").arg(subject);
        //: An event: an app whose name is not known quit
        return EventTexts::tr("An app quit");
    case Kind::processStarted:
        if (event.subject && event.count)
            //: An event: a process started several times in a minute ("mdworker started ×25")
            return EventTexts::tr("%1 started ×%2").arg(subject, formatCount(event.count));
        //: An event: a process started ("mdworker started")
        if (event.subject) return EventTexts::tr("%1 started").arg(subject);
        if (event.count)
            //: An event: processes whose name is not known started several times in a minute
            return EventTexts::tr("A process started ×%1").arg(formatCount(event.count));
        //: An event: a process whose name is not known started
        return EventTexts::tr("A process started");
    case Kind::processEnded:
        if (event.subject && event.count)
            //: An event: a process ended several times in a minute ("mdworker ended ×25")
            return EventTexts::tr("%1 ended ×%2").arg(subject, formatCount(event.count));
        //: An event: a process ended ("mdworker ended")
        if (event.subject) return EventTexts::tr("%1 ended").arg(subject);
        if (event.count)
            //: An event: processes whose name is not known ended several times in a minute
            return EventTexts::tr("A process ended ×%1").arg(formatCount(event.count));
        //: An event: a process whose name is not known ended
        return EventTexts::tr("A process ended");
    case Kind::slept: {
        const QString duration = formatDuration(event.value);
        const std::optional<QString> reason =
            event.subject ? std::optional<QString>(phrases.sleepReason
                                                       ? phrases.sleepReason(printable(*event.subject, outsideTextLimit))
                                                       : subject.toLower())
                          : std::nullopt;
        const std::optional<QString> waker =
            event.detail ? std::optional<QString>(wakePhrase(event.detail, phrases)) : std::nullopt;
        if (reason && waker)
            //: An event: the computer slept, how long, why, and what woke it ("Slept 2h 5m, after the lid closed, woken by you")
            return EventTexts::tr("Slept %1, after %2, woken by %3").arg(duration, *reason, *waker);
        if (reason)
            //: An event: the computer slept, how long and why ("Slept 2h 5m, after the lid closed")
            return EventTexts::tr("Slept %1, after %2").arg(duration, *reason);
        if (waker)
            //: An event: the computer slept, how long and what woke it ("Slept 2h 5m, woken by a timer")
            return EventTexts::tr("Slept %1, woken by %2").arg(duration, *waker);
        //: An event: the computer slept, how long ("Slept 2h 5m")
        return EventTexts::tr("Slept %1").arg(duration);
    }
    case Kind::darkWake:
        //: An event: the computer woke briefly without its screen ("Woke briefly for a timer")
        return EventTexts::tr("Woke briefly for %1").arg(wakePhrase(event.detail, phrases));
    case Kind::alert:
        if (event.detail) return text(event.detail);
        if (event.subject && phrases.alertTitle)
            if (auto title = phrases.alertTitle(*event.subject)) return *title;
        //: An event: a notification Tavrick showed, whose text is not known
        return EventTexts::tr("A notification");
    case Kind::adapterConnected:
        //: An event: the power adapter was plugged in
        return EventTexts::tr("Power adapter connected");
    case Kind::adapterDisconnected:
        //: An event: the power adapter was unplugged, the computer runs on its battery
        return EventTexts::tr("On battery");
    case Kind::thermal: {
        const double level = event.value.value_or(0);
        //: An event: the system slowed the chip because it ran hot
        if (level >= 2) return EventTexts::tr("Linux slowed the chip to cool it");
        //: An event: the chip's thermal pressure came back down to moderate
        if (level >= 1) return EventTexts::tr("The chip's temperature back to fair");
        //: An event: the chip's thermal pressure came back down to nominal
        return EventTexts::tr("The chip's temperature back to normal");
    }
    case Kind::networkChanged:
        if (event.subject && event.detail)
            //: An event: the primary network changed, its interface and address ("Network changed: en0: 192.168.1.20")
            return EventTexts::tr("Network changed: %1: %2").arg(subject, text(event.detail));
        if (event.subject || event.detail)
            //: An event: the primary network changed, its interface or its address ("Network changed: en0")
            return EventTexts::tr("Network changed: %1").arg(event.subject ? subject : text(event.detail));
        //: An event: the primary network changed
        return EventTexts::tr("Network changed");
    case Kind::wifiChanged:
        //: An event: the computer joined a Wi-Fi network ("Joined Wi-Fi Home")
        if (event.subject) return EventTexts::tr("Joined Wi-Fi %1").arg(subject);
        //: An event: the computer left its Wi-Fi network
        return EventTexts::tr("Left Wi-Fi");
    case Kind::publicAddressChanged:
        //: An event: the public address changed, the new one ("Public address 203.0.113.5")
        if (event.detail) return EventTexts::tr("Public address %1").arg(text(event.detail));
        //: An event: the public address changed, the new one not known
        return EventTexts::tr("Public address changed");
    case Kind::speedTest:
        //: An event: a speed test, its download and upload speeds ("Speed test: ↓ 480 Mbit/s ↑ 42.0 Mbit/s")
        return EventTexts::tr("Speed test: ↓ %1 ↑ %2").arg(formatLinkSpeed(event.value), formatLinkSpeed(event.extra));
    case Kind::internetLost:
        //: An event: the router stopped answering pings
        if (event.subject && *event.subject == "router") return EventTexts::tr("The router stopped answering");
        //: An event: the internet stopped answering pings
        return EventTexts::tr("The internet stopped answering");
    case Kind::internetBack:
        //: An event: the internet answered again, after how long ("The internet back after 12m")
        return EventTexts::tr("The internet back after %1").arg(formatDuration(event.value));
    case Kind::tavrickStarted:
        //: An event: Tavrick started, its version ("Tavrick 1.4 started")
        if (event.detail) return EventTexts::tr("Tavrick %1 started").arg(text(event.detail));
        //: An event: Tavrick started
        return EventTexts::tr("Tavrick started");
    case Kind::tavrickQuit:
        break;
    }
    //: An event: Tavrick quit
    return EventTexts::tr("Tavrick quit");
}

QString eventSymbolName(HistoryEvent::Kind kind) {
    using Kind = HistoryEvent::Kind;
    switch (kind) {
    case Kind::appLaunched: return QStringLiteral("app.badge");
    case Kind::appQuit: return QStringLiteral("xmark.app");
    case Kind::processStarted:
    case Kind::processEnded: return QStringLiteral("gearshape");
    case Kind::slept: return QStringLiteral("moon.zzz");
    case Kind::darkWake: return QStringLiteral("moon.haze");
    case Kind::alert: return QStringLiteral("bell.badge");
    case Kind::adapterConnected: return QStringLiteral("powerplug");
    case Kind::adapterDisconnected: return QStringLiteral("battery.75percent");
    case Kind::thermal: return QStringLiteral("thermometer.high");
    case Kind::networkChanged:
    case Kind::wifiChanged:
    case Kind::publicAddressChanged: return QStringLiteral("network");
    case Kind::speedTest: return QStringLiteral("speedometer");
    case Kind::internetLost: return QStringLiteral("wifi.exclamationmark");
    case Kind::internetBack: return QStringLiteral("wifi");
    case Kind::tavrickStarted:
    case Kind::tavrickQuit: break;
    }
    return QStringLiteral("gauge.with.dots.needle.33percent");
}

ThemeColor eventColor(const HistoryEvent& event) {
    using Kind = HistoryEvent::Kind;
    switch (event.kind) {
    case Kind::appLaunched:
    case Kind::appQuit: return {ColorName::blue};
    case Kind::slept:
    case Kind::darkWake: return {ColorName::indigo};
    case Kind::alert:
    case Kind::internetLost: return {ColorName::red};
    case Kind::adapterConnected:
    case Kind::adapterDisconnected: return {ColorName::green};
    case Kind::thermal: return event.value && *event.value >= 2 ? ThemeColor{ColorName::orange} : ThemeColor{ColorName::secondary};
    default: break;
    }
    return {ColorName::secondary};
}

} // namespace tavrick
