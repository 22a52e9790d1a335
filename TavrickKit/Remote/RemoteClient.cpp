#include "Remote/RemoteClient.h"

#include "Remote/RemoteClientWorker.h"
#include "Remote/RemoteWire.h"
#include "Support/Log.h"

namespace tavrick {

RemoteClient::RemoteClient(RemoteEndpoint endpoint, std::string code, double timeout, QObject* parent)
    : RemoteClient(std::move(endpoint), std::move(code), timeout, Limits{}, parent) {}

RemoteClient::RemoteClient(RemoteEndpoint endpoint, std::string code, double timeout, Limits limits,
                           QObject* parent)
    : QObject(parent), endpoint_(endpoint) {
    thread_.setObjectName(QStringLiteral("app.oskerval.Tavrick.RemoteClient"));
    worker_ = new RemoteClientWorker(std::move(endpoint), std::move(code), timeout, limits, this);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

RemoteClient::~RemoteClient() {
    stopped_ = true;
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->stop(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void RemoteClient::start() {
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->start(); }, Qt::QueuedConnection);
}

void RemoteClient::stop() {
    // Reports already on their way are dropped when they arrive.
    stopped_ = true;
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
    QMetaObject::invokeMethod(worker_, [worker = worker_, frame] { worker->send(frame); }, Qt::QueuedConnection);
}

void RemoteClient::demand(SampleParts parts) {
    Bytes frame = RemoteWire::encode(RemoteDemand{(parts & RemoteWire::demandable).rawValue()});
    QMetaObject::invokeMethod(worker_, [worker = worker_, frame] { worker->send(frame); }, Qt::QueuedConnection);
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
