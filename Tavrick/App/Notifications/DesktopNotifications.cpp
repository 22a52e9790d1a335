#include "App/Notifications/DesktopNotifications.h"

#include "Support/Log.h"
#include "Support/Text.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace tavrick {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// Notices waiting for the server's capabilities; older ones give way.
constexpr std::size_t waitingKept = 32;
// Notices whose responses are still awaited; the server normally says when
// each closes, this only bounds a server that never does.
constexpr std::size_t shownKept = 256;
} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, int timeoutMilliseconds, QObject* parent)
    : QObject(parent), bus_(QString()), timeout_(timeoutMilliseconds) {
    attach(std::move(bus));
}

void DesktopNotifications::attach(QDBusConnection bus) {
    if (bus_.isConnected()) return;
    bus_ = std::move(bus);
    if (!bus_.isConnected()) {
        explainMissing(logApp(), "notifications", "no session bus: notices are recorded, not shown");
        return;
    }
    // Only the owner of the server's name is listened to: anyone else on the
    // bus could otherwise press "ignore" for us.
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
    watcher_ = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { forgetServer(); });
}

DesktopNotifications::~DesktopNotifications() = default;

QString DesktopNotifications::plainTitle(const QString& text) {
    return QString::fromStdString(removingControlCharacters(text.toStdString()));
}

QString DesktopNotifications::plainBody(const QString& text, bool serverReadsMarkup) {
    QString plain = plainTitle(text);
    if (!serverReadsMarkup) return plain;
    QString escaped;
    escaped.reserve(plain.size());
    for (const QChar c : plain) {
        if (c == u'&') escaped += QStringLiteral("&amp;");
        else if (c == u'<') escaped += QStringLiteral("&lt;");
        else if (c == u'>') escaped += QStringLiteral("&gt;");
        else escaped += c;
    }
    return escaped;
}

void DesktopNotifications::show(const DesktopNotice& notice) {
    if (!bus_.isConnected()) return;
    if (markup_) {
        send(notice);
        return;
    }
    if (waiting_.size() >= waitingKept) waiting_.pop_front();
    waiting_.push_back(notice);
    askCapabilities();
}

void DesktopNotifications::learnCapabilities() {
    if (bus_.isConnected() && !markup_) askCapabilities();
}

void DesktopNotifications::askCapabilities() {
    if (askingCapabilities_) return;
    askingCapabilities_ = true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeout_), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        askingCapabilities_ = false;
        QDBusPendingReply<QStringList> reply = *finished;
        if (reply.isError()) {
            // Escaping is the safe side: at worst a server that shows markup
            // as it is shows "&amp;" for "&".
            qCDebug(logApp) << "Notification server capabilities unknown:" << reply.error().message();
            markup_ = true;
            actions_ = true;
        } else {
            markup_ = reply.value().contains(QStringLiteral("body-markup"));
            actions_ = reply.value().contains(QStringLiteral("actions"));
        }
        emit capabilitiesChanged();
        std::deque<DesktopNotice> waiting;
        waiting.swap(waiting_);
        for (const DesktopNotice& notice : waiting) send(notice);
    });
}

void DesktopNotifications::send(const DesktopNotice& notice) {
    if (inFlight_.count(notice.identifier)) {
        // One call at a time per identifier, so the next one can replace the
        // notice this one makes; only the newest waiting notice counts.
        next_.insert_or_assign(notice.identifier, notice);
        return;
    }
    const auto known = ids_.find(notice.identifier);
    const uint replaces = known == ids_.end() ? 0 : known->second;

    QStringList actions;
    // A server without actions would show them as nothing, or as text.
    if (actions_.value_or(true)) {
        actions << QString::fromLatin1(defaultAction)
                //: The action of clicking a notification: it opens Tavrick's page about it
                << tr("Open");
        if (notice.ignoreAction) actions << QString::fromLatin1(ignoreAction) << notice.ignoreLabel;
    }
    QVariantMap hints;
    // Servers play a sound only when asked; the theme's sound for a new message.
    if (notice.silent)
        hints.insert(QStringLiteral("suppress-sound"), true);
    else
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QStringLiteral("Tavrick") << replaces << QString() << plainTitle(notice.title)
         << plainBody(notice.body, markup_.value_or(true)) << actions << hints << -1;

    inFlight_.insert(notice.identifier);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeout_), this);
    const Shown what{notice.identifier, notice.page, notice.app};
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, what](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        inFlight_.erase(what.identifier);
        QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            qCDebug(logApp) << "Notice" << what.identifier << "not shown:" << reply.error().message();
            emit failed(what.identifier, reply.error().message());
        } else {
            const uint id = reply.value();
            ids_[what.identifier] = id;
            if (shown_.size() >= shownKept && !shown_.count(id)) shown_.erase(shown_.begin());
            shown_[id] = what;
            emit shown(what.identifier, id);
        }
        const auto next = next_.find(what.identifier);
        if (next != next_.end()) {
            const DesktopNotice notice = next->second;
            next_.erase(next);
            send(notice);
        }
    });
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action) {
    // Every client hears every notice's signals: only ours count.
    const auto found = shown_.find(id);
    if (found == shown_.end()) return;
    const Shown what = found->second;
    emit responded(action, what.app, what.page);
}

void DesktopNotifications::onNotificationClosed(uint id, uint reason) {
    const auto found = shown_.find(id);
    if (found == shown_.end()) return;
    const QString identifier = found->second.identifier;
    shown_.erase(found);
    const auto known = ids_.find(identifier);
    if (known != ids_.end() && known->second == id) ids_.erase(known);
    emit closed(identifier, reason);
}

void DesktopNotifications::forgetServer() {
    // A new server knows none of the old numbers and may read markup otherwise.
    markup_.reset();
    actions_.reset();
    ids_.clear();
    shown_.clear();
    emit serverChanged();
}

} // namespace tavrick
