#include "Remote/RemoteClient.h"

#include "Remote/RemoteClientInbox.h"
#include "Remote/RemoteClientWorker.h"
#include "Remote/RemoteWire.h"
#include "Support/DetachedThreads.h"
#include "Support/Log.h"

#include <QPointer>

namespace tavrick {

RemoteClient::RemoteClient(RemoteEndpoint endpoint, std::string code, double timeout, QObject* parent)
    : RemoteClient(std::move(endpoint), std::move(code), timeout, Limits{}, parent) {}

RemoteClient::RemoteClient(RemoteEndpoint endpoint, std::string code, double timeout, Limits limits,
                           QObject* parent)
    : QObject(parent), endpoint_(endpoint), thread_(std::make_unique<QThread>()),
      inbox_(std::make_shared<RemoteClientInbox>(this, [this] { takeInbox(); })) {
    thread_->setObjectName(QStringLiteral("app.oskerval.Tavrick.RemoteClient"));
    worker_ = new RemoteClientWorker(std::move(endpoint), std::move(code), timeout, limits, inbox_, stopping_);
    worker_->moveToThread(thread_.get());
    connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

RemoteClient::~RemoteClient() {
    stopped_ = true;
    // Read by the worker between frames: a frame being decoded stops at
    // its next step, before the queued stop below could run.
    stopping_->store(true);
    inbox_->close();
    // The worker may be in the middle of a resolve, a key derivation or a
    // large message: it is told to stop, then its thread to end, and the
    // thread is let go, not waited for.
    QMetaObject::invokeMethod(
        worker_,
        [worker = worker_] {
            worker->stop();
            worker->thread()->quit();
        },
        Qt::QueuedConnection);
    DetachedThreads::release(std::move(thread_));
}

void RemoteClient::start() {
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->start(); }, Qt::QueuedConnection);
}

void RemoteClient::stop() {
    // Reports already on their way are dropped when they arrive.
    stopped_ = true;
    stopping_->store(true);
    inbox_->close();
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->stop(); }, Qt::QueuedConnection);
}

void RemoteClient::request(const RemoteHistoryRequest& request) {
    Bytes frame;
    try {
        frame = RemoteWire::encode(request);
    } catch (const std::exception& error) {
        qCDebug(logRemote, "A history request could not be encoded: %s", error.what());
        return;
    }
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, frame, id = request.id] { worker->request(frame, id); }, Qt::QueuedConnection);
}

void RemoteClient::demand(SampleParts parts) {
    Bytes frame = RemoteWire::encode(RemoteDemand{(parts & RemoteWire::demandable).rawValue()});
    QMetaObject::invokeMethod(worker_, [worker = worker_, frame] { worker->send(frame); }, Qt::QueuedConnection);
}

void RemoteClient::shareDays(std::shared_ptr<RemoteDayAllowance> days) {
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, days = std::move(days)] { worker->shareDays(days); }, Qt::QueuedConnection);
}

void RemoteClient::takeInbox() {
    const QPointer<RemoteClient> alive(this);
    for (auto& item : inbox_->take()) {
        if (const auto* state = std::get_if<State>(&item)) deliverState(*state);
        else deliverMessage(std::get<RemoteMessage>(item));
        // A report may have stopped the client, or its owner deleted it.
        if (!alive || stopped_ || ended_) return;
    }
}

void RemoteClient::deliverState(const State& state) {
    if (stopped_ || ended_) return;
    if (state.isFinal()) ended_ = true;
    emit stateChanged(state);
}

void RemoteClient::deliverMessage(const RemoteMessage& message) {
    if (stopped_ || ended_) return;
    emit messageReceived(message);
}

} // namespace tavrick
