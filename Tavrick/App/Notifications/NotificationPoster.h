#pragma once

#include "App/Alerts/AlertPost.h"
#include "History/HistoryEvent.h"
#include "History/WeekSummary.h"
#include "NetworkDiagnostics/NetworkState.h"
#include "Support/Clock.h"
#include "Support/Date.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrick {

class DesktopNotifications;
class SettingsStore;

// Posts Tavrick's notifications and acts on the person's responses. Every
// post goes to the desktop (when there is one) and is recorded in the event
// history as an "alert" with its English text, whether the desktop showed it
// or not. The notices of the network watcher, the watched machines and the
// weekly summary are asked for here; each does nothing while its switch is
// off. Main thread.
class NotificationPoster : public QObject {
    Q_OBJECT
public:
    using EventSink = std::function<void(const HistoryEvent&)>;

    // The dashboard's pages by raw value; a click on a notice names one.
    static bool isPage(const QString& page);

    // `desktop` may be null (nothing is shown, everything is recorded).
    NotificationPoster(SettingsStore& settings, DesktopNotifications* desktop,
                       std::shared_ptr<const Clock> clock = SystemClock::shared(), QObject* parent = nullptr);

    // Where the alert events go (the live monitor's record).
    void setEventSink(EventSink sink) { sink_ = std::move(sink); }

    // Shows the notice under its identifier (replacing an earlier one under
    // it), with the ignore action when it is about an app, silent for
    // `batteryCharged`; then records it.
    void post(const AlertPost& post);

    // ---- notices other services ask for ----------------------------------
    // The internet (or the router too) stopped answering at `since`.
    void notifyInternetLost(Date since, bool routerDown);
    // It answers again after `after` seconds; replaces the lost notice.
    void notifyInternetBack(double after);
    void notifyNetworkChanged(const NetworkState& state);
    // `country`: the address's country code, when known.
    void notifyPublicAddressChanged(const std::string& address, const std::optional<std::string>& country);
    // A watched machine stopped answering; false when the switch is off (so
    // the caller sends no back notice later).
    bool notifyRemoteOffline(const std::string& name, Date lastHeard);
    // It answers again; replaces its silent notice.
    void notifyRemoteBack(const std::string& name);
    // The week's summary: its first three sentences, in the application's
    // language (also as the recorded text); nothing for an empty week.
    void notifyWeeklySummary(const WeekSummary& summary, const QStringList& sentences);

    // A response to a notice: "tavrick.app.ignore" adds `app` to the ignored
    // apps; "default" (a click) asks for `page`, or the overview when it
    // names no page; anything else does nothing.
    void handle(const QString& action, const QString& app, const QString& page);

signals:
    // A click asked for a dashboard page.
    void pageRequested(const QString& page);

private:
    bool enabled(AlertKind kind) const;
    void postNotice(AlertKind kind, const QString& title, const QString& body, const QString& detail,
                    std::optional<std::string> key = std::nullopt);

    SettingsStore& settings_;
    DesktopNotifications* desktop_;
    std::shared_ptr<const Clock> clock_;
    EventSink sink_;
};

} // namespace tavrick
