/*
 * Passes each command to a worker living on the server's own thread, as a queued call, so callers
 * don't wait for socket work and commands posted from one thread run in order. Only the two
 * queries at the end skip the queue, reading state the worker shares through `ready_`.
 */
#include "Remote/RemoteServer.h"

#include "Remote/RemoteServerWorker.h"

namespace tavrick {

RemoteServer::RemoteServer(std::string name, std::string code, std::optional<std::uint16_t> port, bool advertises,
                           QObject* parent)
    : RemoteServer(
          [&] {
              // Limits, clock and scope check keep the defaults of `Options`.
              Options options;
              options.name = std::move(name);
              options.code = std::move(code);
              options.port = port;
              options.advertises = advertises;
              return options;
          }(),
          parent) {}

RemoteServer::RemoteServer(Options options, QObject* parent) : QObject(parent) {
    thread_.setObjectName(QStringLiteral("app.oskerval.Tavrick.RemoteServer"));
    // Made without a parent: Qt refuses to move an object that has one to another thread.
    worker_ = new RemoteServerWorker(std::move(options), this, ready_);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

RemoteServer::~RemoteServer() {
    // Blocks until the worker has closed everything, so it must not run on the server's thread,
    // where it would deadlock. Quitting first could leave this call waiting on an ended event
    // loop.
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->stop({}); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void RemoteServer::start() {
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->start(); }, Qt::QueuedConnection);
}

void RemoteServer::stop(std::function<void()> then) {
    QMetaObject::invokeMethod(worker_, [worker = worker_, then = std::move(then)] { worker->stop(then); },
                              Qt::QueuedConnection);
}

void RemoteServer::send(RemoteMessage message, std::optional<std::int64_t> to) {
    // Read before the move below empties `message`.
    bool broadcastReading = !to && message.messageCase() == RemoteMessage::Case::reading;
    auto shared = std::make_shared<const RemoteMessage>(std::move(message));
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, shared, to, broadcastReading] { worker->deliver(shared, to, broadcastReading); },
        Qt::QueuedConnection);
}

void RemoteServer::sendEncoded(QByteArray frame, std::int64_t to, std::optional<std::int64_t> answers) {
    QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, frame = std::move(frame), to, answers] { worker->deliverEncoded(frame, to, answers); },
        Qt::QueuedConnection);
}

// The answer may be out of date once the lock is released.
bool RemoteServer::hasWatcher(std::int64_t id) const {
    std::lock_guard lock(ready_->mutex);
    return ready_->ids.contains(id);
}

int RemoteServer::waitingHellos() const { return ready_->waitingHellos.load(); }

} // namespace tavrick
