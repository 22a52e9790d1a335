/*
 * Turns alerts and state changes into desktop notices and history events, and acts on the answers.
 * The notify functions check the setting for their kind, build the text and go through
 * postNotice() to post(), which shows the notice when there is a desktop client and then passes an
 * event to the sink when one is set. Answers return through the client's responded signal to
 * handle(), which adds an app to the ignored list or asks for a dashboard page.
 */
#include "App/Notifications/NotificationPoster.h"

#include "App/Alerts/AlertKind.h"
#include "App/Alerts/AlertSentence.h"
#include "App/Notifications/DesktopNotifications.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Formatting/DateText.h"
#include "Components/Formatting/DurationFormat.h"
#include "Support/Log.h"

#include <algorithm>

namespace tavrick {

namespace {
QString qtext(const std::string& text) { return QString::fromStdString(text); }
} // namespace

// The match is exact, so "cpu" is a page and "CPU" is not. handle() relies on this list to choose
// its target, so a page left out of it opens the overview instead.
bool NotificationPoster::isPage(const QString& page) {
    static const QStringList pages{
        QStringLiteral("overview"), QStringLiteral("week"),    QStringLiteral("cpu"),
        QStringLiteral("gpu"),      QStringLiteral("memory"),  QStringLiteral("disk"),
        QStringLiteral("network"),  QStringLiteral("sensors"), QStringLiteral("power"),
        QStringLiteral("processes"), QStringLiteral("connections")};
    return pages.contains(page, Qt::CaseSensitive);
}

NotificationPoster::NotificationPoster(SettingsStore& settings, DesktopNotifications* desktop,
                                       std::shared_ptr<const Clock> clock, QObject* parent)
    : QObject(parent), settings_(settings), desktop_(desktop), clock_(std::move(clock)) {
    // The client may be null: nothing is shown and no answers arrive then, but post() still feeds
    // the sink.
    if (desktop_) {
        connect(desktop_, &DesktopNotifications::responded, this,
                [this](const QString& action, const QString& app, const QString& page) { handle(action, app, page); });
    }
}

bool NotificationPoster::enabled(AlertKind kind) const { return settings_.boolean(enabledKey(kind), false); }

// Does not look at enabled(), so a caller that respects the setting must check it first, as the
// notify functions do. Showing and recording are independent: show() returns before the server
// answers, so the event is recorded even if the notice later fails.
void NotificationPoster::post(const AlertPost& post) {
    if (desktop_) {
        DesktopNotice notice;
        notice.identifier = qtext(notificationIdentifier(post));
        notice.title = post.title;
        notice.body = post.body;
        notice.silent = post.kind == AlertKind::batteryCharged;
        notice.page = QString::fromLatin1(page(post.kind));
        // The app's name travels with the notice and comes back in the response, which is how
        // handle() knows whom to ignore. A post without an app gets no such button.
        if (post.app) {
            notice.app = qtext(*post.app);
            notice.ignoreAction = true;
            //: A button on a notification about an app (its CPU, its memory): no more notifications about this app
            notice.ignoreLabel = tr("Don't Watch This App");
        }
        desktop_->show(notice);
    }
    // The event takes the post's detail, not the body shown on the desktop, and the kind by its
    // raw value.
    if (sink_) {
        sink_(HistoryEvent(clock_->now(), HistoryEvent::Kind::alert, std::string(rawValue(post.kind)),
                           post.detail.toStdString()));
    }
}

// The nullopt stands in the app's place, so notices made here never carry the ignore button.
void NotificationPoster::postNotice(AlertKind kind, const QString& title, const QString& body, const QString& detail,
                                    std::optional<std::string> key) {
    post(AlertPost{kind, title, body, detail, std::nullopt, std::move(key)});
}

void NotificationPoster::notifyInternetLost(Date since, bool routerDown) {
    if (!enabled(AlertKind::internetLost)) return;
    // Only the title depends on routerDown; the body gives the time of the last answer either way.
    const QString title = routerDown
                              //: A notification's title: the router hasn't answered Tavrick's pings for 30 seconds
                              ? tr("The router stopped answering")
                              //: A notification's title: the internet hasn't answered Tavrick's pings for 30 seconds
                              : tr("The internet stopped answering");
    const auto texts = resolvedTexts({AlertSentence{
        "NotificationPoster", QT_TRANSLATE_NOOP("NotificationPoster", "Nothing has come back since %1."),
        "Under \"The internet stopped answering\" or \"The router stopped answering\": %1 is a time such as 9:41 PM",
        {formatShortTime(since)}}});
    postNotice(AlertKind::internetLost, title, texts.body, texts.detail);
}

void NotificationPoster::notifyInternetBack(double after) {
    // Loss and return share one kind, so a single setting silences both and the history files both
    // under the same raw value.
    if (!enabled(AlertKind::internetLost)) return;
    const auto texts = resolvedTexts({AlertSentence{
        "NotificationPoster", QT_TRANSLATE_NOOP("NotificationPoster", "It was gone for %1."),
        "Under \"The internet is back\": %1 is a duration such as 2h 5m or 12m", {formatDuration(after)}}});
    //: A notification's title: the internet answers Tavrick's pings again
    postNotice(AlertKind::internetLost, tr("The internet is back"), texts.body, texts.detail);
}

void NotificationPoster::notifyNetworkChanged(const NetworkState& state) {
    if (!enabled(AlertKind::networkChanged)) return;
    // This sentence stays unless both an interface and an address are present; an interface
    // without an address is told the same way as no network at all.
    AlertSentence sentence{"NotificationPoster",
                           QT_TRANSLATE_NOOP("NotificationPoster", "This computer is on no network."),
                           "Under \"The network changed\": this machine left every network",
                           {}};
    if (state.interface && state.address) {
        if (state.wifi) {
            sentence = {"NotificationPoster", QT_TRANSLATE_NOOP("NotificationPoster", "Now on Wi-Fi “%1” at %2."),
                        "Under \"The network changed\": %1 is the Wi-Fi network's name, %2 this machine's address "
                        "on it such as 192.168.1.20",
                        {qtext(*state.wifi), qtext(*state.address)}};
        } else {
            // The readable interface name is preferred and the raw one is the fallback: with
            // interface "eth0" and no name, the text begins "Now on eth0 at".
            sentence = {"NotificationPoster", QT_TRANSLATE_NOOP("NotificationPoster", "Now on %1 at %2."),
                        "Under \"The network changed\": %1 is the interface as the system names it, such as "
                        "Ethernet, %2 this machine's address on it such as 192.168.1.20",
                        {qtext(state.interfaceName.value_or(*state.interface)), qtext(*state.address)}};
        }
    }
    const auto texts = resolvedTexts({sentence});
    //: A notification's title: this computer moved to another network, or its address on it changed
    postNotice(AlertKind::networkChanged, tr("The network changed"), texts.body, texts.detail);
}

void NotificationPoster::notifyPublicAddressChanged(const std::string& address,
                                                    const std::optional<std::string>& country) {
    if (!enabled(AlertKind::publicAddressChanged)) return;
    // The country is optional, and each sentence has exactly as many placeholders as values: two
    // with a country, ending in "(DE)" for example, and one without, so no empty brackets appear.
    const AlertSentence sentence =
        country ? AlertSentence{"NotificationPoster",
                                QT_TRANSLATE_NOOP("NotificationPoster", "The internet sees this computer at %1 (%2)."),
                                "Under \"The public address changed\": %1 is an IP address, %2 the code of its "
                                "country such as DE",
                                {qtext(address), qtext(*country)}}
                : AlertSentence{"NotificationPoster",
                                QT_TRANSLATE_NOOP("NotificationPoster", "The internet sees this computer at %1."),
                                "Under \"The public address changed\": %1 is an IP address",
                                {qtext(address)}};
    const auto texts = resolvedTexts({sentence});
    //: A notification's title: the address the internet sees this computer at changed
    postNotice(AlertKind::publicAddressChanged, tr("The public address changed"), texts.body, texts.detail);
}

bool NotificationPoster::notifyRemoteOffline(const std::string& name, Date lastHeard) {
    // The result tells the caller whether a notice was posted: false means the kind is off and
    // nothing was shown or recorded.
    if (!enabled(AlertKind::remoteOffline)) return false;
    const auto texts = resolvedTexts({AlertSentence{
        "NotificationPoster", QT_TRANSLATE_NOOP("NotificationPoster", "Tavrick last heard from it at %1."),
        "Under \"… stopped answering\": %1 is a time such as 9:41 PM", {formatShortTime(lastHeard)}}});
    //: A notification's title: a computer this one watches has not answered for two minutes. %1 is that computer's name
    const QString title = fillPlaceholders(tr("%1 stopped answering"), {qtext(name)});
    // The machine's name is passed as the key here and in notifyRemoteBack(), so both posts about
    // one machine carry the same kind and key.
    postNotice(AlertKind::remoteOffline, title, texts.body, texts.detail, name);
    return true;
}

void NotificationPoster::notifyRemoteBack(const std::string& name) {
    if (!enabled(AlertKind::remoteOffline)) return;
    const auto texts = resolvedTexts({AlertSentence{
        "NotificationPoster", QT_TRANSLATE_NOOP("NotificationPoster", "Tavrick hears from it again."),
        "Under \"… is back\": a watched machine answers again", {}}});
    //: A notification's title: a computer this one watches answers again. %1 is that computer's name
    const QString title = fillPlaceholders(tr("%1 is back"), {qtext(name)});
    postNotice(AlertKind::remoteOffline, title, texts.body, texts.detail, name);
}

void NotificationPoster::notifyWeeklySummary(const WeekSummary& summary, const QStringList& sentences) {
    // A week without a single recorded minute has nothing to tell, so it is skipped even when the
    // summary is on.
    if (!enabled(AlertKind::weeklySummary) || summary.minutes == 0) return;
    // At most three sentences go in, and mid() simply takes fewer when there are fewer. The same
    // text serves as body and detail, so the history holds what was shown.
    const QString body = sentences.mid(0, 3).join(u' ');
    //: The weekly summary notification's title
    postNotice(AlertKind::weeklySummary, tr("Last week on this computer"), body, body);
}

void NotificationPoster::handle(const QString& action, const QString& app, const QString& page) {
    if (action == QLatin1String(DesktopNotifications::ignoreAction)) {
        if (app.isEmpty()) return;
        auto apps = ignoredApps(settings_);
        const std::string name = app.toStdString();
        // A second press for the same app ends here, which keeps the list free of duplicates and
        // avoids writing the setting again.
        if (std::find(apps.begin(), apps.end(), name) != apps.end()) return;
        apps.push_back(name);
        setIgnoredApps(settings_, std::move(apps));
        return;
    }
    if (action == QLatin1String(DesktopNotifications::defaultAction)) {
        // An empty or unknown page falls back to the overview, so a click still leads somewhere.
        // An action that is neither of the two handled here is ignored.
        const QString target = isPage(page) ? page : QStringLiteral("overview");
        qCInfo(logApp) << "A notice asks for the dashboard page" << target;
        emit pageRequested(target);
    }
}

} // namespace tavrick
