#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <deque>
#include <map>
#include <optional>
#include <set>

class QDBusServiceWatcher;

namespace tavrick {

// One notice as the desktop shows it.
struct DesktopNotice {
    // Ours ("tavrick.cpuHot"): a notice replaces the one shown under the same
    // identifier.
    QString identifier;
    QString title;
    QString body;
    // No sound.
    bool silent = false;
    // Beside the click, the button that stops notices about `app`.
    bool ignoreAction = false;
    QString ignoreLabel;
    // What a response carries back: the page a click opens and the app.
    QString page;
    QString app;
};

// The client of the desktop's notification server (org.freedesktop.Notifications
// on the session bus). Every call is asynchronous and given up after a
// timeout, so a server that is missing, fails or never answers costs a log
// line and nothing more. Texts from outside are sent as plain text: control
// characters go, and the body is escaped when the server reads markup in it.
// Main thread.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultTimeout = 5000; // milliseconds
    static constexpr const char* ignoreAction = "tavrick.app.ignore";
    static constexpr const char* defaultAction = "default";

    explicit DesktopNotifications(QDBusConnection bus, int timeoutMilliseconds = defaultTimeout,
                                  QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // Shows notices on `bus` from now on, when it had none: the session bus
    // may answer long after the program started.
    void attach(QDBusConnection bus);

    void show(const DesktopNotice& notice);
    // Asks the server what it can do, unless known; capabilitiesChanged
    // tells the answer.
    void learnCapabilities();
    // Whether the server shows buttons and takes clicks; unknown until it
    // says. Without them, notices are sent without actions.
    std::optional<bool> hasActions() const { return actions_; }

    // The title as sent: control characters removed.
    static QString plainTitle(const QString& text);
    // The body as sent: control characters removed and, for a server that
    // reads markup, "&", "<" and ">" escaped.
    static QString plainBody(const QString& text, bool serverReadsMarkup);

signals:
    // The person clicked a notice (action "default") or pressed one of its
    // buttons. `app` is empty for a notice about no app.
    void responded(const QString& action, const QString& app, const QString& page);
    // The server took the notice under its number.
    void shown(const QString& identifier, uint id);
    // The server refused it, failed or did not answer in time.
    void failed(const QString& identifier, const QString& message);
    void closed(const QString& identifier, uint reason);
    // Another process (or none) owns the server's name now; what the old
    // one said is forgotten.
    void serverChanged();
    // The server said what it can do (hasActions).
    void capabilitiesChanged();

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Shown {
        QString identifier;
        QString page;
        QString app;
    };

    void askCapabilities();
    void send(const DesktopNotice& notice);
    void forgetServer();

    QDBusConnection bus_;
    int timeout_;
    QDBusServiceWatcher* watcher_ = nullptr;
    // Whether the server reads markup in bodies; unknown until it says.
    std::optional<bool> markup_;
    std::optional<bool> actions_;
    bool askingCapabilities_ = false;
    std::deque<DesktopNotice> waiting_;
    // The server's number of the notice shown under each identifier.
    std::map<QString, uint> ids_;
    std::map<uint, Shown> shown_;
    // Identifiers with a call under way, and the notice to send after it.
    std::set<QString> inFlight_;
    std::map<QString, DesktopNotice> next_;
};

} // namespace tavrick
