/*
 * Talks to the helper over a local socket and hands its answers to the app as coroutines. Requests
 * go through call(), which gets a connected socket, files a pending entry under a new id and
 * waits; readReplies() finds the entry by that id and finishes it. The time limit, disconnect()
 * and connectionLost() finish entries too. Both ways of ending a connection also drop what was
 * tied to it: the sent fan request, the mark for closed sockets and the energy counters. refresh()
 * derives the state from the systemd unit, and requests are sent only while that state is
 * installed.
 */
#include "Models/HelperClient.h"
#include "Support/Buses.h"
#include "Support/Json.h"

#include "Fans/HelperConstants.h"
#include "Models/PkexecSetup.h"
#include "Models/ProgramCopy.h"
#include "Shim/PerformanceChannels.h"
#include "Support/Log.h"
#include "Support/Text.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroLocalSocket>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFuture>
#include <QLocalSocket>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <limits>

#include <sys/socket.h>

#ifndef TAVRICK_HELPER_SETUP
#define TAVRICK_HELPER_SETUP "/usr/libexec/tavrick/tavrick-helper-setup"
#endif
#ifndef TAVRICK_INSTALLED_APP
#define TAVRICK_INSTALLED_APP "/usr/bin/Tavrick"
#endif

namespace tavrick {

// One request waiting for its reply: finished once, by the reply, the time
// limit or the end of the connection, whichever comes first.
class PendingHelperCall final : public QObject {
    Q_OBJECT
public:
    // The first outcome wins and later ones are ignored, so a reply and the time limit cannot both
    // count. The signal comes last because it can resume the waiting coroutine at once, which then
    // reads these fields.
    void finish(std::optional<Json> reply, std::string error, bool closed) {
        if (done) return;
        done = true;
        this->reply = std::move(reply);
        this->error = std::move(error);
        this->closed = closed;
        emit finished();
    }
    bool done = false;
    std::optional<Json> reply;
    std::string error;
    // The connection ended before the reply came.
    bool closed = false;
signals:
    void finished();
};

struct HelperClient::Call {
    PendingHelperCall call;
};

namespace {

std::string text(const QString& value) { return value.toStdString(); }

// Why a call to the helper failed, as the Fan Boost notice shows it.
std::string connectionClosedText() {
    //: Why a Fan Boost change failed: the app closed its connection to its helper before the answer came
    return text(QCoreApplication::translate("HelperClient", "The connection to the helper was closed."));
}

std::string helperClosedText() {
    //: Why a Fan Boost change failed: Tavrick's helper closed the connection (it stopped or turned the app away)
    return text(QCoreApplication::translate("HelperClient", "The helper closed the connection."));
}

std::string notTheHelperText() {
    //: Why a Fan Boost change failed: the helper's socket is owned by another user than the helper's, so the app
    //: doesn't speak to it
    return text(QCoreApplication::translate("HelperClient", "The helper's socket does not belong to the helper."));
}

std::string replyTooLargeText() {
    //: Why a Fan Boost change failed: the helper sent more than an answer can hold
    return text(QCoreApplication::translate("HelperClient", "The helper's reply is too large."));
}

std::string noAnswerText() {
    //: Why a Fan Boost change failed: Tavrick's helper did not answer within a few seconds
    return text(QCoreApplication::translate("HelperClient", "The helper did not answer in time."));
}

std::string cannotSetUpText() {
    //: Why installing or removing Tavrick's helper failed: this build has no way to run the setup
    return text(QCoreApplication::translate("HelperClient", "The helper cannot be set up here."));
}

QCoro::Task<std::optional<std::string>> systemdUnitFileState() {
    QDBusMessage message = QDBusMessage::createMethodCall("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                                          "org.freedesktop.systemd1.Manager", "GetUnitFileState");
    message << QString::fromUtf8(HelperConstants::socketUnit);
    // Not asked until the system bus has answered: opening it would wait for it.
    QDBusConnection bus = Buses::connection(Buses::Kind::system);
    if (!bus.isConnected()) co_return std::nullopt;
    QDBusPendingCallWatcher watcher(bus.asyncCall(message));
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    QDBusPendingReply<QString> reply = watcher;
    if (reply.isError()) {
        // systemd reports a unit it doesn't know as an error, but that is still an answer. Other
        // errors leave the state unknown and give nothing.
        if (reply.error().name() == "org.freedesktop.systemd1.NoSuchUnit") co_return std::string("not-found");
        co_return std::nullopt;
    }
    co_return text(reply.value());
}

// Whether this program is the copy the helper serves, asked each time the
// helper's state is read: the files are compared on the shared pool, and
// only again once either changed on disk.
QCoro::Task<HelperService::InstalledCopy> compareWithInstalledCopy() {
    struct Known {
        std::string stamp;
        HelperService::InstalledCopy copy = HelperService::InstalledCopy::thisProgram;
    };
    // Kept for the whole run: as long as the stamp is the same, the last answer is given without
    // reading the files again.
    static Known known;
    const ProgramCopy copy = ProgramCopy::thisProcess(TAVRICK_INSTALLED_APP);
    std::string stamp = copy.stamp();
    if (!known.stamp.empty() && stamp == known.stamp) co_return known.copy;
    // The pool takes a copyable function and a QPromise can only be moved, so the lambda holds it
    // through a shared pointer. That also keeps it alive until the worker has finished.
    auto promise = std::make_shared<QPromise<HelperService::InstalledCopy>>();
    QFuture<HelperService::InstalledCopy> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, copy] {
        promise->addResult(copy.compare());
        promise->finish();
    });
    const HelperService::InstalledCopy answer = co_await future;
    // The stamp was taken before the comparison, so a file that changes meanwhile gives another
    // stamp next time and is compared again.
    known = {std::move(stamp), answer};
    co_return answer;
}

} // namespace

HelperClient::Environment HelperClient::Environment::system() {
    Environment environment;
    environment.socketPath = HelperConstants::socketPath;
    environment.unitFileState = systemdUnitFileState;
    environment.runSetup = [](const std::string& action) {
        PkexecSetup setup;
        setup.programFolder = QCoreApplication::applicationDirPath().toStdString();
        setup.installedSetup = TAVRICK_HELPER_SETUP;
        return setup.run(action);
    };
    environment.installedCopy = compareWithInstalledCopy;
    environment.installedApplication = TAVRICK_INSTALLED_APP;
    environment.clock = SystemClock::shared();
    return environment;
}

HelperClient::HelperClient(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    energyTimer_ = new QTimer(this);
    // Each tick starts a read and ignores its result; readEnergyCounters() itself turns away a
    // tick that comes while the last read is still waiting.
    connect(energyTimer_, &QTimer::timeout, this, [this] { QCoro::connect(readEnergyCounters(), this, [](bool) {}); });
}

HelperClient::~HelperClient() { disconnect(); }

HelperClient& HelperClient::shared() {
    // Made at first use, never freed: it lives for the whole run.
    static HelperClient* client = new HelperClient(Environment::system(), QCoreApplication::instance());
    return *client;
}

std::string HelperClient::helperMissingText() {
    return text(QCoreApplication::translate(
        "HelperClient", "Fan boost needs Tavrick's helper: Settings ▸ General.",
        "Why Fan Boost didn't start, under the fans in the Sensors details and dashboard page: Tavrick's helper "
        "isn't installed. It is installed in Settings ▸ General: use that tab's name in this language"));
}

void HelperClient::setState(State state, std::string failure) {
    // The failure text counts as part of the state: a second failure with another reason is
    // announced, an identical one is not.
    if (state == state_ && failure == failure_) return;
    state_ = state;
    failure_ = std::move(failure);
    emit stateChanged();
}

void HelperClient::setConnected(bool connected) {
    if (connected == connected_) return;
    connected_ = connected;
    emit connectedChanged();
}

void HelperClient::setSamplesEnergy(bool samples) {
    if (samples) {
        // The relay samples at the interval asked for: the counters are
        // asked for as often.
        const auto interval = HelperConstants::clampedInterval(energyInterval_);
        // Starting a running QTimer begins its countdown anew, so it is restarted only when the
        // interval has changed.
        if (!energyTimer_->isActive() || energyTimer_->interval() != interval)
            energyTimer_->start(static_cast<int>(interval));
    } else {
        energyTimer_->stop();
        // Counters that no longer move are none.
        tavrick_ior_set_relay_counters(nullptr);
    }
    if (samples == samplesEnergy_) return;
    samplesEnergy_ = samples;
    emit samplesEnergyChanged();
}

QCoro::Task<void> HelperClient::refresh() {
    std::optional<std::string> unit;
    if (environment_.unitFileState) unit = co_await environment_.unitFileState();
    // Only these two unit states count as installed; "enabled-runtime" is an enablement that lasts
    // until the next boot.
    const bool enabled = unit && (*unit == "enabled" || *unit == "enabled-runtime");
    InstalledCopy copy = InstalledCopy::thisProgram;
    // The copies are compared only for an enabled helper; otherwise the answer goes back to
    // thisProgram, so an old mismatch does not linger.
    if (enabled && environment_.installedCopy) copy = co_await environment_.installedCopy();
    if (copy != installedCopy_) {
        installedCopy_ = copy;
        // Said before the state, which may not change: the row shows both.
        if (enabled && state_ == State::installed) emit stateChanged();
    }
    // A unit that is there but not enabled (a package's helper, or one
    // disabled by hand) only needs starting.
    const bool present = unit && (*unit == "disabled" || *unit == "indirect");
    // For example, "enabled" gives installed, "disabled" gives needsApproval, and "not-found" or
    // no answer at all gives notInstalled.
    setState(enabled ? State::installed : present ? State::needsApproval : State::notInstalled);
    // Waiting calls end here as well, since later ones would be turned away in this state.
    if (state_ != State::installed) disconnect();
}

QCoro::Task<void> HelperClient::install() {
    // The result starts as a failure, which stands when the environment has no way to run the
    // setup.
    SetupResult result{false, cannotSetUpText()};
    if (environment_.runSetup) result = co_await environment_.runSetup("install");
    // The state is read back before the result is judged, because refresh() sets the state itself
    // and would overwrite a failure set earlier. A setup that reports an error although this
    // build's helper is in place therefore does not end as failed.
    co_await refresh();
    // A helper still installed for another build counts as a failure too:
    // this build was not put in its place.
    if (!result.ok && (state_ != State::installed || installedCopy_ == InstalledCopy::otherBuild)) {
        qCCritical(logHelper).noquote() << "Registering the helper failed:" << QString::fromStdString(result.error);
        setState(State::failed, result.error);
    }
}

QCoro::Task<void> HelperClient::uninstall() {
    // The fans are handed back to automatic while the helper can still be reached; after the
    // disconnect and the removal there is nobody left to ask.
    if (state_ == State::installed) co_await setFanBoost(FanBoostRequest::level(0));
    disconnect();
    SetupResult result{false, cannotSetUpText()};
    if (environment_.runSetup) result = co_await environment_.runSetup("uninstall");
    if (!result.ok)
        qCCritical(logHelper).noquote() << "Unregistering the helper failed:" << QString::fromStdString(result.error);
    // Read again whether or not the setup succeeded, so the state follows the unit and not the
    // outcome of the removal.
    co_await refresh();
}

// Ends the connection from the app's side. The calls are finished with closed set to false, so
// call() reports the error instead of connecting again.
void HelperClient::disconnect() {
    if (socket_) {
        QLocalSocket* socket = socket_;
        // The member is cleared and the signals are cut before the abort, which would otherwise
        // report the end of the connection to connectionLost().
        socket_ = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    // The map is moved out before any call is finished: finishing one can resume its caller, which
    // erases from pending_ or adds a new call to it, and that must not disturb the loop.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, call] : pending) call->call.finish(std::nullopt, connectionClosedText(), false);
    // The mark is a position in the list kept by the helper on the other end, so the next
    // connection asks from the beginning.
    closedSocketsMark_ = 0;
    fanBoostSent_.reset();
    setSamplesEnergy(false);
    setConnected(false);
}

void HelperClient::connectionLost(const std::string& error) {
    // The helper exited (idle, or restarted): the next call connects again,
    // and it no longer holds what this connection asked for.
    if (socket_) {
        socket_->disconnect(this);
        // Deleted later and not at once, because this can run inside one of the socket's own
        // signals.
        socket_->deleteLater();
        socket_ = nullptr;
    }
    auto pending = std::move(pending_);
    pending_.clear();
    // Finished with closed set to true, which lets call() send the request once more over a new
    // connection.
    for (auto& [id, call] : pending) call->call.finish(std::nullopt, error, true);
    closedSocketsMark_ = 0;
    fanBoostSent_.reset();
    setSamplesEnergy(false);
}

// Gives a connected socket, or null with the reason in error. Callers that arrive while a
// connection is being made share that socket instead of opening a second one.
QCoro::Task<QLocalSocket*> HelperClient::activeConnection(std::string* error) {
    if (state_ != State::installed) {
        *error = helperMissingText();
        co_return nullptr;
    }
    if (socket_ && socket_->state() == QLocalSocket::ConnectedState) co_return socket_;
    if (!socket_) {
        socket_ = new QLocalSocket(this);
        // Each connection gets a new reader, so half a frame left from the last one cannot run
        // into the first reply of the next.
        reader_ = std::make_unique<HelperProtocol::FrameReader>(HelperProtocol::maxReplyFrame);
        QLocalSocket* socket = socket_;
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket == socket_) readReplies();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            if (socket == socket_) connectionLost(helperClosedText());
        });
        socket->connectToServer(QString::fromStdString(environment_.socketPath));
    }
    // Kept in a local because disconnect() or a new connection can replace the member during the
    // wait; the comparison after it detects that.
    QLocalSocket* socket = socket_;
    // Until it is connected or fails: a socket nothing listens on fails at
    // once, and its call with it.
    if (socket->state() == QLocalSocket::ConnectingState)
        co_await qCoro(socket, &QLocalSocket::stateChanged, environment_.timeout);
    if (socket != socket_) {
        *error = connectionClosedText();
        co_return nullptr;
    }
    // Reached when connecting failed and also when the wait ran out with the socket still
    // connecting. Either way the socket is dropped, and the next call begins with a new one.
    if (socket->state() != QLocalSocket::ConnectedState) {
        *error = text(socket->errorString());
        connectionLost(*error);
        co_return nullptr;
    }
    // Only the helper, running as root, is spoken to.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The kernel supplies the user id of the other end, not the peer's own messages. A failed
    // query is treated like a wrong user: the connection is dropped and the caller gets no socket
    // to write to.
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.uid != environment_.helperUser) {
        *error = notTheHelperText();
        qCCritical(logHelper).noquote() << QString::fromStdString(*error);
        connectionLost(*error);
        co_return nullptr;
    }
    setConnected(true);
    co_return socket;
}

// Takes in whatever bytes have arrived and handles each complete frame. One read may hold several
// replies or only part of one, and the reader keeps the rest for the next call.
void HelperClient::readReplies() {
    const QByteArray bytes = socket_->readAll();
    reader_->append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    while (auto message = reader_->next()) {
        Json reply;
        try {
            reply = json::parse(*message, {HelperProtocol::maxReplyFrame, 64});
        } catch (const DecodingError&) {
            // A frame that does not parse is skipped without ending the connection. The call it
            // was meant for, if there is one, is left to its time limit.
            continue;
        }
        if (!reply.is_object() || !reply.contains("id") || !reply["id"].is_number_unsigned()) continue;
        const auto id = reply["id"].get<std::uint64_t>();
        // Id 0 marks a message about the connection as a whole, so every waiting call ends with
        // its reason. closed is false here, so a refusal is not answered by trying again.
        if (id == 0) {
            // The helper turned this connection away.
            const std::string why = reply.contains("refused") && reply["refused"].is_string()
                                        ? reply["refused"].get<std::string>()
                                        : helperClosedText();
            qCCritical(logHelper).noquote() << "The helper refused the connection:" << QString::fromStdString(why);
            auto pending = std::move(pending_);
            pending_.clear();
            for (auto& [key, call] : pending) call->call.finish(std::nullopt, why, false);
            continue;
        }
        auto it = pending_.find(id);
        // A reply that comes after its call ran out of time finds no entry and is dropped.
        if (it == pending_.end()) continue;
        auto call = it->second;
        // Taken out of the map before it is finished, since the resumed caller may change the map.
        // The local copy of the pointer keeps the call alive meanwhile.
        pending_.erase(it);
        call->call.finish(std::move(reply), {}, false);
        // The resumed caller may have ended the connection, and then the remaining frames no
        // longer matter.
        if (!socket_) return;
    }
    if (reader_->oversized()) connectionLost(replyTooLargeText());
}

// Sends one request and waits for its reply. Nothing is returned when there is no connection, no
// answer in time or the connection ends; error, where given, then receives the reason.
QCoro::Task<std::optional<Json>> HelperClient::call(const char* method, Json args, std::string* error) {
    // A helper that exits as idle just as a request is sent closes it
    // unanswered: the request goes once more, to the helper started anew.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string why;
        QLocalSocket* socket = co_await activeConnection(&why);
        if (!socket) {
            if (error) *error = why;
            co_return std::nullopt;
        }
        auto call = std::make_shared<Call>();
        // Each attempt has an id of its own, so a reply can only finish the attempt it belongs to.
        const std::uint64_t id = nextID_++;
        pending_[id] = call;
        Json request = Json::object();
        request["id"] = id;
        request["method"] = method;
        // Copied and not moved, because a second attempt needs the arguments again.
        request["args"] = args;
        const std::string frame = HelperProtocol::frame(json::write(request));
        socket->write(frame.data(), static_cast<qint64>(frame.size()));
        std::weak_ptr<Call> weak = call;
        // The limit runs from the writing of the request and does not include the time spent
        // connecting. The weak pointer keeps the timer from holding a finished call alive.
        QTimer::singleShot(environment_.timeout, &call->call, [weak] {
            if (auto c = weak.lock()) c->call.finish(std::nullopt, noAnswerText(), false);
        });
        // A call that is already finished has sent its signal, and waiting for it now would miss
        // it.
        if (!call->call.done) co_await qCoro(&call->call, &PendingHelperCall::finished);
        // Needed after the time limit, which leaves the entry in the map; after a reply or a lost
        // connection it is already gone.
        pending_.erase(id);
        if (call->call.reply) co_return std::move(call->call.reply);
        // If the connection is lost during the first attempt, the loop goes round once. If it is
        // lost during the second, the error is reported.
        if (call->call.closed && attempt == 0) continue;
        if (error) *error = call->call.error;
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<FanBoostStatus>> HelperClient::fanBoostStatus() {
    auto reply = co_await call(HelperProtocol::Method::fanBoostStatus, Json::object());
    if (!reply || !reply->contains("status")) co_return std::nullopt;
    try {
        co_return FanBoostStatus::fromJson((*reply)["status"]);
    } catch (const DecodingError&) {
        // A status that can't be decoded is treated like no answer at all.
        co_return std::nullopt;
    }
}

QCoro::Task<std::pair<bool, std::optional<std::string>>> HelperClient::setFanBoost(const FanBoostRequest& request) {
    if (state_ != State::installed) co_return std::pair<bool, std::optional<std::string>>{false, helperMissingText()};
    Json args = Json::object();
    try {
        // The request travels as written JSON inside the arguments, not as a nested object.
        args["request"] = json::write(request.toJson());
    } catch (const EncodingError&) {
        co_return std::pair<bool, std::optional<std::string>>{false, std::nullopt};
    }
    std::string error;
    auto reply = co_await call(HelperProtocol::Method::setFanBoost, std::move(args), &error);
    bool accepted = false;
    std::optional<std::string> message;
    if (!reply) {
        message = error;
    } else if (reply->contains("refused") && (*reply)["refused"].is_string()) {
        message = (*reply)["refused"].get<std::string>();
    } else {
        // Accepted only with a boolean "ok" that is true; a missing or differently typed one
        // counts as not accepted. A message may come with either outcome.
        accepted = reply->contains("ok") && (*reply)["ok"].is_boolean() && (*reply)["ok"].get<bool>();
        if (reply->contains("message") && (*reply)["message"].is_string())
            message = (*reply)["message"].get<std::string>();
    }
    // Without a reply it is unknown what the helper did, so the remembered request is not touched
    // here. An answer that does not accept forgets it, and a later comparison with the wanted
    // request then finds a difference.
    if (reply) {
        if (accepted)
            fanBoostSent_ = request;
        else
            fanBoostSent_.reset();
    }
    if (message) qCCritical(logHelper).noquote() << "Fan boost:" << QString::fromStdString(*message);
    co_return std::pair<bool, std::optional<std::string>>{accepted, message};
}

QCoro::Task<std::optional<std::map<std::int32_t, RawProcessUsage>>> HelperClient::processUsage() {
    Json args = Json::object();
    args["pids"] = Json::array();
    auto reply = co_await call(HelperProtocol::Method::processUsage, std::move(args));
    if (!reply || !reply->contains("usage") || !(*reply)["usage"].is_array()) co_return std::nullopt;
    std::map<std::int32_t, RawProcessUsage> rows;
    try {
        for (const auto& element : (*reply)["usage"]) {
            auto row = RawProcessUsage::fromJson(element);
            // If a pid comes twice, the first row is kept.
            rows.emplace(row.pid, row);
        }
    } catch (const DecodingError&) {
        // One malformed row discards the whole answer, so the caller does not take a partial list
        // for a complete one.
        co_return std::nullopt;
    }
    co_return rows;
}

QCoro::Task<void> HelperClient::setEnergySampling(std::int64_t milliseconds, bool force) {
    // Nothing is sent when this interval is already running, unless the caller forces it.
    if (!force && milliseconds == energyInterval_ && samplesEnergy_) co_return;
    if (state_ != State::installed) co_return;
    energyRequested_ = environment_.clock->now();
    Json args = Json::object();
    args["milliseconds"] = milliseconds;
    std::string error;
    auto reply = co_await call(HelperProtocol::Method::setEnergySampling, std::move(args), &error);
    // Set before setSamplesEnergy(), which takes the timer's interval from it.
    energyInterval_ = milliseconds;
    std::optional<std::string> problem;
    bool running = false;
    if (!reply) {
        problem = error;
    } else if (reply->contains("refused")) {
        // A refusal that is not text still counts as one, with an empty reason, and sampling is
        // then marked as not running.
        problem = (*reply)["refused"].is_string() ? (*reply)["refused"].get<std::string>() : std::string();
    } else {
        running = reply->contains("running") && (*reply)["running"].is_boolean() && (*reply)["running"].get<bool>();
        if (reply->contains("error") && (*reply)["error"].is_string()) problem = (*reply)["error"].get<std::string>();
    }
    setSamplesEnergy(running);
    if (problem)
        qCCritical(logHelper).noquote() << "The helper did not start the power relay:"
                                        << QString::fromStdString(*problem);
}

QCoro::Task<std::optional<std::vector<DriveHealth>>> HelperClient::driveHealth() {
    auto reply = co_await call(HelperProtocol::Method::driveHealth, Json::object());
    if (!reply || !reply->contains("drives") || !(*reply)["drives"].is_array()) co_return std::nullopt;
    std::vector<DriveHealth> drives;
    try {
        // As with the process rows, one drive that can't be decoded discards the whole list.
        for (const auto& element : (*reply)["drives"]) drives.push_back(DriveHealth::fromJson(element));
    } catch (const DecodingError&) {
        co_return std::nullopt;
    }
    co_return drives;
}

std::optional<std::chrono::milliseconds> HelperClient::energyCountersEvery() const {
    if (!energyTimer_->isActive()) return std::nullopt;
    return std::chrono::milliseconds(energyTimer_->interval());
}

QCoro::Task<bool> HelperClient::readEnergyCounters() {
    // Only one read runs at a time, so a slow answer does not let the timer's ticks pile up.
    if (readingCounters_ || state_ != State::installed) co_return false;
    readingCounters_ = true;
    QPointer<HelperClient> self(this);
    std::string error;
    auto reply = co_await call(HelperProtocol::Method::energyCounters, Json::object(), &error);
    // The client may be destroyed during the wait, so the guard is checked before any member is
    // touched again.
    if (!self) co_return false;
    readingCounters_ = false;
    if (!reply || !reply->contains("zones") || !(*reply)["zones"].is_array()) {
        const std::string why = reply && reply->contains("refused") && (*reply)["refused"].is_string()
                                    ? (*reply)["refused"].get<std::string>()
                                    : error;
        qCCritical(logHelper).noquote() << "The helper did not hand over the energy counters:"
                                        << QString::fromStdString(why);
        // The old counters are withdrawn, so a failed read does not leave them standing as current
        // ones.
        tavrick_ior_set_relay_counters(nullptr);
        co_return false;
    }
    // The relay's lines, from fields checked one by one: a zone or name
    // that would break a line is left out.
    const auto plain = [](const std::string& text) {
        // Spaces separate the fields and newlines the zones, so neither may occur inside a value:
        // "core" passes, "my zone" does not.
        return !text.empty() && text.size() <= 64 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
    };
    std::string lines;
    std::size_t count = 0;
    for (const auto& zone : (*reply)["zones"]) {
        // Skipped zones count towards the limit too, which bounds the loop whatever the reply
        // holds.
        if (++count > 256) break;
        if (!zone.is_object()) continue;
        try {
            const auto id = json::required<std::string>(zone, "zone");
            const auto energy = json::required<std::uint64_t>(zone, "energy");
            const auto range = json::required<std::uint64_t>(zone, "range");
            const auto name = json::optional<std::string>(zone, "name");
            if (!startsWith(id, "intel-rapl:") || !plain(id) || (name && !plain(*name))) continue;
            // A zone "intel-rapl:0" with energy 1500, range 9000 and name "core" becomes the line
            // "intel-rapl:0 1500 9000 core"; without a name the line ends after the range.
            lines += id + " " + std::to_string(energy) + " " + std::to_string(range);
            if (name) lines += " " + *name;
            lines += "\n";
        } catch (const DecodingError&) {
            continue;
        }
    }
    tavrick_ior_set_relay_counters(lines.c_str());
    co_return true;
}

QCoro::Task<std::optional<std::vector<HelperClient::ClosedSocket>>> HelperClient::closedSockets() {
    Json args = Json::object();
    // Asks only for closures after the last mark; the answer's "next" becomes the new one.
    args["after"] = closedSocketsMark_;
    auto reply = co_await call(HelperProtocol::Method::closedSockets, std::move(args));
    if (!reply || !reply->contains("sockets") || !(*reply)["sockets"].is_array() || !reply->contains("next") ||
        !(*reply)["next"].is_number_unsigned() || (reply->contains("lost") && !(*reply)["lost"].is_number_unsigned()))
        co_return std::nullopt;
    std::vector<ClosedSocket> sockets;
    for (const auto& element : (*reply)["sockets"]) {
        if (!element.is_object()) continue;
        ClosedSocket closed;
        try {
            closed.cookie = json::required<std::uint64_t>(element, "cookie");
            closed.bytesIn = json::required<std::uint64_t>(element, "in");
            closed.bytesOut = json::required<std::uint64_t>(element, "out");
        } catch (const DecodingError&) {
            // Here a malformed entry is left out alone and the others are kept, since the mark
            // moves on and they would not be asked for again.
            continue;
        }
        sockets.push_back(closed);
    }
    // Moved only once the reply has passed the checks above, so after a failed or malformed one
    // the next call asks from the same place.
    closedSocketsMark_ = (*reply)["next"].get<std::uint64_t>();
    if (reply->contains("lost")) noteLostClosures((*reply)["lost"].get<std::uint64_t>());
    co_return sockets;
}

void HelperClient::noteLostClosures(std::uint64_t lost) {
    if (lost == 0) return;
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    // Both sums stop at the largest value instead of wrapping round: with room for 2 more, a loss
    // of 5 gives the maximum.
    closedSocketsLost_ = lost > most - closedSocketsLost_ ? most : closedSocketsLost_ + lost;
    lostUnlogged_ = lost > most - lostUnlogged_ ? most : lostUnlogged_ + lost;
    const double now = environment_.clock->monotonic();
    // At most one warning a minute, and what is held back is added up: after a warning at 0
    // seconds, losses of 4 at 20 seconds and 5 at 70 seconds are logged together as 9.
    if (lostLoggedAt_ && now - *lostLoggedAt_ < 60) return;
    lostLoggedAt_ = now;
    qCWarning(logHelper).noquote() << "The helper lost" << lostUnlogged_
                                   << "closed connections before they were asked for: the bytes they moved after "
                                      "their last sample are not counted";
    lostUnlogged_ = 0;
}

} // namespace tavrick

#include "HelperClient.moc"
